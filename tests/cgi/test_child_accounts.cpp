// test_child_accounts.cpp - a parent's commands over a child account through
// the built program: saving and releasing the child's lists, the refusals
// (a child acting as parent, another parent's child, a claimed reply
// address) and a rewrite that cannot be written
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"
#include "tests/support/script_server.h"

namespace {

const std::string CHILD = "bob@pop.x.example";

class ChildAccounts : public ::testing::Test {
protected:
    cgi_area area;
    std::unique_ptr<mail_session> s;
    std::string child_dir;
    void SetUp() override
    {
        area.ini("pophost pop.x.example\n");
        s = std::make_unique<mail_session>(area, "dflt_reply ann@pop.x.example\nch: " + CHILD + "\nchild_edit " + CHILD + "\n");
        child_dir = area.work + "/u_bo/bob@pop_x_example";
        std::filesystem::create_directories(child_dir);
    }
    void child_record(const std::string& text) { write_file(child_dir + "/user.dat", text); }
    std::string child_dat() { return read_file(child_dir + "/user.dat"); }
    std::string parent_dat() { return read_file(s->dir + "/user.dat"); }
};

const std::string OLD = "identity bob@pop.x.example\nsig hello\nparent ann@pop.x.example\naf: old@x.example\nfoo bar\n";

TEST_F(ChildAccounts, SaveKeepsOtherLinesAndEndsWithNoChecksum)
{
    child_record(OLD);
    cgi_result out = s->post("child_save=1&child_edit=" + CHILD +
                             "&ch_accept_from=a%40x.example%0D%0AAl+%3Cb%40y.example%3E&ch_reject_from=r%40z.example");
    std::string dat = child_dat();
    EXPECT_NE(dat.find("identity bob@pop.x.example\nsig hello\nfoo bar\n"), std::string::npos) << dat << out.out;
    EXPECT_EQ(dat.find("old@x.example"), std::string::npos) << dat;
    EXPECT_NE(dat.find("af: a@x.example\naf: b@y.example\nrf: r@z.example\nparent ann@pop.x.example\n"), std::string::npos)
        << dat;
    ASSERT_GE(dat.size(), 15u);
    EXPECT_EQ(dat.substr(dat.size() - 15), "has_checksum 0\n");
    EXPECT_NE(out.body.find("a@x.example"), std::string::npos) << "the page shows the saved list";
}

TEST_F(ChildAccounts, ReleaseDropsTheParentLinesAndTheChild)
{
    child_record(OLD);
    s->post("child_release=1&child_edit=" + CHILD);
    EXPECT_EQ(child_dat(), "identity bob@pop.x.example\nsig hello\nfoo bar\nhas_checksum 0\n");
    EXPECT_EQ(parent_dat().find("ch: " + CHILD), std::string::npos) << parent_dat();
}

// Each case leaves the child's file as it was.
TEST_F(ChildAccounts, RefusedParents)
{
    struct row {
        const char* name;
        std::string parent_extra;   // more lines of the parent's record
        std::string child_parent;   // the child's parent line
        std::string request;        // more of the request
        const char* error;
    } rows[] = {
        {"a child acting as parent", "parent carl@pop.x.example\n", "ann@pop.x.example", "", "Sorry children cant be parents"},
        {"another parent's child", "", "carl@pop.x.example", "", "Not registered as parent of"},
        {"a claimed reply address", "", "carl@pop.x.example", "&reply=carl%40pop.x.example", "Not registered as parent of"},
    };
    for (const row& r : rows) {
        s->record("dflt_reply ann@pop.x.example\nch: " + CHILD + "\nchild_edit " + CHILD + "\n" + r.parent_extra);
        std::string before = "identity bob@pop.x.example\nparent " + r.child_parent + "\naf: keep@x.example\n";
        child_record(before);
        cgi_result out = s->post("child_save=1&child_edit=" + CHILD + "&ch_accept_from=evil%40x.example" + r.request);
        EXPECT_EQ(child_dat(), before) << r.name;
        EXPECT_NE(out.body.find(r.error), std::string::npos) << r.name << "\n" << out.body;
    }
}

// A list that is not in the parent's children is not shown, even when the
// child's file names this user.
TEST_F(ChildAccounts, ShowNeedsTheChildInTheList)
{
    s->record("dflt_reply ann@pop.x.example\nchild_edit " + CHILD + "\n");
    child_record(OLD);
    cgi_result out = s->get("cmd=child_show");
    EXPECT_EQ(out.body.find("old@x.example"), std::string::npos) << out.body;
    EXPECT_NE(out.body.find("You are not registered as parent of"), std::string::npos) << out.body;
}

// Show shows the child picked in the list; Save writes only into the file
// of the child whose lists the page showed.
TEST_F(ChildAccounts, ShowSwitchesAndSaveKeepsToTheShownChild)
{
    const std::string other = "cid@pop.x.example", other_dir = area.work + "/u_ci/cid@pop_x_example";
    std::filesystem::create_directories(other_dir);
    s->record("dflt_reply ann@pop.x.example\nch: " + CHILD + "\nch: " + other + "\nchild_edit " + CHILD + "\n");
    child_record(OLD);
    std::string cid = "identity cid@pop.x.example\nparent ann@pop.x.example\naf: cids-friend@x.example\n";
    write_file(other_dir + "/user.dat", cid);
    cgi_result shown = s->post("child_show=1&child_edit=" + other);
    EXPECT_NE(shown.body.find("cids-friend@x.example"), std::string::npos) << shown.body;
    EXPECT_EQ(shown.body.find("old@x.example"), std::string::npos);
    EXPECT_NE(shown.body.find("name=\"child_lists\" value=\"" + other + "\""), std::string::npos);
    // bob's lists on the page, cid picked in the list: nothing is written
    cgi_result saved = s->post("child_save=1&child_edit=" + other + "&child_lists=" + CHILD +
                               "&ch_accept_from=old%40x.example");
    EXPECT_EQ(read_file(other_dir + "/user.dat"), cid);
    EXPECT_EQ(child_dat(), OLD);
    EXPECT_NE(saved.body.find("The lists on the page are those of " + CHILD), std::string::npos) << saved.body;
    // the page made for cid saves cid's lists
    s->post("child_save=1&child_edit=" + other + "&child_lists=" + other + "&ch_accept_from=new%40x.example");
    EXPECT_NE(read_file(other_dir + "/user.dat").find("af: new@x.example"), std::string::npos);
    EXPECT_EQ(child_dat(), OLD);
}

// Addresses with blanks or control characters never reach the child's file.
TEST_F(ChildAccounts, OnlySingleCleanAddressesAreWritten)
{
    child_record(OLD);
    s->post("child_save=1&child_edit=" + CHILD + "&ch_accept_from=a%40x.example%01b+c%40d%0D%0Aparent+e%40f");
    std::string dat = child_dat();
    EXPECT_EQ(dat.find('\x01'), std::string::npos) << dat;
    EXPECT_EQ(dat.find("parent e@f"), std::string::npos) << dat;
    EXPECT_EQ(dat.find("af: parent"), std::string::npos) << dat;
}

// A rewrite that cannot be written whole keeps the old file.
TEST_F(ChildAccounts, FailedWriteKeepsTheOldFile)
{
    child_record(OLD);
    std::string many;
    for (int i = 0; i < 400; i++) many += "a" + std::to_string(i) + "%40x.example%0D%0A";
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    lim.rlim_cur = 4096;
    auto prev = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    s->post("child_save=1&child_edit=" + CHILD + "&ch_accept_from=" + many);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(child_dat(), OLD);
    for (const auto& e : std::filesystem::directory_iterator(child_dir))
        EXPECT_EQ(e.path().filename().string().find("user.dat."), std::string::npos) << e.path();
}

// A held copy that an accept sent already (its request ended before the
// delete) is deleted by the retry without being sent again; one that was
// not sent stays held, unmarked, when its sending fails.
TEST_F(ChildAccounts, AnAcceptedCopySentBeforeIsNotSentAgain)
{
    area.ini("pophost pop.x.example\nsmtphost 127.0.0.1\nsmtp_port 1\ndomain x.example\n");
    child_record("identity bob@pop.x.example\nparent ann@pop.x.example\n");
    struct { const char* flags; bool deleted; } rows[] = {{"read,child_sent,", true}, {"read,", false}};
    for (auto& r : rows) {
        index_row held = index_message(7);
        held["_flags"] = r.flags;
        held["x-child-to"] = CHILD;
        held["from:"] = "Stranger <st@x.example>";
        held["to:"] = CHILD;
        s->index(0, {held});
        cgi_result out = s->post("child_accept=1&fld=0&item=7");
        std::string index = read_file(s->dir + "/0/index.dat");
        EXPECT_EQ(index.find("7\t") != 0, r.deleted) << r.flags << index << out.body;
        // the marked copy never reached for the mail server
        EXPECT_EQ(read_file(area.dir + "/fendra.log").find("Open smtp host") == std::string::npos, r.deleted);
        if (!r.deleted) {
            EXPECT_EQ(index.find("child_sent,"), std::string::npos) << index;
        }
    }
}

// smtp_taking - an SMTP server that takes one message for one recipient;
// after its final "." it answers, or stays silent while the client waits
std::vector<script_step> smtp_taking(bool answer)
{
    std::vector<script_step> s = {say("220 mx ready\r\n"), hear(), say("250 hello\r\n"), hear(), say("250 ok\r\n"),
                                  hear(), say("250 ok\r\n"), hear(), say("354 go\r\n"), hear_data()};
    if (answer) {
        for (const script_step& step : {say("250 queued\r\n"), hear(), say("221 bye\r\n")}) s.push_back(step);
    } else {
        s.push_back(hold());
    }
    return s;
}

// An accept whose request is killed once its message has ended, before the
// server's answer: the child may have the message, so the retry does not
// send it again unasked (it says so and keeps the copy); an accept after
// that sends it.
TEST_F(ChildAccounts, AnAcceptKilledAfterItsMessageEndedIsNotResentUnasked)
{
    script_server silent(smtp_taking(false));
    area.ini("pophost pop.x.example\nsmtphost 127.0.0.1\nsmtp_port " + std::to_string(silent.port()) +
             "\ndomain x.example\n");
    child_record("identity bob@pop.x.example\nparent ann@pop.x.example\n");
    index_row held = index_message(7);
    held["_flags"] = "read,";
    held["x-child-to"] = CHILD;
    held["from:"] = "Stranger <st@x.example>";
    held["to:"] = CHILD;
    s->index(0, {held});
    auto accept = std::async(std::launch::async, [&] { return s->post("child_accept=1&fld=0&item=7"); });
    // polled for up to 30 s: a loaded machine may start the program slowly
    for (int i = 0; i < 3000 && !silent.has_heard("."); i++) usleep(10000);
    ASSERT_TRUE(silent.has_heard(".")) << "the message never ended";
    int pid = 0;
    ASSERT_EQ(std::sscanf(read_file(s->dir + "/user_lock").c_str(), "PID=%d", &pid), 1);
    kill(pid, SIGKILL);
    accept.get();
    auto smtp_opened = [&] {
        std::string log = read_file(area.dir + "/fendra.log"), what = "Open smtp host";
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
        return n;
    };
    ASSERT_EQ(smtp_opened(), 1u);

    cgi_result retry = s->post("child_accept=1&fld=0&item=7");
    EXPECT_NE(retry.body.find("may have reached " + CHILD + " already"), std::string::npos) << retry.body;
    EXPECT_EQ(smtp_opened(), 1u) << "sent again unasked";
    EXPECT_EQ(read_file(s->dir + "/0/index.dat").find("7\t"), 0u) << "the held copy is kept";
    EXPECT_EQ(child_dat().find("af: st@x.example"), child_dat().rfind("af: st@x.example")) << child_dat();

    script_server taking(smtp_taking(true));
    area.ini("pophost pop.x.example\nsmtphost 127.0.0.1\nsmtp_port " + std::to_string(taking.port()) +
             "\ndomain x.example\n");
    s->post("child_accept=1&fld=0&item=7");
    taking.wait();
    EXPECT_EQ(taking.heard().back(), "quit");
    EXPECT_EQ(read_file(s->dir + "/0/index.dat").find("7\t"), std::string::npos) << "the copy is deleted once sent";
    EXPECT_EQ(child_dat().find("af: st@x.example"), child_dat().rfind("af: st@x.example")) << "one af: line";
}

}  // namespace

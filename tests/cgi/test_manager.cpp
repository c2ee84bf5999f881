// test_manager.cpp - the manager page and action through the built program:
// the password forms, the time code, the mass update over many users with
// one busy, account deletion and the manager's purge
#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/cgi_run.h"
#include "tests/support/fake_clock.h"

namespace fs = std::filesystem;

namespace {

// tcode_of - a time code the manager form accepts for n (check digits of
// the digit sum, as the program makes them)
std::string tcode_of(long n)
{
    // For 12345 the digit sum is 15, so the code is "5", the number, then (15 * 7 + 3) % 10 = 8:
    // "5123458". For 0 it is "003".
    std::string d = std::to_string(n);
    unsigned sum = 0;
    for (char c : d) sum += (unsigned)(c - '0');
    return std::string(1, (char)('0' + sum % 10)) + d + (char)('0' + (sum * 7 + 3) % 10);
}

// The fixture gives each test a work area of its own, since gtest builds a new object per test.
// Tests write the ini file first, plant user records with user(), post the manager form with
// act(), then read the records back with dat().
class Manager : public ::testing::Test {
protected:
    cgi_area area;
    void user(const std::string& name, const std::string& lines)
    {
        // Accounts are grouped by the first two characters of the name: "bob" lies in u_bo/bob,
        // while "u1", "u10" and "u199" share u_u1. dat() must build the same path.
        std::string d = area.work + "/u_" + name.substr(0, 2) + "/" + name;
        fs::create_directories(d);
        write_file(d + "/user.dat", lines);
    }
    std::string dat(const std::string& name)
    {
        return read_file(area.work + "/u_" + name.substr(0, 2) + "/" + name + "/user.dat");
    }
    // A code works once per area, so a test that posts repeatedly and needs each post accepted
    // passes a new code every time; the default suits a single post.
    cgi_result act(const std::string& pass, const std::string& rest, long code = 12345)
    {
        return cgi_post(area, "cmd=domanager&pass=" + pass + "&tcode=" + tcode_of(code) + "&" + rest);
    }
};

TEST_F(Manager, PageBeforeLoginShowsNoSettingsAndWritesNothing)
{
    area.ini("manager_password secret\n");
    // These settings are planted so that any of them showing up on the page before a login can be
    // recognised, and so that a rewrite of the file would be noticed.
    write_file(area.work + "/manager.dat", "uset refresh\nuval <b>x\nuwild bo*\n");
    cgi_result r = cgi_get(area, "cmd=manager");
    EXPECT_NE(r.body.find("name=\"tcode\""), std::string::npos) << r.out;
    EXPECT_EQ(r.body.find("refresh"), std::string::npos);
    EXPECT_EQ(r.body.find("bo*"), std::string::npos);
    EXPECT_EQ(read_file(area.work + "/manager.dat"), "uset refresh\nuval <b>x\nuwild bo*\n");
}

TEST_F(Manager, PasswordForms)
{
    // crypt_r needs its work area zeroed before the first call and returns a pointer into it, so
    // the hash is copied into a string. The "$6$" prefix selects SHA-512 crypt.
    struct crypt_data cd = {};
    std::string hash = crypt_r("hashed-pw", "$6$saltsalt$", &cd);
    struct { std::string ini, pass; bool in; } cases[] = {
        {"manager_password " + hash + "\n", "hashed-pw", true},
        {"manager_password " + hash + "\n", "wrong", false},
        {"manager_password clear-pw\n", "clear-pw", true},
        {"manager_password clear-pw\n", "clear-p", false},
        {"", "", false},
        {"manager_password @nofile\n", "x", false},
    };
    for (auto& c : cases) {
        area.ini(c.ini);
        // Without this, the file left by an accepted case would make the next refused one look
        // accepted.
        fs::remove(area.work + "/manager.dat");
        cgi_result r = act(c.pass, "uset=x&uval=1");
        // The reason for a refusal differs with the configuration, so a case counts as let in only
        // when none of the three messages appears.
        EXPECT_EQ(r.body.find("Manager login failed") == std::string::npos &&
                      r.body.find("No manager access") == std::string::npos &&
                      r.body.find("password file") == std::string::npos,
                  c.in)
            << c.ini << r.body;
        EXPECT_EQ(file_exists(area.work + "/manager.dat"), c.in) << c.ini;
    }
}

TEST_F(Manager, PasswordFileAndGetRefused)
{
    // The "@" makes the rest a file name: the password is read from mpw.dat in the template
    // directory, not taken from the ini line.
    area.ini("manager_password @mpw\n");
    write_file(area.tpl + "/marble/mpw.dat", "filepw\n");
    EXPECT_EQ(act("filepw", "").body.find("Manager login failed"), std::string::npos);
    // A link carrying the password never logs in.
    cgi_result r = cgi_get(area, "cmd=domanage&pass=filepw&tcode=" + tcode_of(999));
    EXPECT_NE(r.body.find("Manager login failed"), std::string::npos);
    EXPECT_EQ(read_file(area.dir + "/fendra.log").find("filepw"), std::string::npos);
}

// Failed logins are counted for every process: after three, the manager
// login is shut for everyone, the right password too, until time passes.
// The shutting and each refusal are security events: logged with the
// client's address even with debug logging off, and said on the page.
TEST_F(Manager, FailedLoginsShutTheLoginForEveryone)
{
    area.ini("manager_password pw\ndebug false\n");
    // `later` moves the program's clock ahead by that many seconds; 600 is past the 300 second
    // closing, so the same password that was refused a row earlier now works. A null `said` means
    // that neither closing message may be logged.
    struct { std::string pass; long later; bool in; const char* said; } rows[] = {
        {"a", 0, false, nullptr},
        {"b", 0, false, nullptr},
        {"c", 0, false, "Manager login closed for 300 seconds after 3 failed logins, the last from 10.9.8.7"},
        {"pw", 0, false, "Manager login refused from 10.9.8.7: closed for "},
        {"pw", 600, true, nullptr},
    };
    long code = 500;
    std::string logged;
    for (auto& r : rows) {
        env_map env = {{"REMOTE_ADDR", "10.9.8.7"}};
        // The assignment replaces the whole map, so the address is given again. AddressSanitizer
        // insists on being loaded first and would stop the program over the preloaded clock
        // library, hence the switched-off link order check.
        if (r.later)
            env = {{"REMOTE_ADDR", "10.9.8.7"}, {"LD_PRELOAD", FAKETIME_LIB},
                   {"FAKETIME", faketime_at(std::time(nullptr) + r.later)},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        cgi_result out = cgi_post(area, "cmd=domanager&pass=" + r.pass + "&tcode=" + tcode_of(code++), env);
        EXPECT_EQ(out.body.find("Manager login failed") == std::string::npos, r.in) << r.pass << out.body;
        std::string log = read_file(area.dir + "/fendra.log");
        // Only what this request added is searched, or the closing line of row "c" would also be
        // found in later rows. The min keeps substr from throwing should the log have become
        // shorter.
        std::string added = log.substr(std::min(logged.size(), log.size()));
        logged = log;
        if (!r.said) {
            EXPECT_EQ(added.find("Manager login closed"), std::string::npos) << r.pass << added;
            EXPECT_EQ(added.find("Manager login refused"), std::string::npos) << r.pass << added;
            continue;
        }
        EXPECT_NE(added.find(r.said), std::string::npos) << r.pass << added;
        EXPECT_NE(out.body.find(r.said), std::string::npos) << r.pass << out.body;
    }
    // debug logging was off: no ordinary line reached the log
    EXPECT_EQ(logged.find("Manager login ("), std::string::npos) << logged;
    EXPECT_FALSE(file_exists(area.work + "/manager.fail"));
}

TEST_F(Manager, SecondPostOfTheFormFails)
{
    area.ini("manager_password pw\n");
    EXPECT_EQ(act("pw", "", 777).body.find("E4: tcode failure"), std::string::npos);
    EXPECT_NE(act("pw", "", 777).body.find("E4: tcode failure"), std::string::npos);
    // The check digits of 0 are right, yet the number itself is refused.
    EXPECT_NE(act("pw", "", 0).body.find("E4: tcode failure"), std::string::npos);
}

TEST_F(Manager, MassUpdateCases)
{
    area.ini("manager_password pw\n");
    // A matching line is changed in place, and an empty value removes every such line. `uadd`
    // appends the word if no line is left, `ub_only` fills only lines without a value.
    // "has_checksum 0" is expected just where lines were added or removed. The word must match
    // whole, so "page" leaves "page_size" alone, and a line break in the value is dropped:
    // "x\r\nbad 1" gives "xbad 1", never a second line.
    struct { std::string form, before, after; } cases[] = {
        {"uset=refresh&uval=0&uadd=on", "a 1\n", "a 1\nrefresh 0\nhas_checksum 0\n"},
        {"uset=refresh&uval=0&uadd=on", "refresh 5\na 1\n", "refresh 0\na 1\n"},
        {"uset=refresh&uval=0&ub_only=on", "refresh 5\n", "refresh 5\n"},
        {"uset=refresh&uval=0&ub_only=on", "refresh\n", "refresh 0\n"},
        {"uset=refresh&uval=", "refresh 5\na 1\nrefresh 6\n", "a 1\nhas_checksum 0\n"},
        {"uset=refresh&uval=&uadd=on", "refresh 5\na 1\nrefresh 6\n", "a 1\nrefresh \nhas_checksum 0\n"},
        {"uset=refresh&uval=&uadd=on", "a 1\n", "a 1\nrefresh \nhas_checksum 0\n"},
        {"uset=page&uval=3", "page_size 20\npage 1\n", "page_size 20\npage 3\n"},
        {"uset=a&uval=x%0D%0Abad 1", "a 1\n", "a xbad 1\n"},
    };
    long code = 100;
    for (auto& c : cases) {
        user("bob", c.before);
        act("pw", c.form + "&uwild=*", code++);
        EXPECT_EQ(dat("bob"), c.after) << c.form;
    }
}

TEST_F(Manager, UpdateOfManyUsersSkipsTheBusyOne)
{
    area.ini("manager_password pw\n");
    for (int i = 0; i < 1000; i++) user("u" + std::to_string(i), "refresh 5\n");
    // A user_lock file in the account's directory marks it as in use; the update must pass over u7
    // and still reach the other 999.
    write_file(area.work + "/u_u7/u7/user_lock", "busy");
    cgi_result r = act("pw", "uset=refresh&uval=1&uwild=*");
    EXPECT_NE(r.body.find("999 lines from 999 user.dat"), std::string::npos) << r.body;
    EXPECT_EQ(dat("u7"), "refresh 5\n");
    EXPECT_EQ(dat("u8"), "refresh 1\n");
    EXPECT_NE(read_file(area.work + "/manager.dat").find("users 999\n"), std::string::npos);
}

TEST_F(Manager, DeleteAccountsKeepsLinkedTargets)
{
    area.ini("manager_password pw\n");
    user("bob", "a 1\n");
    user("bert", "a 1\n");
    user("carl", "a 1\n");
    std::string outside = area.dir + "/outside";
    fs::create_directories(outside);
    write_file(outside + "/keep", "k");
    // One link to a directory and one to a file: deletion has to remove the links themselves,
    // because following either would destroy "keep".
    fs::create_symlink(outside, area.work + "/u_bo/bob/link");
    fs::create_directories(area.work + "/u_bo/bob/0");
    fs::create_symlink(outside + "/keep", area.work + "/u_bo/bob/0/m_1.dat");
    cgi_result r = act("pw", "mcmd=Delete+Accounts&dwild=b*");
    EXPECT_NE(r.body.find("2 of 2 matching"), std::string::npos) << r.body;
    EXPECT_FALSE(fs::exists(area.work + "/u_bo/bob"));
    EXPECT_FALSE(fs::exists(area.work + "/u_be/bert"));
    EXPECT_TRUE(fs::exists(area.work + "/u_ca/carl/user.dat"));
    EXPECT_EQ(read_file(outside + "/keep"), "k");
}

TEST_F(Manager, DeleteAccountsFromAFileSkipsPaths)
{
    area.ini("manager_password pw\n");
    user("bob", "a 1\n");
    user("carl", "a 1\n");
    // Only the first word of a line is the name, so "bob extra" deletes bob. The other three lines
    // count towards the 4 but are skipped, as they hold a path or start with a dot.
    write_file(area.dir + "/names", "bob extra\n../carl\n/etc\n.hidden\n");
    cgi_result r = act("pw", "mcmd=delete+accounts&dwild=@" + area.dir + "/names");
    EXPECT_NE(r.body.find("1 of 4 users"), std::string::npos) << r.body;
    EXPECT_FALSE(fs::exists(area.work + "/u_bo/bob"));
    EXPECT_TRUE(fs::exists(area.work + "/u_ca/carl"));
}

TEST_F(Manager, PurgeRemovesOnlyLongUnusedAccounts)
{
    area.ini("manager_password pw\nauto_logout_mins 60\n");
    long now = (long)std::time(nullptr);
    // A logged-out record last used `age_days` ago. With the limit of 30 days, 31 is removed and
    // 29 stays. `now` is read once, so rec(29) gives the same text again for the final comparison.
    auto rec = [&](long age_days) {
        return "last_login 0\nlog_time " + std::to_string(now - age_days * 86400) + "\n";
    };
    user("old", rec(31));
    user("new", rec(29));
    cgi_result r = act("pw", "upurge=on&ukill_days=30&uwild=*");
    EXPECT_NE(r.body.find("Purged cached messaged for 0 of 2 users"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("Removed files for 1 unused accounts"), std::string::npos) << r.body;
    EXPECT_FALSE(fs::exists(area.work + "/u_ol/old"));
    EXPECT_TRUE(fs::exists(area.work + "/u_ne/new/user.dat"));
    EXPECT_EQ(dat("new"), rec(29));
}

TEST_F(Manager, OutsideManagerIpNothing)
{
    area.ini("manager_password pw\nmanager_ip 10.*\n");
    user("bob", "refresh 5\n");
    cgi_result r = act("pw", "uset=refresh&uval=1");
    EXPECT_EQ(dat("bob"), "refresh 5\n");
    EXPECT_FALSE(file_exists(area.work + "/manager.dat"));
    EXPECT_EQ(cgi_get(area, "cmd=manager").body.find("name=\"tcode\""), std::string::npos);
}

}  // namespace

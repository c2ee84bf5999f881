// test_send_cgi.cpp - sending and resending through the built program, with
// scripted POP3 and SMTP servers: the transcript of a send, the To list, the
// daily Bcc limit and its day reset, AUTH, a hang-up after MAIL, a refused
// ".", header and command injection, bodies that look like the end of DATA,
// attachment fields that name no upload, encryption without an engine, a
// greeting split across reads, and resending three messages of which the
// second is missing
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fake_clock.h"
#include "tests/support/script_server.h"

namespace {

// ID names the user throughout: the password and the token are scrambled with it, and the user's
// directory in setup_user is spelled to match it. CODE goes into user.dat as tcode and into
// token(), so the file and the token must take it from here.
const std::string ID = "ann@127.0.0.1";
const std::string CODE = "73519";
// The moment the program's faked clock starts at. last_login and log_time in user.dat are set to
// it as well, so the session looks fresh whatever the real date is.
const time_t T0 = fake_noon();

// Counts days from 0 for 1 January, so 10 June 2026 gives 160. It reads the time zone of the test
// process while the program mostly runs with TZ=UTC, so both zones must put T0 on the same day for
// a stored send_day to mean today.
int yday_of(time_t t)
{
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_yday;
}


// quiet_port - a listening port that tells whether anyone connected
struct quiet_port {
    // Close-on-exec keeps the listener out of the program that the test starts.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    quiet_port()
    {
        // The zeroed address asks for port 0, so the kernel picks a free port and getsockname has
        // to read it back. Tests can then run side by side without agreeing on numbers.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr*)&a, sizeof a);
        // Nothing accepts, yet the kernel completes a connection into the queue. The program's
        // connect therefore succeeds and leaves a trace that contacted() can find later.
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~quiet_port() { close(fd); }
    // A waiting connection makes a listening socket readable. The zero time-out only looks at this
    // instant, so ask after the program has finished.
    bool contacted()
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
};

// pop_ok_script - a POP3 server that takes the login proof
std::vector<script_step> pop_ok_script()
{
    // The greeting is followed by three commands, each answered with +OK. The first of them is the
    // "user" line, which the golden transcript checks. A script plays once, so each run of the
    // program needs a new server.
    return {say("+OK ready\r\n"), hear(), say("+OK\r\n"), hear(), say("+OK in\r\n"), hear(), say("+OK bye\r\n")};
}

// smtp_script - a server that takes one message for `rcpts` recipients
std::vector<script_step> smtp_script(int rcpts, const std::string& after_dot = "250 queued\r\n")
{
    // One hear() stands for one command line: the greeting first, then HELO and MAIL with their
    // answers. The count has to match what the program sends, or every later reply answers the
    // wrong command.
    std::vector<script_step> s = {say("220 mx ready\r\n"), hear(), say("250 hello\r\n"), hear(), say("250 ok\r\n")};
    // With rcpts 3 the server answers three RCPT lines before it expects DATA. A wrong number here
    // would give a "354" to a recipient or a "250" to DATA.
    for (int i = 0; i < rcpts; i++) {
        s.push_back(hear());
        s.push_back(say("250 ok\r\n"));
    }
    s.push_back(hear());
    s.push_back(say("354 go\r\n"));
    // The message is taken as one step up to its ".", since its number of lines differs from test
    // to test. after_dot then decides whether the server accepts it.
    s.push_back(hear_data());
    s.push_back(say(after_dot));
    s.push_back(hear());
    s.push_back(say("221 bye\r\n"));
    return s;
}

// Values holding "&", "=", line ends or bytes above 0x7f must pass through here before they go
// into a urlencoded form. The multipart helpers take raw values instead.
std::string enc(const std::string& v) { return url_escape(v); }

// A file field of a multipart form.
struct upload {
    // field is the name of the form's input, name the file name the browser reports and type the
    // part's Content-Type.
    std::string field, name, type, bytes;
};
// Must not occur in any field or file of the tests, or the form would be split there. The
// delimiter lines put two more dashes before it.
const std::string BOUNDARY = "----formB0undary7x";

// multipart - a "multipart/form-data" body of fields and files
std::string multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<upload>& files = {})
{
    // The line end written after each value belongs to the next delimiter and not to the value, so
    // a 2-byte file still arrives as 2 bytes. Values are copied raw, without escaping.
    std::string b;
    for (const auto& [k, v] : fields)
        b += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    for (const upload& f : files)
        b += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + f.field + "\"; filename=\"" + f.name +
             "\"\r\nContent-Type: " + f.type + "\r\n\r\n" + f.bytes + "\r\n";
    // The two dashes after the last boundary close the form. With no fields and no files this
    // closing line is the whole body.
    return b + "--" + BOUNDARY + "--\r\n";
}

// Runs the built program against servers on the loopback address. A test first makes its servers,
// because their ports go into the settings, then calls setup_user, then posts a form, and finally
// compares the result page with what the servers heard. Tests with several rows call setup_user
// again for each row, which rewrites the settings and user.dat but keeps the other files of the
// user's directory.
class SendCgi : public ::testing::Test {
protected:
    cgi_area area;
    std::string dir;

    void setup_user(int pop_port, int smtp_port, const std::string& extra_ini = "",
                    const std::string& extra_user = "")
    {
        // The domain set here is the name the program gives in HELO. extra_ini comes last and must
        // end its own lines with a newline.
        area.ini("pophost 127.0.0.1\nport " + std::to_string(pop_port) + "\nsmtphost 127.0.0.1\nsmtp_port " + std::to_string(smtp_port) +
                 "\ndomain x.example\npop_timeout 3\nauto_logout_mins 600\nlog send\n" + extra_ini);
        // The path is spelled out for ID, with its dots as underscores, so changing ID means
        // changing this too. Tests that write into dir must do so after setup_user.
        dir = area.work + "/u_an/ann@127_0_0_1";
        // create_directories accepts a directory that is already there, which lets setup_user run
        // again in a loop. Folder 0 holds the messages to resend and folder 2 the copies of sent
        // ones.
        std::filesystem::create_directories(dir + "/0");
        std::filesystem::create_directories(dir + "/2");
        // The fields of the pophost line are separated by tabs, and the password is stored
        // scrambled, as the program needs it back for the POP login and for AUTH. remote_addr
        // equals the REMOTE_ADDR of the requests, and tcode is the code inside token().
        write_file(dir + "/user.dat",
                   "folder 0 New Mail\nfolder 1 Trash Can\nfolder 2 Copies to self\n"
                   "pophost 0 127.0.0.1\tann\t" + pass_scramble(ID, "pw-secret", PASS_SEED) + "\t0\t\t" +
                       std::to_string(pop_port) + "\n"
                       "dflt_reply ann@x.example\nreal_name Ann Example\n"
                       "last_login " + std::to_string((long)T0) + "\n"
                       "log_time " + std::to_string((long)T0) + "\n"
                       "tcode " + CODE + "\n"
                       "remote_addr 10.1.2.3\n" + extra_user);
    }
    std::string token()
    {
        // The scrambling depends on the day, so it takes the day of T0, where the program's clock
        // stands, and not the real one.
        return ID + "_" + pass_scramble(ID, CODE, yday_of(T0));
    }
    cgi_result post(const std::string& fields, const std::string& cmd = "dosend")
    {
        // FAKETIME_LIB is preloaded to set the clock to T0. A preloaded library comes before the
        // AddressSanitizer runtime, which would refuse to start without verify_asan_link_order=0.
        // TZ=UTC makes the Date header predictable.
        env_map env{{"REMOTE_ADDR", "10.1.2.3"},
                    {"LD_PRELOAD", FAKETIME_LIB},
                    {"FAKETIME", faketime_at(T0)},
                    {"TZ", "UTC"},
                    {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        // The token travels in the form itself, as sending requires. fields must already be
        // escaped; cmd may be empty when a button in fields selects the action.
        return cgi_post(area, "cmd=" + cmd + "&utoken=" + enc(token()) + "&" + fields, env);
    }
    cgi_result post_multipart(std::vector<std::pair<std::string, std::string>> fields,
                              const std::vector<upload>& files = {})
    {
        // fields is taken by value so that the command and the token can be put in front without
        // touching the caller's list.
        fields.insert(fields.begin(), {{"cmd", "dosend"}, {"utoken", token()}});
        std::string body = multipart(fields, files);
        // CONTENT_LENGTH tells a CGI program how much to read from its input, so the body has to
        // be complete before the environment is built.
        env_map env{{"REMOTE_ADDR", "10.1.2.3"},
                    {"REQUEST_METHOD", "POST"},
                    {"CONTENT_TYPE", "multipart/form-data; boundary=" + BOUNDARY},
                    {"CONTENT_LENGTH", std::to_string(body.size())},
                    {"LD_PRELOAD", FAKETIME_LIB},
                    {"FAKETIME", faketime_at(T0)},
                    {"TZ", "UTC"},
                    {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        return cgi_follow(area, cgi_run(area, env, body), env);
    }
    // Returns the whole log, which grows over all runs of a test. A test that looks for a line of
    // one run must empty the file first, as BodyAddTable does.
    std::string log() { return read_file(area.path("fendra.log")); }
};

// Compares whole lines exactly, case included. A false result therefore doesn't rule out the same
// text inside a longer line; tests that need that search each line themselves.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// data_of - the lines between DATA and "."
std::vector<std::string> data_of(const std::vector<std::string>& heard)
{
    // Lines come back as they were on the wire, so a body line "." appears as "..". Only the first
    // message is returned, and without a "data" command the result is empty.
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : heard) {
        // The order of the three checks keeps both marks out: "data", "Subject: s", "", "m", ".",
        // "quit" gives "Subject: s", "", "m". Testing for "data" before the push would add the
        // command itself.
        if (in && l == ".") break;
        if (in) out.push_back(l);
        if (l == "data") in = true;
    }
    return out;
}

TEST_F(SendCgi, GoldenTranscriptOfASend)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    cgi_result r = post("to=" + enc("Bob <bob@x.example>") + "&subject=Hello&message=" + enc("Hi Bob,\r\nsee you.\r\n"));
    EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    const auto& h = smtp.heard();
    std::vector<std::string> want_cmds = {"helo x.example", "mail from:<ann@x.example>", "rcpt to:<bob@x.example>",
                                          "data"};
    // at() throws if the program stopped early, where an index would read past the end.
    for (size_t i = 0; i < want_cmds.size(); i++) ASSERT_EQ(h.at(i), want_cmds[i]);
    std::vector<std::string> d = data_of(h);
    // The exact headers in their order, with the blank line before the body. A trailing "*" marks
    // a line of which only the beginning is compared, as the Message-id differs on each run.
    std::vector<std::string> want = {
        "From: \"Ann Example\" <ann@x.example>",
        "Sender: ann@x.example",
        "Reply-to: ann@x.example",
        "To: Bob <bob@x.example>",
        "Date: Wed, 10 Jun 2026 12:00:00 GMT",
        "Subject: Hello",
        "X-Mailer: Pelmora Web to Mail Gateway 2.8a, ",
        "Message-id: *",
        "X-User-Info: 10.1.2.3",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=\"ISO-8859-1\"",
        "Content-Transfer-Encoding: 7bit",
        "",
        "Hi Bob,",
        "see you.",
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(d.size(), want.size()) << testing::PrintToString(d);
    for (size_t i = 0; i < want.size(); i++) {
        // For "Message-id: *" the star is cut off and "Message-id: " has to begin the line. The
        // Date line leaves the seconds open because the faked clock goes on running from 12:00:00
        // while the program works.
        if (want[i].ends_with("*")) EXPECT_TRUE(d[i].starts_with(want[i].substr(0, want[i].size() - 1))) << d[i];
        else if (want[i].starts_with("Date: ")) EXPECT_TRUE(d[i].starts_with("Date: Wed, 10 Jun 2026 12:00:")) << d[i];
        else EXPECT_EQ(d[i], want[i]);
    }
    EXPECT_EQ(h.back(), "quit");
    // the POP proof logged in with the user's password
    EXPECT_EQ(pop.heard().at(0), "user ann");
}

TEST_F(SendCgi, TheSentCopyIsFiledAfterTheServersYes)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // The "." line inside the message tells the wire form from the stored one: the server gets it
    // doubled, the copy must hold it single.
    cgi_result r = post("to=bob@x.example&subject=Kept&message=" + enc("line one\r\n.\r\nline three") +
                        "&copyself=on");
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    std::string index = read_file(dir + "/2/index.dat");
    EXPECT_NE(index.find("\tKept\t"), std::string::npos) << index;
    // The folder starts empty, so the copy becomes message 1.
    std::string copy = read_file(dir + "/2/m_1.dat");
    EXPECT_NE(copy.find("Subject: Kept\nX-Mailer:"), std::string::npos) << copy;
    // The copy uses plain newlines and ends with one, although the posted text had CRLF and no
    // line end at its close.
    EXPECT_TRUE(copy.ends_with("\n\nline one\n.\nline three\n")) << copy;
    EXPECT_EQ(copy.find('\r'), std::string::npos);
    // The transcript is written to self.tmp during the send and must be gone once the copy is
    // filed.
    EXPECT_FALSE(file_exists(dir + "/self.tmp"));
}

// The copy of a message keeps its attachments' headers only: the message
// page names each as not kept and links none, with inline view on (a new
// user's default: the body display shows the parts) and off (the part list).
TEST_F(SendCgi, TheSentCopyNamesItsAttachmentsAsNotKept)
{
    // The setting is given as a line of user.dat, so each round writes a new user file and sends
    // again.
    for (const char* inline_view : {"v_inline 1\n", "v_inline 0\n"}) {
        script_server pop(pop_ok_script()), smtp(smtp_script(1));
        setup_user(pop.port(), smtp.port(), "", inline_view);
        cgi_result res = post_multipart(
            {{"to", "bob@x.example"}, {"subject", "Files"}, {"message", "see the files"}, {"copyself", "on"}},
            {{"attach", "report.pdf", "application/pdf", std::string(3000, 'p')},
             {"attach2", "dot.png", "image/png", std::string(3000, 'i')}});
        ASSERT_NE(res.body.find("Message sent"), std::string::npos) << res.out;
        // The copy must name the attachment at all; otherwise the checks for missing links below
        // would prove nothing.
        ASSERT_NE(read_file(dir + "/2/m_1.dat").find("dot.png"), std::string::npos);
        env_map env{{"REMOTE_ADDR", "10.1.2.3"}, {"LD_PRELOAD", FAKETIME_LIB}, {"FAKETIME", faketime_at(T0)},
                    {"TZ", "UTC"}, {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        cgi_result page = cgi_get(area, "cmd=item&item=1&fld=2&utoken=" + enc(token()), env);
        EXPECT_NE(page.body.find("see the files"), std::string::npos) << inline_view << page.out;
        for (const char* name : {"report.pdf (not kept)", "dot.png (not kept)"})
            EXPECT_NE(page.body.find(name), std::string::npos) << inline_view << name << page.body;
        // The text is the first part, so links to the two files would carry part=2 and part=3.
        EXPECT_EQ(page.body.find("part=2"), std::string::npos) << inline_view << page.body;
        EXPECT_EQ(page.body.find("part=3"), std::string::npos) << inline_view << page.body;
        // Removes the filed copy and its index, so the next round's copy is m_1.dat again and not
        // the second message of the folder.
        std::filesystem::remove_all(dir);
    }
}

TEST_F(SendCgi, ToTable)
{
    // The texts "(pick one)" and "TO" count as no address. A bare "bob" gets @x.example added. The
    // name with the byte E9 goes out as an encoded word: 52 65 6E E9 is "UmVu6Q==" in base64,
    // while the address beside it stays plain.
    struct row {
        std::string fields;
        std::string error;      // "" : sent
        std::string rcpt, to_header;
    } rows[] = {
        {"to=&tolist=" + enc("(pick one)"), "To: must be specified", "", ""},
        {"to=TO", "To: must be specified", "", ""},
        {"to=bob", "", "rcpt to:<bob@x.example>", "To: bob@x.example"},
        {"to=" + enc("Ren\xe9 <rene@x.example>"), "", "rcpt to:<rene@x.example>", "To: =?ISO-8859-1?B?UmVu6Q==?= <rene@x.example>"},
        {"to=" + enc(std::string(2048, 'a')), "Too many entries in to field", "", ""},
    };
    for (const row& r : rows) {
        bool sends = r.error.empty();
        // Refused rows get servers with an empty script, as no dialogue is expected. Every row
        // needs its own servers because a script plays only once.
        script_server pop(sends ? pop_ok_script() : std::vector<script_step>{}),
            smtp(sends ? smtp_script(1) : std::vector<script_step>{});
        setup_user(pop.port(), smtp.port());
        cgi_result res = post(r.fields + "&subject=s&message=m");
        if (!sends) {
            EXPECT_NE(res.body.find(r.error), std::string::npos) << r.fields << res.out;
            // What the servers heard is looked at only for rows that send.
            continue;
        }
        const auto& h = smtp.heard();
        EXPECT_TRUE(has(h, r.rcpt)) << r.fields << testing::PrintToString(h);
        EXPECT_TRUE(has(data_of(h), r.to_header)) << r.fields << testing::PrintToString(h);
    }
}

// An alias of the books stands for every address it holds, however long;
// what names no address is refused by name before any connection.
TEST_F(SendCgi, AliasesGoOutWholeAndNonAddressesAreRefusedByName)
{
    // The 150 addresses with their separators make 3038 characters, so the alias can't fit on one
    // header line and doesn't pass if it is cut to a small buffer.
    std::string many;
    for (int i = 0; i < 150; i++) many += (i ? ", " : "") + std::string("member") + std::to_string(i) + "@x.example";
    {
        script_server pop(pop_ok_script()), smtp(smtp_script(150));
        setup_user(pop.port(), smtp.port(), "", "addr_books team\n");
        // The book's name has to match the addr_books line in user.dat, and its directory exists
        // only after setup_user.
        write_file(dir + "/team.abk", "all = " + many + "\r\n");
        cgi_result r = post("to=all&subject=s&message=m");
        EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
        const auto& h = smtp.heard();
        // Samples the first address, the last and two neighbours between them; a list cut anywhere
        // would lose number 149.
        for (int i : {0, 23, 24, 149}) EXPECT_TRUE(has(h, "rcpt to:<member" + std::to_string(i) + "@x.example>")) << i;
        // 998 characters without the line end is the longest line that Internet mail allows, so
        // the To header has to be folded.
        for (const std::string& line : data_of(h)) EXPECT_LE(line.size(), 998u);
    }
    struct row {
        std::string fields, rcpt, refused;
        int rcpts;
    } rows[] = {
        {"to=" + enc("bob "), "rcpt to:<bob@x.example>", "", 1},
        {"to=" + enc("a@x.example, carl\t"), "rcpt to:<carl@x.example>", "", 2},
        {"to=" + enc("\"Bob Smith\""), "", "invalid to address &quot;Bob Smith&quot;", 0},
        {"to=" + enc("Bob Smith"), "", "invalid to address Bob Smith", 0},
        {"to=a@x.example&cc=" + enc("\"Carl\""), "", "invalid to address &quot;Carl&quot;", 0},
        {"to=a@x.example&bcc=" + enc("x (nobody)"), "", "invalid to address x (nobody)", 0},
    };
    for (const row& r : rows) {
        if (r.refused.empty()) {
            script_server pop(pop_ok_script()), smtp(smtp_script(r.rcpts));
            setup_user(pop.port(), smtp.port());
            cgi_result res = post(r.fields + "&subject=s&message=m");
            EXPECT_NE(res.body.find("Message sent"), std::string::npos) << r.fields << res.out;
            EXPECT_TRUE(has(smtp.heard(), r.rcpt)) << r.fields << testing::PrintToString(smtp.heard());
            // The blank or tab after a name must not count as another, empty name that gets the
            // domain added.
            EXPECT_FALSE(has(smtp.heard(), "rcpt to:<@x.example>")) << r.fields;
            continue;
        }
        // The refusal has to come before any connection, so plain listeners replace the scripts.
        // The expected text holds &quot; where the form had a quote, since the page escapes what
        // it repeats.
        quiet_port pop, smtp;
        setup_user(pop.port, smtp.port);
        cgi_result res = post(r.fields + "&subject=s&message=m");
        EXPECT_NE(res.body.find(r.refused), std::string::npos) << r.fields << res.out;
        EXPECT_FALSE(pop.contacted()) << r.fields;  // not even the login proof
        EXPECT_FALSE(smtp.contacted()) << r.fields;
    }
}

// A send that fails comes back as the compose page with everything typed
// and the reason at its top; the connect failure names the settings file,
// never a path of the server.
TEST_F(SendCgi, AFailedSendShowsTheComposePageAgain)
{
    script_server pop(pop_ok_script());
    // Nothing is expected to listen on port 1, so the connection is refused at once. The POP
    // server must still work, because the login proof comes before the SMTP connection.
    setup_user(pop.port(), 1);
    cgi_result r = post_multipart({{"to", "bob@x.example"},
                                   {"cc", "carl@x.example"},
                                   {"subject", "Typed <subject>"},
                                   {"message", "every word\r\ntyped"}},
                                  {{"attach", "plan.txt", "text/plain", "the plan"}});
    EXPECT_EQ(r.body.find("Message sent"), std::string::npos);
    size_t error = r.body.find("Cannot connect to SMTP host (127.0.0.1:1:0)");
    size_t form = r.body.find("<form");
    ASSERT_NE(error, std::string::npos) << r.out;
    // The reason has to stand above the form, not merely somewhere on the page.
    EXPECT_LT(error, form);
    EXPECT_NE(r.body.find("modify config file (fendra.ini)"), std::string::npos) << r.body;
    // area.dir is the real directory of this run, so finding it in the page would mean that a
    // server path was shown.
    EXPECT_EQ(r.body.find(area.dir), std::string::npos);
    EXPECT_NE(r.body.find("value=\"bob@x.example\""), std::string::npos);
    EXPECT_NE(r.body.find("value=\"carl@x.example\""), std::string::npos);
    EXPECT_NE(r.body.find("value=\"Typed &lt;subject&gt;\""), std::string::npos);
    // The typed CRLF comes back as a plain newline in the text area, with one more at its end.
    EXPECT_NE(r.body.find(">every word\ntyped\n"), std::string::npos) << r.body;
    // A page can't fill in a file field, so the user is told by name which files to attach again.
    EXPECT_NE(r.body.find("attach these files again (plan.txt)"), std::string::npos);
}

// Sending needs the compose form's POST: a link that carries the token is
// told so.
TEST_F(SendCgi, ALinkThatSendsIsToldWhy)
{
    quiet_port pop, smtp;
    setup_user(pop.port, smtp.port);
    env_map env{{"REMOTE_ADDR", "10.1.2.3"},
                {"LD_PRELOAD", FAKETIME_LIB},
                {"FAKETIME", faketime_at(T0)},
                {"TZ", "UTC"},
                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    // The token is valid here and the fields are complete, so the GET method alone is the cause of
    // the refusal. The next check makes sure the page doesn't blame the token instead.
    cgi_result r = cgi_get(area, "cmd=dosend&utoken=" + enc(token()) + "&to=bob@x.example&message=m", env);
    EXPECT_NE(r.body.find("not by a link"), std::string::npos) << r.out;
    EXPECT_EQ(r.body.find("no session token"), std::string::npos);
    EXPECT_FALSE(smtp.contacted());
}

// A copy that was asked for and could not be kept is said on the result
// page, and no index line names it.
TEST_F(SendCgi, ACopyThatCouldNotBeKeptIsSaid)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // A directory under this name makes opening a file there fail, even for a user who may write
    // anywhere. It has to be made after setup_user has set dir.
    std::filesystem::create_directories(dir + "/self.tmp");  // the transcript cannot be made
    cgi_result r = post("to=bob@x.example&subject=Kept&message=m&copyself=on");
    EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    // The send itself still succeeds: a lost copy is reported next to "Message sent" and doesn't
    // replace it.
    EXPECT_NE(r.body.find("no copy of it could be kept"), std::string::npos) << r.body;
    EXPECT_EQ(read_file(dir + "/2/index.dat").find("Kept"), std::string::npos);
}

// A text of the contact file reaches the X-Mailer line without its control
// bytes.
TEST_F(SendCgi, TheContactTextCarriesNoControlByteIntoAHeader)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // The text has four control bytes, among them a carriage return followed by a "Bcc:" that
    // would become a header of its own if the byte went through.
    write_file(area.tpl + "/marble/res.dat", "advert:Ads\x01 here\x1b[31m\x7f\rBcc: evil@x.example\n");
    post("to=bob@x.example&subject=s&message=m");
    // Stays empty if no X-Mailer line was heard, which makes the search below fail.
    std::string mailer;
    for (const std::string& l : data_of(smtp.heard()))
        if (l.starts_with("X-Mailer:")) mailer = l;
    // Each control byte turns into one space: "Ads", 0x01 and " here" give two spaces between the
    // words, and the escape byte leaves one before "[31m".
    EXPECT_NE(mailer.find(", Ads  here [31m"), std::string::npos) << mailer;
    // unsigned char keeps bytes above 0x7f from turning negative and failing the lower bound.
    for (unsigned char c : mailer) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << (int)c;
}

TEST_F(SendCgi, BccLimitAndItsDayReset)
{
    {
        std::vector<script_step> s = {say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n")};
        // Six recipients are answered: a, c and b0 to b3. To and Cc addresses don't use up the
        // limit of 5, so the ten Bcc addresses meet it alone.
        for (int i = 0; i < 6; i++) s.insert(s.end(), {hear(), say("250 ok\r\n")});
        script_server pop(pop_ok_script()), smtp(s);
        setup_user(pop.port(), smtp.port(), "max_sends 5\n", "sends 0\nsend_day " + std::to_string(yday_of(T0)) + "\n");
        std::string bcc;
        for (int i = 0; i < 10; i++) bcc += "b" + std::to_string(i) + "@x.example,";
        cgi_result r = post("to=a@x.example&cc=c@x.example&bcc=" + enc(bcc) + "&subject=s&message=m");
        EXPECT_NE(r.body.find("send failed not allowed > 5 messages in 1 day"), std::string::npos) << r.out;
        const auto& h = smtp.heard();
        // Recipients already accepted get nothing either, because the program gives up before
        // DATA.
        EXPECT_FALSE(has(h, "data"));
        EXPECT_TRUE(has(h, "rcpt to:<b3@x.example>"));
        EXPECT_FALSE(has(h, "rcpt to:<b4@x.example>"));  // the fifth one is refused
    }
    {  // yesterday's count counts nothing today: four of eight pass, as on
       // a day that began with none
        std::vector<script_step> s = {say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n")};
        // Five replies are enough for a and b0 to b3. Had yesterday's 3 still counted, b0 alone
        // would have passed.
        for (int i = 0; i < 5; i++) s.insert(s.end(), {hear(), say("250 ok\r\n")});
        script_server pop(pop_ok_script()), smtp(s);
        setup_user(pop.port(), smtp.port(), "max_sends 5\n",
                   "sends 3\nsend_day " + std::to_string(yday_of(T0) - 1) + "\n");
        std::string bcc;
        for (int i = 0; i < 8; i++) bcc += "b" + std::to_string(i) + "@x.example,";
        cgi_result r = post("to=a@x.example&bcc=" + enc(bcc) + "&subject=s&message=m");
        EXPECT_NE(r.body.find("send failed not allowed > 5 messages in 1 day"), std::string::npos) << r.out;
        EXPECT_TRUE(has(smtp.heard(), "rcpt to:<b3@x.example>"));
        EXPECT_FALSE(has(smtp.heard(), "rcpt to:<b4@x.example>"));
    }
    {  // yesterday's full count does not hold today
        // With yesterday's 4 still in force the first Bcc address would be refused, as the first
        // block shows for the fifth. Here both pass, so the script serves three recipients.
        script_server pop(pop_ok_script()), smtp(smtp_script(3));
        setup_user(pop.port(), smtp.port(), "max_sends 5\n",
                   "sends 4\nsend_day " + std::to_string(yday_of(T0) - 1) + "\n");
        cgi_result r = post("to=a@x.example&bcc=" + enc("b1@x.example,b2@x.example") + "&subject=s&message=m");
        EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
        // The stored day has to move to today, or the next send would start its count again.
        EXPECT_NE(read_file(dir + "/user.dat").find("send_day " + std::to_string(yday_of(T0))), std::string::npos);
    }
}

TEST_F(SendCgi, AuthTable)
{
    // In a reply of several lines a hyphen after the code means more to come and a space marks the
    // last. The AUTH line stands in the middle, so the program has to look at every line and not
    // only at the last.
    const std::string ehlo_auth = "250-mx\r\n250-SIZE 1000\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
    // logged_in says whether the session went on after AUTH. Where it is false, the script has one
    // more exchange for the HELO that follows.
    struct row {
        const char* name;
        std::vector<script_step> steps;
        bool logged_in;
    } rows[] = {
        {"login offered",
         {say("220 hi\r\n"), hear(), say(ehlo_auth), hear(), say("334 VXNlcm5hbWU6\r\n"), hear(),
          say("334 UGFzc3dvcmQ6\r\n"), hear(), say("235 ok\r\n"), hear(), say("250 ok\r\n"), hear(),
          say("250 ok\r\n"), hear(), say("354 go\r\n"), hear_data(), say("250 ok\r\n"), hear(), say("221 bye\r\n")},
         true},
        {"no auth line",
         {say("220 hi\r\n"), hear(), say("250-mx\r\n250 8BITMIME\r\n"), hear(), say("250 hello\r\n"), hear(),
          say("250 ok\r\n"), hear(), say("250 ok\r\n"), hear(), say("354 go\r\n"), hear_data(), say("250 ok\r\n"),
          hear(), say("221 bye\r\n")},
         false},
        {"refused login",
         {say("220 hi\r\n"), hear(), say(ehlo_auth), hear(), say("334 VXNlcm5hbWU6\r\n"), hear(),
          say("334 UGFzc3dvcmQ6\r\n"), hear(), say("535 no\r\n"), hear(), say("250 hello\r\n"), hear(),
          say("250 ok\r\n"), hear(), say("250 ok\r\n"), hear(), say("354 go\r\n"), hear_data(), say("250 ok\r\n"),
          hear(), say("221 bye\r\n")},
         false},
    };
    for (const row& r : rows) {
        script_server pop(pop_ok_script()), smtp(r.steps);
        // debug true makes the program write about the login to its log, which the password checks
        // below rely on.
        setup_user(pop.port(), smtp.port(), "smtp_auth true\ndebug true\n");
        cgi_result res = post("to=bob@x.example&subject=s&message=m");
        EXPECT_NE(res.body.find("Message sent"), std::string::npos) << r.name << res.out;
        const auto& h = smtp.heard();
        EXPECT_EQ(h.at(0), "ehlo x.example") << r.name;
        // Without an AUTH line in the reply the second command is "helo", so the row has no login
        // lines to compare. AUTH LOGIN sends the user name and the password as separate base64
        // lines.
        if (r.steps.size() > 12 && h.size() > 3 && h[1] == "auth login") {
            EXPECT_EQ(h[2], b64_encode("ann"));
            EXPECT_EQ(h[3], b64_encode("pw-secret"));
        }
        // A login that is refused or not offered doesn't stop the send: the program greets again
        // with HELO and goes on without one. After a login no HELO may follow.
        EXPECT_EQ(has(h, "helo x.example"), !r.logged_in) << r.name << testing::PrintToString(h);
        // Proves that the login was logged, so the two searches below don't pass just because the
        // log is empty. The log isn't cleared between rows, so they cover the earlier rows too.
        ASSERT_NE(log().find("smtp_auth:"), std::string::npos) << r.name;
        EXPECT_EQ(log().find(b64_encode("pw-secret")), std::string::npos) << r.name;
        EXPECT_EQ(log().find("pw-secret"), std::string::npos) << r.name;
    }
}

TEST_F(SendCgi, HangUpAfterMailAndARefusedDotSendNothing)
{
    {
        script_server pop(pop_ok_script()),
            smtp({say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), hang_up()});
        setup_user(pop.port(), smtp.port());
        cgi_result r = post("to=bob@x.example&subject=s&message=m&copyself=on");
        EXPECT_NE(r.body.find("W1: Send failed"), std::string::npos) << r.out;
        EXPECT_EQ(r.body.find("Message sent"), std::string::npos);
    }
    {
        // Everything is accepted until the final ".", the one reply that decides whether the
        // message was taken.
        script_server pop(pop_ok_script()), smtp(smtp_script(1, "554 rejected by policy\r\n"));
        setup_user(pop.port(), smtp.port());
        cgi_result r = post("to=bob@x.example&subject=s&message=m&copyself=on");
        EXPECT_NE(r.body.find("Sorry I could not send the message (554 rejected by policy)"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.body.find("Message sent"), std::string::npos);
        // A copy was asked for with copyself, yet neither the temporary transcript nor a filed
        // message may remain after the refusal.
        EXPECT_FALSE(file_exists(dir + "/self.tmp"));
        EXPECT_FALSE(file_exists(dir + "/2/m_1.dat"));
        EXPECT_FALSE(has(smtp.heard(), "quit"));
    }
}

TEST_F(SendCgi, LineEndsInAddressesAndSubjectsInjectNothing)
{
    {
        // The script answers only up to MAIL and then holds, so a recipient line could be heard
        // but would get no reply.
        script_server pop(pop_ok_script()), smtp({say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(),
                                                  say("250 ok\r\n"), hold()});
        setup_user(pop.port(), smtp.port());
        // Escaping turns the line end into %0D%0A, which reaches the program as a real CRLF inside
        // the address. Sent unchecked, it would make a second RCPT command.
        cgi_result r = post("to=" + enc("bob@x.example\r\nrcpt to:<evil@x.example>") + "&subject=s&message=m");
        EXPECT_NE(r.body.find("invalid to address"), std::string::npos) << r.out;
        for (const std::string& l : smtp.heard()) EXPECT_EQ(l.find("evil"), std::string::npos) << l;
    }
    {
        script_server pop(pop_ok_script()), smtp(smtp_script(1));
        setup_user(pop.port(), smtp.port());
        post("to=bob@x.example&subject=" + enc("hi\r\nBcc: evil@x.example") +
             "&h_priority=" + enc("1\r\nX-Evil: 1") + "&message=m");
        std::vector<std::string> d = data_of(smtp.heard());
        // The CRLF becomes a single space, so the text stays inside its own header line. The same
        // holds for the priority field.
        EXPECT_TRUE(has(d, "Subject: hi Bcc: evil@x.example")) << testing::PrintToString(smtp.heard());
        EXPECT_TRUE(has(d, "Priority: 1 X-Evil: 1"));
        for (const std::string& l : smtp.heard()) EXPECT_FALSE(l.starts_with("Bcc:") || l.starts_with("X-Evil"));
    }
}

TEST_F(SendCgi, BodiesThatLookLikeTheEndArriveAsText)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // Holds a lone ".", a line that looks like a command, a line starting with a dot and a
    // carriage return without a newline. Were the "." sent bare, the server would end the message
    // there and take the next line as a command.
    post_multipart({{"to", "bob@x.example"}, {"subject", "s"}, {"message", "one\r\n.\r\nMAIL FROM:<x@y>\r\n.two\rbare cr"}});
    std::vector<std::string> d = data_of(smtp.heard());
    // The last five lines are the body. Each leading dot has been doubled, and the bare carriage
    // return counts as a line end, so "bare cr" stands on its own line.
    auto body = std::vector<std::string>(d.end() - 5, d.end());
    EXPECT_EQ(body, (std::vector<std::string>{"one", "..", "MAIL FROM:<x@y>", "..two", "bare cr"}))
        << testing::PrintToString(d);
}

TEST_F(SendCgi, EightBitTextIsQuotedPrintableWithShortLines)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // Each byte E9 becomes the three characters "=E9", 1200 in all.
    post("to=bob@x.example&subject=s&message=" + enc(std::string(400, '\xe9')));
    std::vector<std::string> d = data_of(smtp.heard());
    EXPECT_TRUE(has(d, "Content-Transfer-Encoding: quoted-printable"));
    int qp_lines = 0;
    for (const std::string& l : d) {
        // Applies to the headers too. 76 is the longest line that quoted-printable allows, its
        // closing "=" included.
        EXPECT_LE(l.size(), 76u) << l;
        if (l.starts_with("=E9")) qp_lines++;
    }
    // A line holds at most 25 of the triples plus the soft break "=", so 400 bytes need at least
    // 16 lines.
    EXPECT_GE(qp_lines, 16);
}

TEST_F(SendCgi, AttachFieldNamingAFileWithoutAnUploadReadsAndDeletesNothing)
{
    std::string victim = area.path("victim.txt");
    write_file(victim, "secret contents of a server file\n");
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // The attach fields are plain form values here, not uploads, so they name files without
    // carrying any bytes.
    cgi_result r = post("to=bob@x.example&subject=s&message=m&attach=" + enc(victim) + "&attach2=/etc/hostname");
    EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    // The program clears away uploaded files after a send, so a path taken from the form might
    // have been deleted as well.
    EXPECT_TRUE(file_exists(victim));
    for (const std::string& l : smtp.heard()) {
        EXPECT_EQ(l.find("victim"), std::string::npos);
        // Attachments may travel as base64, so the contents are searched in that form. Twelve
        // characters stand for the first nine bytes, "secret co", and come out the same however
        // the file goes on.
        EXPECT_EQ(l.find(b64_encode("secret contents").substr(0, 12)), std::string::npos);
    }
}

TEST_F(SendCgi, EncryptionWithoutAnEngineSendsNothing)
{
    quiet_port pop, smtp;
    setup_user(pop.port, smtp.port);
    // pgpto asks for encryption to bob. When that can't be done the message must not go out as
    // plain text, so the server may not even be contacted.
    cgi_result r = post("to=bob@x.example&subject=s&message=secret&pgpto=bob");
    EXPECT_NE(r.body.find("Unable to encrypt message"), std::string::npos) << r.out;
    EXPECT_NE(r.body.find("Encrypted message was blank?"), std::string::npos);
    EXPECT_EQ(r.body.find("Message sent"), std::string::npos);
    EXPECT_FALSE(smtp.contacted());
}

TEST_F(SendCgi, SplitAndMultiLineRepliesStayInStep)
{
    script_server pop(pop_ok_script()),
        smtp({say_bytes("220-first line\r\n220 second\r\n"), hear(), say("250-a\r\n250-b\r\n250 c\r\n"), hear(),
              say_bytes("250 ok\r\n"), hear(), say("250-x\r\n250 y\r\n"), hear(), say("354 go\r\n"), hear_data(),
              say_bytes("250 done\r\n"), hear(), say("221 bye\r\n")});
    setup_user(pop.port(), smtp.port());
    cgi_result r = post("to=bob@x.example&subject=s&message=m");
    EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    const auto& h = smtp.heard();
    EXPECT_EQ(h.at(0), "helo x.example");
    EXPECT_EQ(h.at(1), "mail from:<ann@x.example>");
    EXPECT_EQ(h.back(), "quit");
}

TEST_F(SendCgi, SendingNeedsTheTokenInTheForm)
{
    quiet_port pop, smtp;
    setup_user(pop.port, smtp.port);
    // The token is put only into the cookie, which a browser sends along with a form from any
    // site.
    env_map env{{"REMOTE_ADDR", "10.1.2.3"}, {"HTTP_COOKIE", "utok=" + token()},
                {"LD_PRELOAD", FAKETIME_LIB}, {"FAKETIME", faketime_at(T0)},
                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    // Calls cgi_post directly, because post() would add the token to the form.
    cgi_result r = cgi_post(area, "cmd=dosend&to=bob@x.example&subject=s&message=m", env);
    EXPECT_EQ(r.body.find("Message sent"), std::string::npos) << r.out;
    EXPECT_FALSE(smtp.contacted());
    EXPECT_FALSE(pop.contacted());
}

TEST_F(SendCgi, UploadSizesAndTheUsersLimit)
{
    // An attachment that is too small is left out without a word, one that passes the user's limit
    // is left out with message E19. With umax_attach 4 the first 3000 bytes fit and the total of
    // 6000 does not; the message still goes out with one.bin.
    struct row {
        const char* name;
        std::string extra_user;
        std::vector<upload> files;
        std::vector<std::string> parts;  // names of the parts sent
        bool e19;
    } rows[] = {
        {"a 2-byte file is no attachment", "",
         {{"attach", "tiny.txt", "text/plain", "ab"}, {"attach2", "big.bin", "application/octet-stream", std::string(5000, 'x')}},
         {"big.bin"}, false},
        {"the running total passes the limit", "umax_attach 4\n",
         {{"attach", "one.bin", "application/octet-stream", std::string(3000, 'a')},
          {"attach2", "two.bin", "application/octet-stream", std::string(3000, 'b')}},
         {"one.bin"}, true},
    };
    for (const row& r : rows) {
        script_server pop(pop_ok_script()), smtp(smtp_script(1));
        setup_user(pop.port(), smtp.port(), "", r.extra_user);
        cgi_result res = post_multipart({{"to", "bob@x.example"}, {"subject", "s"}, {"message", "m"}}, r.files);
        EXPECT_NE(res.body.find("Message sent"), std::string::npos) << r.name << res.out;
        // Compares both ways, so an E19 that appears without a reason fails as well.
        EXPECT_EQ(res.body.find("E19: Attach file 1") != std::string::npos, r.e19) << r.name << res.out;
        std::vector<std::string> d = data_of(smtp.heard());
        // Collects what follows name=", six characters long, up to the end of the line. The
        // closing quote stays on, which is why it is added to the expected name. Searching for ";
        // name=" skips the filename fields.
        std::vector<std::string> names;
        for (const std::string& l : d)
            if (l.find("; name=\"") != std::string::npos) names.push_back(l.substr(l.find("name=\"") + 6));
        ASSERT_EQ(names.size(), r.parts.size()) << r.name << testing::PrintToString(d);
        for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(names[i], r.parts[i] + "\"");
        // The last line has to be the closing boundary, which shows that the message wasn't cut
        // where a file was left out.
        EXPECT_TRUE(d.back().ends_with("--")) << r.name;
    }
}

TEST_F(SendCgi, BodyAddTable)
{
    // The footer has a line with a trailing blank, which must survive, and a lone ".", which must
    // arrive doubled like one in the message.
    write_file(area.tpl + "/marble/footer.txt", "-- \nsent from the web\n.\n");
    // A plain setting is the text itself, "@" names a file among the templates, "~" runs a program
    // and from_template takes the text from the form. When a source is refused or times out, the
    // message still goes out with its own body only, and the log says why.
    struct row {
        std::string setting, form;
        std::vector<std::string> want;  // the last body lines
        std::string log;
    } rows[] = {
        {"Plain footer", "", {"m", "Plain footer"}, ""},
        {"@footer.txt", "", {"m", "-- ", "sent from the web", ".."}, ""},
        {"@..footer.txt", "", {"m"}, "body_add_file: .. not allowed in body_add @"},
        {"@/etc/hostname", "", {"m"}, "body_add_file: / not allowed in body_add @"},
        {"~/usr/bin/printf one\\ntwo\\n", "", {"m", "one", "two"}, ""},
        {"~/bin/sleep 30", "", {"m"}, "body_add_spawn: Timeout waiting for output from (/bin/sleep 30)"},
        {"from_template", "&body_add=" + enc("form footer"), {"m", "form footer"}, ""},
    };
    for (const row& r : rows) {
        script_server pop(pop_ok_script()), smtp(smtp_script(1));
        setup_user(pop.port(), smtp.port(), "body_add " + r.setting + "\n");
        // Emptied for each row, so a line found below was written by this run.
        write_file(area.path("fendra.log"), "");
        // Built here and not taken from post(), because the speed of the clock has to be changed.
        env_map env{{"REMOTE_ADDR", "10.1.2.3"},
                    {"LD_PRELOAD", FAKETIME_LIB},
                    // the clock runs twenty times faster: the time-out passes in half a second
                    {"FAKETIME", faketime_at(T0) + " x20"},
                    {"TZ", "UTC"},
                    {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
        cgi_result res = cgi_post(area, "cmd=dosend&utoken=" + enc(token()) + "&to=bob@x.example&subject=s&message=m" + r.form, env);
        EXPECT_NE(res.body.find("Message sent"), std::string::npos) << r.setting << res.out;
        std::vector<std::string> d = data_of(smtp.heard());
        ASSERT_GE(d.size(), r.want.size());
        // The last lines must match exactly, so a row that wants only "m" also proves that nothing
        // was added after it. The cast makes the count signed before it is taken from the
        // iterator.
        EXPECT_EQ(std::vector<std::string>(d.end() - (long)r.want.size(), d.end()), r.want) << r.setting;
        if (!r.log.empty()) {
            EXPECT_NE(log().find(r.log), std::string::npos) << r.setting << log().substr(log().size() > 3000 ? log().size() - 3000 : 0);
        }
    }
}

// stored - a stored message file of the inbox
void stored(const std::string& dir, int id, const std::string& text) { write_file(dir + "/0/m_" + std::to_string(id) + ".dat", text); }

TEST_F(SendCgi, ResendThreeWithTheSecondMissing)
{
    // Twice the length a mail line may have; resending has to pass a stored line on as it is and
    // not break it.
    std::string long_line(2000, 'z');
    // The script serves one message only and then holds. Message 1 goes out in full before the
    // missing one is noticed.
    std::vector<script_step> s = {say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"),
                                  hear(), say("250 ok\r\n"), hear(), say("354 go\r\n"), hear_data(),
                                  say("250 ok\r\n"), hear(), say("221 bye\r\n"), hold()};
    script_server pop(pop_ok_script()), smtp(s);
    setup_user(pop.port(), smtp.port());
    stored(dir, 1, "From: carl@y.example\nTo: ann@x.example\nSubject: Hello\nMessage-id: <old@y>\n"
                   "X-UIDL: 123\n\nfirst body\n.\n" + long_line + "\n");
    stored(dir, 3, "From: dora@y.example\nSubject: Third\n\nthird body\n");
    // The list ends with a comma, the form in which the forward page writes it. The subject in
    // brackets stands for the stored one, so message 1 goes out as "Fwd: Hello".
    cgi_result r = post("fwd_list=" + enc("1,2,3,") + "&to=bob@x.example&subject=" + enc("(Fwd: From message)") +
                            "&fld=0",
                        "doforward");
    EXPECT_NE(r.body.find("Cannot get message to forward"), std::string::npos) << r.out;
    // The run as a whole counts as failed although the first message was delivered.
    EXPECT_NE(r.body.find("Forwarding failed"), std::string::npos);
    std::vector<std::string> d = data_of(smtp.heard());
    EXPECT_TRUE(has(d, "Subject: Fwd: Hello")) << testing::PrintToString(smtp.heard());
    EXPECT_TRUE(has(d, "Resent-to: bob@x.example"));
    EXPECT_TRUE(has(d, "From: carl@y.example"));
    // Headers that belong to the old delivery or to the mailbox are dropped, while the author's
    // From line stays.
    EXPECT_FALSE(has(d, "Message-id: <old@y>"));
    EXPECT_FALSE(has(d, "X-UIDL: 123"));
    EXPECT_TRUE(has(d, ".."));
    EXPECT_TRUE(has(d, long_line));
    // The list ends at the first message that fails: number 3 exists but is never sent.
    for (const std::string& l : smtp.heard()) EXPECT_EQ(l.find("third body"), std::string::npos);
}

}  // namespace

namespace {

// resend_script - a server that takes one resent message
std::vector<script_step> resend_script(int rcpts)
{
    // The same exchange as in smtp_script, with the message always accepted.
    std::vector<script_step> s = {say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n")};
    for (int i = 0; i < rcpts; i++) s.insert(s.end(), {hear(), say("250 ok\r\n")});
    s.insert(s.end(), {hear(), say("354 go\r\n"), hear_data(), say("250 ok\r\n"), hear(), say("221 bye\r\n")});
    return s;
}

// Stored text has plain newlines. The Content-Type header is folded, so its boundary has to be
// found on the continuation line, and the preamble stands before the first part, where it belongs
// to none.
const std::string MULTIPART_STORED =
    "From: carl@y.example\nTo: ann@x.example\nCc: dora@y.example\nDate: Mon, 1 Jun 2026 10:00:00 +0000\n"
    "Subject: Hello\nMIME-Version: 1.0\nContent-Type: multipart/mixed;\n\tboundary=\"BND\"\n\n"
    "preamble\n--BND\nContent-Type: text/plain\n\nthe text\n--BND\nContent-Type: text/plain; name=\"a.txt\"\n\n"
    "attached\n--BND--\n";

TEST_F(SendCgi, ResendTable)
{
    // have lists lines that must be heard exactly and lack lines that must not. With the stored
    // author kept, the old To stays and the new receiver appears only as Resent-to; with v_myfrom
    // the user takes over as author and the old addresses go. A note becomes a new first part
    // under the stored boundary, and the old preamble is left out.
    struct row {
        const char* name;
        std::string fields;
        std::vector<std::string> have, lack;
    } rows[] = {
        {"the author stays", "subject=" + enc("(From message)"),
         {"From: carl@y.example", "To: ann@x.example", "Date: Mon, 1 Jun 2026 10:00:00 +0000", "Subject: Hello",
          "Resent-to: bob@x.example", "Resent-from: ann@x.example"},
         {"To: bob@x.example"}},
        {"the user as the author", "subject=Mine&v_myfrom=on",
         {"From: \"Ann Example\" <ann@x.example>", "To: bob@x.example", "Subject: Mine"},
         {"From: carl@y.example", "To: ann@x.example", "Cc: dora@y.example"}},
        {"a note before the stored parts", "subject=&fwd_note=" + enc("See below, caf\xe9."),
         {"This is a multi-part message in MIME format.", "--BND", "Content-Transfer-Encoding: quoted-printable",
          "See below, caf=E9.", "****** Forwarded Message is in next mime section *******", "the text",
          "attached", "Content-Type: multipart/mixed;"},
         {"preamble"}},
    };
    for (const row& r : rows) {
        script_server pop(pop_ok_script()), smtp(resend_script(1));
        setup_user(pop.port(), smtp.port());
        // The id must match the 4 in fwd_list, and fld=0 names the folder it is stored in.
        stored(dir, 4, MULTIPART_STORED);
        cgi_result res = post("fwd_list=4,&to=bob@x.example&fld=0&" + r.fields, "doforward");
        EXPECT_NE(res.body.find("Message sent"), std::string::npos) << r.name << res.out;
        std::vector<std::string> d = data_of(smtp.heard());
        for (const std::string& l : r.have) EXPECT_TRUE(has(d, l)) << r.name << ": " << l << testing::PrintToString(d);
        for (const std::string& l : r.lack) EXPECT_FALSE(has(d, l)) << r.name << ": " << l;
    }
}

TEST_F(SendCgi, ResentCopiesCountAgainstTheDailyLimit)
{
    script_server pop(pop_ok_script()),
        smtp({say("220 hi\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"),
              hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"), hear(), say("250 ok\r\n"), hold()});
    setup_user(pop.port(), smtp.port(), "max_sends 2\n", "sends 0\nsend_day " + std::to_string(yday_of(T0)) + "\n");
    stored(dir, 4, MULTIPART_STORED);
    cgi_result r = post("fwd_list=4,&to=" + enc("a@x.example,b@x.example,c@x.example") + "&cc=" +
                            enc("c1@x.example,c2@x.example") + "&fld=0",
                        "doforward");
    EXPECT_NE(r.body.find("send failed not allowed > 2 messages in 1 day"), std::string::npos) << r.out;
    EXPECT_NE(r.body.find("Forwarding failed"), std::string::npos);
}

// The loop mark stops the automatic resends only: the user's own forward
// of a message once resent to themselves goes out.
TEST_F(SendCgi, AForwardByHandOfAMessageThisUserResentBeforeGoesOut)
{
    script_server pop(pop_ok_script()), smtp(smtp_script(1));
    setup_user(pop.port(), smtp.port());
    // The mark carries this user's own id, and Resent-to shows the address the message once went
    // to.
    stored(dir, 4, "From: carl@y.example\nSubject: Loop\nX-Loop: ann@127.0.0.1\nResent-to: ann@x.example\n\nbody\n");
    cgi_result r = post("fwd_list=4,&to=bob@x.example&fld=0", "doforward");
    EXPECT_EQ(r.body.find("Forwarding loop"), std::string::npos) << r.out;
    EXPECT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    EXPECT_TRUE(has(smtp.heard(), "rcpt to:<bob@x.example>"));
    // the resent text ends where the stored one does
    EXPECT_EQ(data_of(smtp.heard()).back(), "body");
}

TEST_F(SendCgi, ForwardPageOfOneMessage)
{
    quiet_port pop, smtp;
    setup_user(pop.port, smtp.port);
    stored(dir, 4, MULTIPART_STORED);
    env_map env{{"REMOTE_ADDR", "10.1.2.3"}, {"LD_PRELOAD", FAKETIME_LIB}, {"FAKETIME", faketime_at(T0)},
                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    // Opening the page sends nothing. It turns the single item=4 into the list "4,", the form that
    // doforward takes.
    cgi_result r = cgi_get(area, "cmd=forward&fld=0&item=4&utoken=" + enc(token()), env);
    EXPECT_NE(r.body.find("name=\"fwd_list\" value=\"4,\""), std::string::npos) << r.out;
    EXPECT_NE(r.body.find("Forward 1 message(s): Hello"), std::string::npos) << r.out;
    EXPECT_NE(r.body.find("name=\"cmd\" value=\"doforward\""), std::string::npos);
}

TEST_F(SendCgi, ForwardPageWithoutAChoice)
{
    quiet_port pop, smtp;
    setup_user(pop.port, smtp.port);
    stored(dir, 4, MULTIPART_STORED);
    // The command is empty, so the button named forward selects the action. Message 4 exists but
    // isn't ticked, which must give a message and not an empty forward page.
    cgi_result r = post("forward=Forward&fld=0", "");
    EXPECT_NE(r.body.find("No items selected"), std::string::npos) << r.out;
}

}  // namespace

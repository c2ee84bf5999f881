// test_send_postfix.cpp - mail sent by the built program through the real
// Postfix, delivered into Dovecot's Maildir and fetched back by POP3: a
// text body that looks like the end of DATA, an HTML message with an
// attachment parsed as MIME by Python's email package (the attachment back
// byte for byte), AUTH LOGIN through Dovecot's SASL, and a stored message
// resent with a 2000-character line
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/framework.h"
#include "tests/support/cgi_run.h"
#include "tests/support/cookie_lines.h"
#include "tests/support/peer_accounts.h"

namespace {

// Each part opens with "--" plus this text, and the form ends with the same line plus another
// "--". It must not occur in a field or file, or the form would be split there.
const std::string BOUNDARY = "----e2eFormB0undary";

// SetUp gives each test a logged-in sender and an empty recipient mailbox. A test then posts
// through the session in tok and cookies and reads the result back from the recipient's mailbox,
// so its checks cover the form, the SMTP dialogue and the delivery together.
class SendPostfix : public ::testing::Test {
protected:
    cgi_area area;
    std::string sender, rcpt, tok, cookies;

    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT") || !std::getenv("SMTP_PORT"))
            GTEST_SKIP() << "no peers";
        // The mail servers outlive a single test, so the process id and a random number keep
        // account names apart between runs. A reused recipient could already hold mail and upset
        // the check for exactly one message.
        std::string tag = std::to_string(getpid()) + std::to_string(std::random_device{}() % 100000);
        sender = "sd" + tag;
        rcpt = "rc" + tag;
        add_account(sender, "send-pw");
        add_account(rcpt, "rcpt-pw");
        // The settings must be in place before the login, which needs the POP3 port.
        ini("");
        cgi_result r = cgi_post(area, "cmd=login&user=" + sender + "&pass=send-pw", {{"REMOTE_ADDR", "127.0.0.1"}});
        tok = set_cookie_value(r.header, "utok");
        // A fatal failure here leaves SetUp and the test body does not run, so later steps can
        // rely on a session and on the user directory.
        ASSERT_FALSE(tok.empty()) << r.out;
        // the token works only from the browser that logged in
        cookies = "utok=" + tok + "; utokc=" + set_cookie_value(r.header, "utokc");
        // the reply address the compose page's settings give
        std::ofstream(user_dir() + "/user.dat", std::ios::app)
            << "dflt_reply " << sender << "@x.example\nreal_name Sender Test\nhas_checksum 0\n";
    }
    // Builds the full settings with the extra lines last, so a test can call it again after the
    // login and its next request runs with them.
    void ini(const std::string& extra)
    {
        area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) + "\nsmtphost 127.0.0.1\nsmtp_port " +
                 std::getenv("SMTP_PORT") + "\ndomain x.example\nno_tcode true\nlog send\n" + extra);
    }
    // The program's directory for the sender: sd123 gives u_sd/sd123@127_0_0_1 below the work
    // area, with the dots of the host turned into underscores.
    std::string user_dir() { return area.work + "/u_" + sender.substr(0, 2) + "/" + sender + "@127_0_0_1"; }
    env_map env() { return {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_COOKIE", cookies}}; }
    // Posts cmd=dosend as a multipart form, with the fields and then the files in the order given.
    // The answer goes through cgi_follow with the same environment, so callers look for "Message
    // sent" in the page that comes back from there.
    cgi_result send_form(const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::vector<std::array<std::string, 4>>& files = {})
    {
        // An empty line ends the headers of a part. The CRLF after the value belongs to the next
        // delimiter, so a value or file that itself ends in CRLF keeps it.
        std::string b = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"cmd\"\r\n\r\ndosend\r\n";
        // The token goes in as it is, because multipart values are not percent-encoded; the
        // urlencoded post in the resend test has to escape it.
        b += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"utoken\"\r\n\r\n" + tok + "\r\n";
        for (const auto& [k, v] : fields)
            b += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        for (const auto& f : files)  // field, file name, type, bytes
            b += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + f[0] + "\"; filename=\"" + f[1] +
                 "\"\r\nContent-Type: " + f[2] + "\r\n\r\n" + f[3] + "\r\n";
        b += "--" + BOUNDARY + "--\r\n";
        env_map e = env();
        e["REQUEST_METHOD"] = "POST";
        e["CONTENT_TYPE"] = "multipart/form-data; boundary=" + BOUNDARY;
        // CGI gives the body's size in this variable, so it is set once the closing delimiter has
        // been added.
        e["CONTENT_LENGTH"] = std::to_string(b.size());
        return cgi_follow(area, cgi_run(area, e, b), e);
    }
    // Delivery goes on after Postfix has accepted the mail, hence the wait. A wrong count fails
    // the test without leaving the function, and with no mail the empty string makes the caller's
    // own checks fail too.
    std::string only_message()
    {
        std::vector<std::string> got = pop_wait_count(rcpt, "rcpt-pw", 1);
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? std::string() : got[0];
    }
    std::string rcpt_addr() { return rcpt + "@x.example"; }
};

// python_mime - what Python's email package reads in a message: one line
// per part, "type name sha256-of-payload"
std::string python_mime(const std::string& message, const std::string& dir)
{
    std::string in = dir + "/fetched.eml", out = dir + "/parts.txt";
    write_file(in, message);
    // The script sits in single quotes for the shell, so it can use double quotes alone. Multipart
    // containers print just their type; other parts print three words, with "-" for a missing
    // name. decode=True undoes the transfer encoding, so the digest is that of the original bytes.
    std::string cmd = "python3 -c '\n"
                      "import sys, email, email.policy, hashlib\n"
                      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=email.policy.default)\n"
                      "for p in m.walk():\n"
                      "    if p.is_multipart(): print(p.get_content_type()); continue\n"
                      "    b = p.get_payload(decode=True) or b\"\"\n"
                      "    print(p.get_content_type(), p.get_param(\"name\") or \"-\", hashlib.sha256(b).hexdigest())\n"
                      "' " + in + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(out);
}

// Gives the digest as 64 lowercase hex digits, the form Python's hexdigest prints, so both can be
// compared as text. The final substr drops the newline after them.
std::string sha256_of(const std::string& bytes, const std::string& dir)
{
    write_file(dir + "/bytes.bin", bytes);
    std::system(("sha256sum " + dir + "/bytes.bin | cut -c1-64 > " + dir + "/sum.txt").c_str());
    std::string s = read_file(dir + "/sum.txt");
    return s.substr(0, 64);
}

TEST_F(SendPostfix, TextThatLooksLikeTheEndOfDataArrivesWhole)
{
    // In SMTP a lone "." ends DATA, so a sender doubles a leading dot and the receiver removes
    // one: "..dots" travels as "...dots" and must come back with two dots.
    std::string body = "Hello,\r\n.\r\nMAIL FROM:<evil@x.example>\r\n..dots\r\nbare\rcr\r\nend";
    // The byte E9 alone is not valid UTF-8, which is why the subject is expected back labelled
    // ISO-8859-1. The recipient has a display name, so the address must be taken from the angle
    // brackets.
    cgi_result r = send_form({{"to", "Friend <" + rcpt_addr() + ">"}, {"subject", "Caf\xe9 talk"}, {"message", body}});
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    std::string m = only_message();
    EXPECT_NE(m.find("\r\nSubject: =?ISO-8859-1?B?"), std::string::npos) << m;
    size_t at = m.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    // The comparison runs to the end of the message: the bare CR has become a full line break and
    // the last line has gained one, while the other text is unchanged.
    EXPECT_EQ(m.substr(at + 4), "Hello,\r\n.\r\nMAIL FROM:<evil@x.example>\r\n..dots\r\nbare\r\ncr\r\nend\r\n") << m;
}

TEST_F(SendPostfix, HtmlWithAnAttachmentParsesAsMimeAndTheFileComesBackExact)
{
    std::string bin;
    std::mt19937 gen(7);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    for (int i = 0; i < 70000; i++) bin += (char)(gen() & 0xff);
    bin += "\r\n.\r\n";  // the end of DATA inside the file
    cgi_result r = send_form({{"to", rcpt_addr()},
                              {"subject", "With a file"},
                              {"message", "plain text \xe9"},
                              {"message_html", "<p>html <b>text</b> \xe9</p>"}},
                             {{"attach", "data.bin", "application/octet-stream", bin},
                              {"attach2", "notes.txt", "text/plain", "line one\nline two\n"}});
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    std::string parts = python_mime(only_message(), area.dir);
    EXPECT_NE(parts.find("multipart/mixed"), std::string::npos) << parts;
    EXPECT_NE(parts.find("multipart/alternative"), std::string::npos) << parts;
    // The digest covers the typed text plus a final newline. The E9 byte stays single because
    // decoding the payload does not convert the character set.
    EXPECT_NE(parts.find("text/plain - " + sha256_of("plain text \xe9\n", area.dir)), std::string::npos) << parts;
    EXPECT_NE(parts.find("text/html - "), std::string::npos) << parts;
    EXPECT_NE(parts.find("application/octet-stream data.bin " + sha256_of(bin, area.dir)), std::string::npos)
        << parts;
    // The digest is taken over bare LF line ends, so a text attachment must not come back with
    // CRLF.
    EXPECT_NE(parts.find("text/plain notes.txt " + sha256_of("line one\nline two\n", area.dir)), std::string::npos)
        << parts;
    // the upload files are gone
    for (auto& e : std::filesystem::recursive_directory_iterator(area.work))
        EXPECT_FALSE(e.path().filename().string().starts_with("at")) << e.path();
}

// Text typed on the (UTF-8) compose page arrives as typed: the subject,
// the text and a file name read back equal by Python's email package.
TEST_F(SendPostfix, TextInSeveralScriptsArrivesAsTyped)
{
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and \x9fe would be one value too large for a char.
    const std::string world = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x94 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80";
    cgi_result r = send_form({{"to", rcpt_addr()}, {"subject", world}, {"message", world + "\r\nsecond line"}},
                             {{"attach", world + ".txt", "text/plain", "world file\n"}});
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    write_file(area.dir + "/world.eml", only_message());
    // Joins subject, text and file name with "|". The file name is tested first because the
    // attachment is text/plain too and would otherwise count as message text.
    std::string cmd = "python3 -c '\n"
                      "import sys, email, email.policy\n"
                      "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"), policy=email.policy.default)\n"
                      "out = [m[\"subject\"]]\n"
                      "for p in m.walk():\n"
                      "    if p.get_filename(): out.append(p.get_filename())\n"
                      "    elif p.get_content_type() == \"text/plain\": out.append(p.get_content().rstrip())\n"
                      "open(sys.argv[2], \"w\", encoding=\"utf-8\").write(\"|\".join(out))\n"
                      "' " + area.dir + "/world.eml " + area.dir + "/world.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The typed CRLF is expected as a plain newline, and rstrip has removed the line end after the
    // text.
    EXPECT_EQ(read_file(area.dir + "/world.txt"), world + "|" + world + "\nsecond line|" + world + ".txt");
}

TEST_F(SendPostfix, AuthLoginThroughTheServersSasl)
{
    // Replaces the settings after SetUp's login, so the existing session sends with authentication
    // switched on.
    ini("smtp_auth true\ndebug true\n");
    cgi_result r = send_form({{"to", rcpt_addr()}, {"subject", "authenticated"}, {"message", "hi"}});
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    EXPECT_NE(only_message().find("Subject: authenticated"), std::string::npos);
    std::string log = read_file(area.path("fendra.log"));
    // The other tests send without smtp_auth, so "Message sent" alone would not show that
    // authentication took place; this log line does.
    EXPECT_NE(log.find("we're done authenticating"), std::string::npos) << r.out;
    EXPECT_EQ(log.find("send-pw"), std::string::npos);
}

TEST_F(SendPostfix, AStoredMessageIsResentWithItsLongLine)
{
    // The line is longer than the 998 characters the mail standard allows. The space at index 1000
    // is a natural place to wrap, and the check below wants the line back unbroken.
    std::string long_line(2000, 'q');
    long_line[1000] = ' ';
    std::string stored = "From: carl@y.example\nTo: " + sender + "@x.example\nSubject: Original\n"
                         "Message-id: <orig@y.example>\n\nfirst\n.\n" + long_line + "\nlast\n";
    std::filesystem::create_directories(user_dir() + "/0");
    // The message file is put in by hand, so an index left from the login would not list it.
    std::filesystem::remove(user_dir() + "/0/index.dat");
    write_file(user_dir() + "/0/m_7.dat", stored);
    // fwd_list names the 7 of m_7.dat. The subject sent here is a placeholder: the mail is
    // expected to arrive with "Fwd: " and the stored message's own subject.
    cgi_result r = cgi_post(area,
                            "cmd=doforward&utoken=" + url_escape(tok) + "&fld=0&fwd_list=7,&to=" + rcpt_addr() +
                                "&subject=" + url_escape("(Fwd: From message)"),
                            env());
    ASSERT_NE(r.body.find("Message sent"), std::string::npos) << r.out;
    std::string m = only_message();
    EXPECT_NE(m.find("\r\nSubject: Fwd: Original\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nResent-to: " + rcpt_addr() + "\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nfirst\r\n.\r\n" + long_line + "\r\nlast\r\n"), std::string::npos);
    EXPECT_EQ(m.find("<orig@y.example>"), std::string::npos);
}

// A new user whose default settings carry a Forward rule, and no reply
// address of their own yet: the first fetch forwards the matching message
// through Postfix with the user's own address as envelope sender (never
// "MAIL FROM:<>"), it arrives, and the original stays in the inbox.
TEST(ForwardRule, FromDefaultSettingsAtTheFirstFetchArrives)
{
    if (peers_dir().empty() || !std::getenv("POP_PORT") || !std::getenv("SMTP_PORT")) GTEST_SKIP() << "no peers";
    cgi_area area;
    std::string tag = std::to_string(getpid()) + std::to_string(std::random_device{}() % 100000);
    std::string user = "fr" + tag, rcpt = "fo" + tag;
    add_account(user, "fr-pw");
    add_account(rcpt, "fo-pw");
    area.ini("pophost 127.0.0.1\nport " + std::string(std::getenv("POP_PORT")) + "\nsmtphost 127.0.0.1\nsmtp_port " +
             std::getenv("SMTP_PORT") + "\ndomain x.example\nno_tcode true\nmcache_kbytes -1\n");
    // Must exist before the first login, which makes the user from it. The empty field after
    // Forward is where a Move rule names its folder; the address comes next.
    write_file(area.work + "/default.dat", "rule 0 Subject\tplease forward\tForward\t\t" + rcpt +
                                               "@x.example\t0\t\n");
    // the first login makes the user from the default settings (the
    // welcome page); the first fetch is the next login's
    cgi_result r = cgi_post(area, "cmd=login&user=" + user + "&pass=fr-pw", {{"REMOTE_ADDR", "127.0.0.1"}});
    ASSERT_EQ(r.status, 0) << r.out;
    // Dropped between the two logins, so the fetch asked for by checknew=true is the one that
    // meets it. Its subject contains the rule's text "please forward".
    maildir_drop(user, "From: carl@y.example\nTo: " + user + "@x.example\nSubject: please forward this\n"
                       "Message-ID: <fw" + tag + "@y.example>\n\nthe body\n");
    r = cgi_post(area, "cmd=login&user=" + user + "&pass=fr-pw&checknew=true", {{"REMOTE_ADDR", "127.0.0.1"}});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> got = pop_wait_count(rcpt, "fo-pw", 1);
    ASSERT_EQ(got.size(), 1u) << r.out;
    // The delivering side writes Return-Path from the envelope sender, so it shows which address
    // the program gave in MAIL FROM.
    EXPECT_NE(got[0].find("Return-Path: <" + user + "@x.example>"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("the body"), std::string::npos);
    // Folder 0 is the inbox; the subject in its index shows that forwarding left the original
    // there.
    std::string index = read_file(area.work + "/u_" + user.substr(0, 2) + "/" + user + "@127_0_0_1/0/index.dat");
    EXPECT_NE(index.find("please forward this"), std::string::npos) << index;
}

}  // namespace

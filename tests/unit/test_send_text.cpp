// test_send_text.cpp - the texts of outgoing mail: encoded words, dates,
// message ids, address tokens, quoted-printable, wrapping, and the DATA
// writer's line ends and dot-stuffing
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>

#include "framework/framework.h"
#include "framework/mail_addr.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailui/send.h"
#include "mailstore/folder_index.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

// Settings, form fields and user data are global, so each test begins with a fresh account state
// and what one test sets does not reach the next.
struct SendText : ::testing::Test {
    void SetUp() override { fresh_account_state(); }
};

// unfolded - a header value with its folds taken out
std::string unfolded(std::string v)
{
    // Each replacement turns CR LF and blank into one blank and shortens the text by two
    // characters, so the loop ends: "ab\r\n cd" becomes "ab cd".
    for (size_t p; (p = v.find("\r\n ")) != std::string::npos;) v.replace(p, 3, " ");
    return v;
}

TEST_F(SendText, EncodedWordsCoverWholeWordsAndDecodeBack)
{
    struct row {
        std::string in, must_have, must_not;
    } rows[] = {
        {"plain words stay", "plain words stay", "=?"},
        {"Ren\xe9 Dupont <r@x.example>", "=?ISO-8859-1?B?", "Ren=?"},
        {"\"Ren\xe9 Dupont\" <r@x.example>", " <r@x.example>", "\"=?"},
        {"caf\xe9@x.example", "caf\xe9@x.example", "=?"},  // an address stays as it is
        {"Gr\xfc\xdf Gott und so", "?= Gott und so", ""},
        {"M\xfcller M\xe4ier <m@x.example>", "?= <m@x.example>", "\xfc"},
    };
    // The rows fix where an encoded word begins and ends. "Ren\xe9" is encoded from its first
    // letter, hence no "Ren=?", and in "Gr\xfc\xdf Gott und so" the plain words follow unencoded
    // after the closing "?=".
    for (const row& r : rows) {
        std::string out = mime_header_encode(r.in);
        EXPECT_NE(out.find(r.must_have), std::string::npos) << r.in << " -> " << out;
        // An empty must_not means no such check. find would report an empty string at position 0
        // and fail the row.
        if (!r.must_not.empty()) {
            EXPECT_EQ(out.find(r.must_not), std::string::npos) << r.in << " -> " << out;
        }
        std::string back = hdr_decode(unfolded(out));
        std::string want = r.in;
        // A quoted name loses its quotes once it is encoded, so they are taken out of the expected
        // text too. The closing quote is sought from position 1, past the opening one, which is
        // still at 0.
        if (want[0] == '"' && out.find("=?") != std::string::npos) want.erase(want.find('"', 1), 1), want.erase(0, 1);
        EXPECT_EQ(back, want) << out;
    }
}

TEST_F(SendText, LongRunsAreSplitIntoShortWordsFoldedWithCrLfBlank)
{
    // The run has no blank to break at, and 300 bytes make 400 base64 characters, far more than
    // one line of 76 can hold. The encoder has to split inside the run.
    std::string in(300, '\xe9');
    std::string out = mime_header_encode(in);
    size_t start = 0;
    int lines = 0;
    // Walks the lines between CR LF pairs. The last one has no CR LF after it and ends the loop
    // through the break.
    while (start <= out.size()) {
        size_t end = out.find("\r\n", start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(line.size(), 76u) << line;
        lines++;
        if (end == std::string::npos) break;
        // A line after a fold must start with a blank, or a mail reader would take it for a new
        // header.
        EXPECT_EQ(out[end + 2], ' ');
        start = end + 2;
    }
    EXPECT_GT(lines, 3);
    for (size_t p = 0; (p = out.find("=?", p)) != std::string::npos; p++) {
        size_t e = out.find("?=", p + 2);
        e = out.find("?=", out.find("?B?", p) + 3);
        // e stands at the closing "?=", so e + 2 - p is the length of the whole word, marks
        // included.
        EXPECT_LE(e + 2 - p, ENCODED_WORD_MAX);
    }
    // the blanks between adjacent encoded words are not part of the text
    std::string back = hdr_decode(unfolded(out));
    // The input has no blanks, so those left in the decoded text can come only from the folds, and
    // removing them hides no difference.
    std::erase(back, ' ');
    EXPECT_EQ(back, in);
}

TEST_F(SendText, TheFormsCharsetNamesTheWords)
{
    form_put("content_type", "text/plain; charset=\"UTF-8\"");
    std::string word = "\xc3\xa9t\xc3\xa9";
    EXPECT_NE(mime_header_encode(word).find("=?UTF-8?B?"), std::string::npos);
    // A line break inside the charset would carry "X: y" into the header as a line of its own, so
    // the name is refused and ISO-8859-1 is used.
    form_put("content_type", "text/plain; charset=\"bad\r\nX: y\"");
    EXPECT_EQ(send_charset(), "ISO-8859-1");
}

TEST_F(SendText, DateZones)
{
    struct row {
        const char* tz;
        const char* zone;
    } rows[] = {{"UTC", " GMT"}, {"Asia/Kolkata", " +0530"}, {"America/New_York", " -0"}};
    const char* old = std::getenv("TZ");
    // Zone texts are matched with their leading blank. " -0" fits both -0500 and -0400, so the New
    // York row holds in winter and in summer.
    for (const row& r : rows) {
        setenv("TZ", r.tz, 1);
        // The C library takes over a changed TZ at tzset, so the call has to come before the date
        // is made.
        tzset();
        std::string d = make_date();
        EXPECT_NE(d.find(r.zone), std::string::npos) << r.tz << ": " << d;
    }
    if (old) setenv("TZ", old, 1);
    else unsetenv("TZ");
    tzset();
    // The timezone setting replaces the computed zone at the end of the date.
    ini_set(INI_TIMEZONE, "EST");
    EXPECT_TRUE(make_date().ends_with(" EST"));
    form_put("send_date", "Mon, 1 Jan 2024 00:00:00 +0000\r\nBcc: x@y");
    // The form may supply the date. A line break in it would add a Bcc header to the mail, so the
    // result must hold none.
    EXPECT_EQ(make_date().find('\n'), std::string::npos);
}

TEST_F(SendText, MessageIdsDiffer)
{
    ini_set(INI_DOMAIN, "x.example");
    // The two ids are made right after each other, mostly within one second, so the time alone
    // cannot make them differ.
    std::string a = make_message_id(), b = make_message_id();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("<") && a.ends_with("@x.example>")) << a;
}

TEST_F(SendText, AddressTokensRespectQuotesAndComments)
{
    // Of the four commas, one is inside quotes and one inside a comment. The other two separate,
    // which gives three tokens.
    std::string text = "\"Doe, John\" <j@x.example>, ann@y.example (Ann, Sales),bob";
    std::vector<std::string> got;
    size_t cur = 0;
    // cur carries the position from call to call, so it must start at 0 and be left alone between
    // calls. Tokens are not trimmed: the second keeps its leading blank.
    for (std::string t; addr_tok(text, ",", cur, t);) got.push_back(t);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "\"Doe, John\" <j@x.example>");
    EXPECT_EQ(got[1], " ann@y.example (Ann, Sales)");
    EXPECT_EQ(got[2], "bob");
    EXPECT_EQ(text_copy_unquoted("\"a@b\" <c@d>", 100), " <c@d>");
    // The size counts a terminator as in a C buffer, so 4 leaves room for "abc".
    EXPECT_EQ(text_copy_unquoted("abcdef", 4), "abc");
}

TEST_F(SendText, AddrExtractAndBracket)
{
    struct row {
        const char* in;
        const char* out;  // null: none
    } rows[] = {
        {"  Ann <ann@x.example>", "ann@x.example"},
        {"a <old@x> b <new@y.example>", "new@y.example"},
        {"ann@x.example (Ann)", "ann@x.example"},
        {"ann@x.example", "ann@x.example"},
        {"no address here", nullptr},
        {"", nullptr},
    };
    for (const row& r : rows) {
        auto got = addr_extract(r.in);
        if (!r.out) EXPECT_FALSE(got) << r.in;
        else EXPECT_EQ(got.value_or("-"), r.out) << r.in;
    }
    // Brackets are added once: an address that has them stays as it is, and an absent one gives an
    // empty text instead of "<>".
    EXPECT_EQ(addr_bracket(std::string_view("a@b")), "<a@b>");
    EXPECT_EQ(addr_bracket(std::string_view("<a@b>")), "<a@b>");
    EXPECT_EQ(addr_bracket(std::optional<std::string>()), "");
}

TEST_F(SendText, ValidToPatterns)
{
    EXPECT_TRUE(valid_to_ok("anyone@anywhere"));
    ini_set(INI_VALID_TO, "*@x.example,!boss@x.example");
    EXPECT_TRUE(valid_to_ok("ann@x.example"));
    EXPECT_FALSE(valid_to_ok("boss@x.example"));
    EXPECT_FALSE(valid_to_ok("ann@y.example"));
}

TEST_F(SendText, QuotedPrintableLinesStayWithin76AndDecodeBack)
{
    // Each byte becomes "=E9", three characters, so the text needs 1200. A line holds 25 of them,
    // 75 characters, plus the "=" that marks a soft break.
    std::string in(400, '\xe9');
    std::string out = qp_encode(in);
    std::string joined;
    size_t start = 0;
    for (;;) {
        size_t end = out.find("\r\n", start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(line.size(), QP_LINE_MAX);
        if (end == std::string::npos) {
            joined += line;
            break;
        }
        ASSERT_EQ(line.back(), '=');
        // The "=" before CR LF belongs to the break and not to the text. It is dropped so that the
        // joined lines decode as one.
        joined += line.substr(0, line.size() - 1);
        start = end + 2;
    }
    EXPECT_EQ(qp_decode_line(joined), in);
    EXPECT_EQ(qp_encode("a=b"), "a=3Db");
    // A blank at the end of a line may be lost on the way, so it is written as "=20".
    EXPECT_EQ(qp_encode("end "), "end=20");
    EXPECT_EQ(qp_encode("\x7f"), "=7F");
    EXPECT_TRUE(text_is_plain("tab\tesc\x1b del\x7f"));
    EXPECT_FALSE(text_is_plain("nul\x01"));
    EXPECT_FALSE(text_is_plain("\xe9"));
}

TEST_F(SendText, WrapBreaksAtBlanksPastTheWidth)
{
    ini_set(INI_SEND_WRAP, "10");
    struct row {
        std::string in, out;
    } rows[] = {
        {"aaaa bbbb cccc dddd eeee ffff", "aaaa bbbb cccc\ndddd eeee ffff"},
        {"short\r\nlines\r\n", "short\r\nlines\r\n"},  // a line end never doubles
        {"aaaaaaaaaaaa\r\nbb", "aaaaaaaaaaaa\r\nbb"},
        {"\x1b$B after escape never wrapped at all here", "\x1b$B after escape never wrapped at all here"},
    };
    // In the first row the blanks at columns 4 and 9 are below the width of 10, and the one at
    // column 14 becomes the line break. Counting then starts again. A word longer than the width
    // is not cut.
    for (const row& r : rows) {
        std::string t = r.in;
        send_wrap_text(t);
        EXPECT_EQ(t, r.out) << r.in;
    }
    // A width of -1 turns wrapping off.
    ini_set(INI_SEND_WRAP, "-1");
    std::string t = "aaaa bbbb cccc dddd eeee ffff";
    send_wrap_text(t);
    EXPECT_EQ(t, "aaaa bbbb cccc dddd eeee ffff");
}

// written - what the writer puts on the wire for pieces of text
std::string written(const std::vector<std::string>& pieces, bool end = true)
{
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    {
        // The inner block ends the writer's life before its descriptor is closed below.
        smtp_data out(sv[0]);
        for (const std::string& p : pieces) out.put(p);
        if (end) out.finish();
    }
    // With the writing end closed, read returns 0 after the last byte. Left open, the loop below
    // would wait for ever.
    close(sv[0]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
    close(sv[1]);
    return got;
}

TEST_F(SendText, DataWriterEndsLinesWithCrLfAndStuffsDots)
{
    struct row {
        std::vector<std::string> in;
        std::string out;
    } rows[] = {
        {{"a\r\n.\r\nb"}, "a\r\n..\r\nb\r\n.\r\n"},
        {{"bare\rcr\nlf\r\n"}, "bare\r\ncr\r\nlf\r\n.\r\n"},
        {{".first", "\r", "\n.second\n"}, "..first\r\n..second\r\n.\r\n"},
        {{"x\r\n.\r\nMAIL FROM:<a@b>\r\n"}, "x\r\n..\r\nMAIL FROM:<a@b>\r\n.\r\n"},
        {{""}, ".\r\n"},
    };
    // In the third row CR ends one piece and LF starts the next, yet they make one line end, so
    // the writer keeps its state between calls. A lone dot in the text is doubled and cannot end
    // the message early, so "MAIL FROM" after it stays text.
    for (const row& r : rows) EXPECT_EQ(written(r.in), r.out);
}

TEST_F(SendText, DataWriterStopsAfterAFailedWrite)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    // Writing to a socket whose other end is closed raises SIGPIPE, which would end the test
    // process. Ignored, it becomes an error from the write.
    signal(SIGPIPE, SIG_IGN);
    smtp_data out(sv[0]);
    out.put(std::string(1 << 20, 'x'));
    // The failure in put is remembered, and finish reports it.
    EXPECT_FALSE(out.finish());
    close(sv[0]);
}

// The mark a resend leaves stops a resend the system makes by itself (a
// rule, the forward to a parent): it never reaches the SMTP server.
TEST_F(SendText, TheLoopMarkStopsAnAutomaticResend)
{
    user_info.user_id = "ann@127.0.0.1";
    ini_set(INI_SMTPHOST, "127.0.0.1");
    ini_set(INI_SMTP_PORT, "1");  // nothing listens: a connection would fail otherwise
    msgbuf_free();
    msgbuf_add("From: carl@y.example\nSubject: Loop\nX-Loop: ann@127.0.0.1\n\nbody\n");
    std::string to = "bob@x.example", cc, bcc;
    EXPECT_EQ(r_forward(to, "", "ann@x.example", "ann@127.0.0.1", cc, bcc, nullptr), 0);
    // The return value 0 could also stand for a failed connection, so the error text has to show
    // that the loop mark was the reason.
    EXPECT_NE(error_text_get().find("Forwarding loop"), std::string::npos) << error_text_get();
}

// A disk that fills while the copy is written leaves no index line naming
// an empty or cut file.
TEST_F(SendText, TheSentCopysLineFollowsItsWholeFile)
{
    cgi_area area;
    ini_set(INI_WORKAREA, area.work);
    user_info.user_id = "ann@pop1";
    user_info.copyself = 1;
    // copies_num is the number of the folder that takes the copies. It has to match both the entry
    // in folders and the directory named "2".
    user_info.copies_num = 2;
    user_info.folders[2] = "Copies to self";
    std::string folder = user_file_path("2");
    std::filesystem::create_directories(folder);
    std::string path = user_file_path("self.tmp");
    // The message of about 200000 bytes is written before the limit is lowered. Under the limit of
    // 65536 this file could not be made.
    write_file(path, "From: ann@x.example\nSubject: Big\nMessage-id: <big@x>\n\n" + std::string(200000, 'b') + "\n");
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 65536;  // the index line fits, the message does not
    // As SIGXFSZ is ignored, reaching the limit shows up as a failed write inside sent_copy_file
    // and does not end the process.
    auto was = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int kept = sent_copy_file(path, 4, false);
    // Restored before the checks, since the limit holds for the whole process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_EQ(kept, 0);
    ASSERT_TRUE(file_exists(folder + "/index.dat"));  // the folder was there to take it
    std::string index = file_exists(folder + "/index.dat") ? read_file(folder + "/index.dat") : "";
    EXPECT_EQ(index.find("Big"), std::string::npos) << index;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(e.path().filename().string().starts_with("m_")) << e.path();
}

}  // namespace

// test_output.cpp - page text, user errors, the log, the language file
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/http_header.h"
#include "framework/lib/stats.h"
#include "framework/mail_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {
// Checks what the program writes to the page, the log, the page copy and the statistics file, and
// the language and header helpers around them. Settings, request state, header state and language
// table are shared by the whole process, so each test starts by resetting them and gets its own
// temporary directory. Debug lines are held back until settings_read() ends the startup phase;
// from then on the debug switch decides whether new ones are kept. page() collects what a call
// prints, and like() checks text that contains the current time.
struct output : ::testing::Test {
    std::string dir, log;
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/fendra-out-XXXXXX";
        dir = mkdtemp(tmpl);
        ini_reset();
        request_state_reset();
        output_reset();
        lang_reset();
        http_header_reset();
        tpl_vars_reset();
        log = dir + "/fendra.log";
        // Set after request_state_reset(); tests that reset the request state again halfway
        // through also set the path again.
        request_state.log_path = log;
        ini_set(INI_WORKAREA, dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // settings_read - what reading the settings does to the log
    void settings_read(bool debug)
    {
        log_startup_end();
        debug_set(debug);
    }
    // Runs f and returns what it printed to stdout. gtest allows only one stdout capture at a
    // time, so f must not call page() itself.
    std::string page(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};
// like - whether a text has the shape of a pattern: 'A' an upper-case
// letter, 'a' a lower-case one, '9' a digit, '_' a blank or digit, '*' the
// rest of the text; any other character stands for itself
bool like(std::string_view text, std::string_view pattern)
{
    // Each pattern character uses up one character of the text. "Aaa99" matches "Dec05": D is
    // upper case, e and c are lower case, 0 and 5 are digits, and i ends at 5, the length of the
    // text. '*' succeeds at once, even with nothing left to match.
    size_t i = 0;
    for (char p : pattern) {
        if (p == '*') return true;
        if (i >= text.size()) return false;
        // The cast keeps bytes above 127 from reaching the ctype functions as negative values, for
        // which their behaviour is undefined.
        unsigned char c = (unsigned char)text[i++];
        bool ok = p == 'A' ? std::isupper(c) : p == 'a' ? std::islower(c) : p == '9' ? std::isdigit(c)
                : p == '_' ? (c == ' ' || std::isdigit(c)) : c == (unsigned char)p;
        if (!ok) return false;
    }
    // Text left over after the pattern is a mismatch, so a pattern without '*' fixes the length
    // too.
    return i == text.size();
}
}  // namespace

// A line starts with month, day and time, then a number, and the message follows ": ". The second
// message brings its own newline and must not produce an empty line, which the count of 2 proves.
TEST_F(output, log_line_format_and_the_debug_rule)
{
    settings_read(true);
    emsg_debug("one %d", 1);
    emsg_debug("two\n");
    settings_read(false);
    emsg_debug("dropped");
    std::string text = read_file(log);
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(like(line, "Aaa _9 99:99:99 9*")) << line;
        EXPECT_NE(line.find(": "), std::string::npos);
        n++;
    }
    EXPECT_EQ(n, 2);
    EXPECT_NE(text.find(": one 1\n"), std::string::npos);
    EXPECT_NE(text.find(": two\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Lines logged during startup create no file. Ending startup with debug off keeps them waiting but
// drops new debug lines; the next real error then writes the held lines first, in their order, and
// itself last.
TEST_F(output, startup_buffer_waits_for_the_next_written_line)
{
    emsg_debug("early one");
    emsg_debug("early two");
    EXPECT_FALSE(file_exists(log));
    settings_read(false);
    emsg_debug("late, dropped");
    EXPECT_FALSE(file_exists(log));
    page([] { emsg("boom"); });
    std::string text = read_file(log);
    size_t a = text.find("early one"), b = text.find("early two"), c = text.find("boom");
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(text.find("late"), std::string::npos);
}

TEST_F(output, startup_buffer_keeps_at_most_its_size)
{
    std::string big(3000, 'b');
    for (int i = 0; i < 5; i++) emsg_debug("%d %s", i, big.c_str());
    // Three lines fill it past 9000 bytes; the fourth flushes them and itself.
    EXPECT_TRUE(file_exists(log));
    // With debug on the next line is written, so anything still held from the five big lines must
    // be in the file by the time it is read.
    settings_read(true);
    emsg_debug("after");
    std::string text = read_file(log);
    for (int i = 0; i < 5; i++) EXPECT_NE(text.find(": " + std::to_string(i) + " b"), std::string::npos) << i;
}

// Deferred errors print nothing; they gather in one text, escaped, with "<br>" after each. The
// limit applies to the whole text: 600 characters plus the break come out as exactly
// ERROR_TEXT_MAX.
TEST_F(output, deferred_errors_collect_and_cut)
{
    settings_read(false);
    f_error("first %s", "a<b");
    f_error("second");
    EXPECT_EQ(error_text_get(), "first a&lt;b<br>second<br>");
    error_var_set();
    EXPECT_EQ(var_get("error"), error_text_get());
    error_text_clear();
    f_error("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(error_text_get().size(), ERROR_TEXT_MAX);
}

// An immediate error goes to the page escaped and to the log unescaped. The content type header
// comes before the first one only, unless query mode leaves it out.
TEST_F(output, immediate_errors_in_html_wml_and_query_mode)
{
    settings_read(false);
    std::string html = page([] { emsg("bad %s", "<tag>"); });
    EXPECT_EQ(html, "Content-type: text/html\n\n<br> Error: bad &lt;tag&gt; <br>");
    EXPECT_NE(read_file(log).find(": bad <tag>\n"), std::string::npos);  // the log shows it as given
    EXPECT_EQ(page([] { emsg("%s", "NET: -ERR <script>"); }), "<br> Error: NET: -ERR &lt;script&gt; <br>");
    EXPECT_EQ(page([] { emsg("again"); }), "<br> Error: again <br>");     // header only once

    request_state_reset();
    request_state.log_path = log;
    // Stands for the start of a new request; without it the missing header below could simply mean
    // that it had been printed before.
    http_header_reset();
    request_state.query_mode = true;
    request_state.br = "";
    EXPECT_EQ(page([] { emsg("q"); }), " Error: q ");

    // No http_header_reset() is needed this time: the query mode error printed no header, so the
    // WML one can still go out.
    request_state_reset();
    request_state.log_path = log;
    request_state.wml_mode = true;
    request_state.br = "<br/>";
    std::string wml = page([] { emsg_do(0, "w&"); });
    EXPECT_NE(wml.find("Content-type: text/vnd.wap.wml\nCache-control: no-cache\n"), std::string::npos);
    EXPECT_NE(wml.find("<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "),
              std::string::npos);
    EXPECT_TRUE(wml.ends_with("<wml><p>Error: w&amp; </p></wml>\n")) << wml;
}

TEST_F(output, pages_of_any_size_arrive_whole_and_are_copied)
{
    settings_read(false);
    // Query mode leaves out the header, so the captured output can be compared with the body
    // alone.
    request_state.query_mode = true;
    ini_set(INI_OUTLOG, "true");
    std::string big(20000, 'p');
    std::string out = page([&] { gprintf("%s\n", big.c_str()); gputs("tail"); });
    EXPECT_EQ(out, big + "\ntail");
    // The 5 is the newline after the big text plus the four letters of "tail", 20005 bytes in all.
    EXPECT_EQ(page_bytes_written(), (long)big.size() + 5);
    EXPECT_EQ(read_file(dir + "/out.log"), big + "\ntail");
    struct stat st;
    ASSERT_EQ(stat((dir + "/out.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file holds pairs of lines, original then translation, and an empty line where an original is
// due ends the table. A translation is passed over when it is empty or its conversions differ, and
// lang_get() then returns the original. Written-out \n and \r become real control characters on
// both sides.
TEST_F(output, language_file)
{
    settings_read(false);
    std::string path = dir + "/lang.txt";
    write_file(path,
               "# comment\nHello\nHallo\n"
               "Count %d of %s\nZahl %d von %s\n"
               "Bad %s\nSchlecht %d\n"
               "Two\\nlines\nZwei\\nZeilen\\r\n"
               "Empty\n\n"
               "\nAfter the end\nNach dem Ende\n");
    ASSERT_EQ(lang_read(path), 1);
    EXPECT_STREQ(lang_get("Hello"), "Hallo");
    EXPECT_STREQ(lang_get("Count %d of %s"), "Zahl %d von %s");
    EXPECT_STREQ(lang_get("Bad %s"), "Bad %s");  // other conversions: never used
    EXPECT_STREQ(lang_get("Two\nlines"), "Zwei\nZeilen\r");
    EXPECT_STREQ(lang_get("Empty"), "Empty");
    EXPECT_STREQ(lang_get("After the end"), "After the end");
    EXPECT_STREQ(lang_get("Unknown"), "Unknown");
    EXPECT_STREQ(lang_find(""), "");
    EXPECT_EQ(lang_read(path), 1);  // once per path

    // The path was already read, so without this reset the new content would not be looked at.
    lang_reset();
    write_file(path, "\nHello\nHallo\n");
    // The table ends at its first line, yet the read counts as a success: a file without usable
    // pairs is not an error.
    EXPECT_EQ(lang_read(path), 1);
    EXPECT_STREQ(lang_get("Hello"), "Hello");

    lang_reset();
    EXPECT_EQ(lang_read(""), 0);
    EXPECT_STREQ(lang_get("Hello"), "Hello");

    lang_reset();
    std::string shown = page([&] { EXPECT_EQ(lang_read(dir + "/missing"), 0); });
    // the page names the file from the server's own directory on, never the path
    EXPECT_NE(shown.find("Could not open language file missing"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(dir), std::string::npos) << shown;
    EXPECT_STREQ(lang_get("Hello"), "Hello");
}

// Only what decides the argument type counts. Width and flags may differ, so "%5d" goes with
// "%-3d", but "%d" and "%ld" do not match, and "%%" is ignored because it takes no argument.
TEST_F(output, conversions_compared)
{
    EXPECT_TRUE(lang_conversions_match("a %s b %5d %%", "%s x %-3d"));
    EXPECT_FALSE(lang_conversions_match("%s", "%s %s"));
    EXPECT_FALSE(lang_conversions_match("%d", "%ld"));
    EXPECT_FALSE(lang_conversions_match("%s", "%n"));
    EXPECT_TRUE(lang_conversions_match("100%% sure", "ganz sicher"));
}

TEST_F(output, escaped_formatting_keeps_every_conversion)
{
    // Wraps text_vformat(), which needs a va_list, so the cases can pass plain arguments; the
    // final true turns escaping on.
    auto f = [](const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        std::string s = text_vformat(fmt, ap, true);
        va_end(ap);
        return s;
    };
    EXPECT_EQ(f("%s|%5s|%-4s|%.2s|%d|%ld|%zu|%x|%c|%%|%5.1f", "<&>", "ab", "c", "xyz", -3, 4L, (size_t)5, 255,
                'q', 2.25),
              "&lt;&amp;&gt;|   ab|c   |xy|-3|4|5|ff|q|%|  2.2");
    // Width and precision can come from the arguments: 7 in width 4 gives "   7", and two
    // characters of "abc" give "ab". If the '*' did not use up its argument, every later one would
    // shift.
    EXPECT_EQ(f("%*d|%.*s", 4, 7, 2, "abc"), "   7|ab");
    EXPECT_EQ(f("a%sb%s", "<br>", "<br/>"), "a<br>b<br/>");  // line breaks stay markup
}

// The three steps build on each other: HTML is the default, WML mode replaces it, and the
// configured type wins even while WML mode is still on.
TEST_F(output, content_type)
{
    EXPECT_EQ(content_type_get(), "text/html");
    request_state.wml_mode = true;
    EXPECT_EQ(content_type_get(), "text/vnd.wap.wml\nCache-control: no-cache");
    ini_set(INI_CONTENT_TYPE, "text/plain");
    EXPECT_EQ(content_type_get(), "text/plain");
}

// hdr_match() compares names without regard to case and remembers the string it filled, so
// hdr_cont_append() can add a folded line to it. That string must therefore outlive the matching
// until hdr_cont_reset(). hdr_get_dup() leaves no such target, and it reports an empty value as 0
// where hdr_match() gives 1.
TEST_F(output, header_line_helpers)
{
    std::string subject, to;
    EXPECT_EQ(hdr_match("subject:", subject, "Subject: Hello"), 1);
    EXPECT_EQ(subject, "Hello");
    EXPECT_EQ(hdr_cont_append(" world"), 1);
    EXPECT_EQ(subject, "Hello world");
    EXPECT_EQ(hdr_match("to:", to, "From: x"), 0);
    EXPECT_EQ(hdr_match("to:", to, "TO:"), 1);
    EXPECT_EQ(to, "");
    hdr_cont_reset();
    EXPECT_EQ(hdr_cont_append("x"), 0);
    std::string held;
    EXPECT_EQ(hdr_get_dup("cc:", held, "Cc: a@b"), 1);
    EXPECT_EQ(held, "a@b");
    EXPECT_EQ(hdr_cont_append("y"), 0);
    EXPECT_EQ(hdr_get_dup("cc:", held, "Cc: "), 0);
    // 500 plus 11 characters make 511, which is still accepted; one more is refused and leaves the
    // string as it was.
    std::string h(500, 'h');
    EXPECT_EQ(append_dup(h, std::string(11, 'i')), 1);
    EXPECT_EQ(append_dup(h, "j"), 0);
    EXPECT_EQ(h.size(), 511u);
    EXPECT_EQ(base64_decode_str("aGVsbG8gd29ybGQ="), "hello world");
    // A character outside the alphabet voids the whole input; no partly decoded text is returned.
    EXPECT_EQ(base64_decode_str("aGk*garbage"), "");
    // 4000 characters would decode to 3000 bytes, so the result is cut at the limit.
    EXPECT_EQ(base64_decode_str(std::string(4000, 'A')).size(), BASE64_STR_MAX);
}

TEST_F(output, daily_statistics_file)
{
    settings_read(false);
    log_stats("bob", "10.0.0.1", 1, 2, "");  // no stats_path: nothing
    ini_set(INI_STATS_PATH, dir);
    // The line break in the last field must become a blank, or one record would spread over two
    // lines of the file.
    log_stats("bob", "10.0.0.1", 3, 4, "x\ny");
    std::string name = stats_file_name((long)std::time(nullptr));
    EXPECT_TRUE(like(name, "pelmoAaa99.stats")) << name;
    std::string text = read_file(dir + "/" + name);
    EXPECT_TRUE(text.ends_with(" bob 10.0.0.1 3 4 x y\n") && std::isdigit((unsigned char)text[0])) << text;
    // Noon UTC falls on the same date from UTC-12 to just short of UTC+12, so in those zones the
    // expected name does not depend on the machine.
    EXPECT_EQ(stats_file_name(1733400000), "pelmoDec05.stats");  // 2024-12-05 12:00 UTC

    // With a directory that does not exist the failure is shown on the page, but only with the
    // last part of the path.
    ini_set(INI_STATS_PATH, dir + "/none");
    std::string shown = page([] { log_stats("a", "b", 0, 0, ""); });
    EXPECT_NE(shown.find("log_stats: Open failed for stats file none/"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(dir), std::string::npos) << shown;
}

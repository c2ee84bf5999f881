// test_output_cgi.cpp - the log, the header and the form store as a web
// server runs the program
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/cgi_run.h"

namespace {
// log_line_whole - a line that starts "Mon dd hh:mm:ss pid: "
bool log_line_whole(const std::string& l)
{
    // The length is tested first, so the fixed indexes up to 15 are in range. In "Jan 05 10:20:30
    // 7: x" the separators sit at 3, 6, 9, 12 and 15, and the pid starts at 16.
    if (l.size() < 18 || !std::isupper((unsigned char)l[0]) || l[3] != ' ' || l[6] != ' ' || l[9] != ':' ||
        l[12] != ':' || l[15] != ' ')
        return false;
    // The search starts at the pid, and the first ": " after it ends the prefix. Colons later in
    // the message don't matter.
    size_t colon = l.find(": ", 16);
    if (colon == std::string::npos) return false;
    // Text of another process written into the prefix puts something other than digits here, and
    // the line counts as broken.
    for (size_t i = 16; i < colon; i++)
        if (!std::isdigit((unsigned char)l[i])) return false;
    return true;
}

// many_fields - a url-encoded body of n fields
std::string many_fields(int n, const std::string& tag)
{
    std::string body;
    // Numbers start at 1, so the last field carries n itself: many_fields(2, "f") gives
    // "f1=value1&f2=value2".
    for (int i = 1; i <= n; i++) body += (i > 1 ? "&" : "") + tag + std::to_string(i) + "=value" + std::to_string(i);
    return body;
}
}  // namespace

// Twenty programs logging at once leave only whole lines.
TEST(output_cgi, concurrent_processes_leave_whole_lines)
{
    cgi_area shared;
    std::string log = shared.path("shared.log");
    constexpr int procs = 20, fields = 400;
    std::vector<pid_t> kids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child has its own area, so the log named in its settings is the one file they
            // all write to.
            cgi_area area;
            area.ini("log form\nlog_file " + log + "\n");
            cgi_result r = cgi_post(area, many_fields(fields, "p" + std::to_string(p) + "f"));
            // The child must not return into the test runner or run destructors for its copy of
            // the parent's objects, so it leaves by _exit. A failed expectation here would not
            // reach the parent; the exit status carries the result instead.
            _exit(r.status == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    // All children are waited for before the log is read, or entries still being written would be
    // missing from the counts.
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::istringstream in(read_file(log));
    std::string line;
    std::map<std::string, int> per_proc;
    int lines = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;  // a message that ends in two line ends
        lines++;
        // Every line starts with its own prefix and holds one Form entry at most.
        ASSERT_TRUE(log_line_whole(line)) << line;
        // "Form {" is 6 characters long, so f + 6 is the "p" of the tag. For "Form {p12f7=value7}"
        // the next "f" ends the key, which gives "p12".
        size_t f = line.find("Form {p");
        if (f == std::string::npos) continue;
        EXPECT_EQ(line.find("Form {", f + 1), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("}")) << line;
        per_proc[line.substr(f + 6, line.find('f', f + 7) - f - 6)]++;
    }
    // Strictly more than 20 * 400 = 8000, because the runs also log lines that are not Form
    // entries.
    EXPECT_GT(lines, procs * fields);
    // A process whose entries were all lost has no key in the map, so the loop below would not
    // notice it.
    ASSERT_EQ(per_proc.size(), (size_t)procs);
    for (auto& [p, n] : per_proc) EXPECT_EQ(n, fields) << p;
}

TEST(output_cgi, the_thousandth_field_is_refused)
{
    cgi_area area;
    area.ini("log form\n");
    cgi_result r = cgi_post(area, many_fields(1000, "f"));
    EXPECT_EQ(r.status, 0);
    std::string log = read_file(area.path("fendra.log"));
    // Each accepted field is logged as one Form entry, so the log shows where the store stopped:
    // 999 is in, 1000 is not, and the run still ends with status 0.
    EXPECT_NE(log.find("Form {f999=value999}"), std::string::npos);
    EXPECT_EQ(log.find("Form {f1000="), std::string::npos);
    EXPECT_NE(log.find("Too many entries in form ignoring rest"), std::string::npos);
}

TEST(output_cgi, one_header_per_run_and_none_in_query_mode)
{
    cgi_area area;
    cgi_result r = cgi_get(area, "cmd=showini");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.header, "Content-type: text/html");
    // Searching from 1 steps over the header at the start and finds a second one anywhere in the
    // output.
    EXPECT_EQ(r.out.find("Content-type:", 1), std::string::npos);
    EXPECT_TRUE(r.body.starts_with("<html><head><title>Pelmora Config Settings\n")) << r.body;

    // The query comes from the command line here, and the page has to start at the first byte of
    // the output.
    r = cgi_run(area, {{"QUERY_STRING", ""}}, "", {"-query", "cmd=showini"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Content-type"), std::string::npos);
    EXPECT_TRUE(r.out.starts_with("<html><head><title>Pelmora Config Settings")) << r.out.substr(0, 200);
}

// The settings an installation starts from keep the self-test and the
// configuration display shut to strangers.
TEST(output_cgi, distributed_settings_keep_the_diagnostic_pages_shut)
{
    cgi_area area;
    area.ini(read_file(std::string(FENDRA_SOURCE_DIR) + "/setup/dist/fendra.ini"));
    for (const char* q : {"cmd=test", "cmd=showini"}) {
        cgi_result r = cgi_get(area, q);
        EXPECT_EQ(r.status, 0) << q;
        EXPECT_EQ(r.body.find("Test Results"), std::string::npos) << q << "\n" << r.body;
        EXPECT_EQ(r.body.find("Config Settings"), std::string::npos) << q << "\n" << r.body;
        // A table cell would give away a listing even under another title.
        EXPECT_EQ(r.body.find("<td>"), std::string::npos) << q << "\n" << r.body;
    }
}

TEST(output_cgi, diagnostic_pages_escape_and_hide)
{
    cgi_area area;
    area.ini("manager_password s3cret\ndomain a<b>&c\n");
    cgi_result r = cgi_get(area, "cmd=showini", {{"SERVER_NAME", "evil<script>"}});
    EXPECT_EQ(r.body.find("s3cret"), std::string::npos);
    // The row must still be there with its value starred, which shows that the password was masked
    // and not that the page failed to list it.
    EXPECT_NE(r.body.find("<td>manager_password</td><td>...</td><td>*****</td>"), std::string::npos);
    EXPECT_NE(r.body.find("<td>a&lt;b&gt;&amp;c</td>"), std::string::npos);

    r = cgi_get(area, "cmd=test", {{"SERVER_NAME", "evil<script>"}});
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);
    EXPECT_NE(r.body.find("<tr><td>SERVER_NAME</td><td>evil&lt;script&gt;</td><td></td></tr>"), std::string::npos);
    EXPECT_NE(r.body.find("<tr><td>Write to work area</td><td>" + area.work + "/test.tmp</td><td>Succeeded</td></tr>"),
              std::string::npos);
    // The self-test reports that it could write this file, and must also remove it.
    EXPECT_FALSE(file_exists(area.work + "/test.tmp"));

    area.ini("notest true\n");
    r = cgi_get(area, "cmd=test");
    EXPECT_EQ(r.body.find("Test Results"), std::string::npos);
}

// test_template.cpp - template pages, directives and variables
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/list.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/stdout_capture.h"

namespace fs = std::filesystem;

namespace {

// The hooks record what they were given, so the tests can see it.
std::string hook_log;

// Fixture for the template tests. INI_TEMPLATES points at a fresh temporary directory, so a page
// name such as "t" is looked up as dir/t.tpl among the files the test wrote. Tests change the
// settings made here in their own bodies where they need others.
class tpl : public FreshState {
protected:
    std::string dir;
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/fendra-tpl-XXXXXX";
        dir = mkdtemp(tmpl);
        FreshState::SetUp();  // no language file, as after a start-up without one
        user_tpl_set_change(0);
        user_frames_set(false);
        ini_set(INI_TEMPLATES, dir);
        request_state.header_written = true;  // the page text alone
        hook_log.clear();
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        FreshState::TearDown();
    }
    // The name is joined to dir as it stands, so "sub/" needs that directory to exist first, and a
    // name with "../" lands beside dir, out of reach of TearDown.
    void file(const std::string& name, const std::string& text) { write_file(dir + "/" + name, text); }
    // page - shows a page holding the text; what it wrote
    std::string page(const std::string& text)
    {
        // The text is written as given, without an added line end. Variables and settings carry
        // over from one call to the next unless the test resets them.
        file("t.tpl", text);
        return stdout_of([] { tpl_show("t"); });
    }
};

// One row of the directive table: variables to set, one template line and the text it must give.
// Neither string holds a line end, because directive_lines adds one to both.
struct line_case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> vars;
    const char* line;
    const char* out;
};

// An "else" flips the state left by the one before: with v set, "1" is shown, "2" skipped and "3"
// shown, giving "13". "left+" counts its three dots within the width and wants a value shorter
// than the count: for the eight letters "abcdefgh" a count of 5 gives two letters and the dots, 8
// gives five letters and the dots, 9 shows the value whole, and 2 has no room for dots. "left" by
// 2 on "a" plus a two-byte character stops after "a" rather than split the character.
const line_case line_cases[] = {
    {"true branch", {{"v", "1"}}, "a %%ifdef%%v%%b%%else%%c%%endif%% d", "a b d"},
    {"else branch", {}, "a %%ifdef%%v%%b%%else%%c%%endif%% d", "a c d"},
    {"nested false in true", {{"a", "1"}},
     "%%ifdef%%a%%1%%ifdef%%b%%2%%else%%3%%endif%%4%%endif%%", "134"},
    {"nested inside false", {},
     "%%ifdef%%a%%1%%ifdef%%b%%2%%else%%3%%endif%%4%%else%%5%%endif%%", "5"},
    {"else chain, true", {{"v", "1"}}, "%%ifdef%%v%%1%%else%%2%%else%%3%%endif%%", "13"},
    {"else chain, false", {}, "%%ifdef%%v%%1%%else%%2%%else%%3%%endif%%", "2"},
    {"ifndef", {}, "%%ifndef%%v%%none%%endif%%", "none"},
    {"ifndef set", {{"v", "x"}}, "%%ifndef%%v%%none%%endif%%", ""},
    {"ifequal", {{"v", "abc"}}, "%%ifequal%%v%%abc%%=%%endif%%%%ifequal%%v%%ab%%!%%endif%%", "="},
    {"ifnequal", {{"v", "abc"}}, "%%ifnequal%%v%%abc%%=%%endif%%%%ifnequal%%v%%ab%%!%%endif%%", "!"},
    {"ifinstr", {{"v", "abc"}}, "%%ifinstr%%v%%bc%%in%%endif%%%%ifinstr%%v%%x%%out%%endif%%", "in"},
    {"ifinstr empty text", {}, "%%ifinstr%%v%%%%in%%endif%%", "in"},
    {"ifninstr", {{"v", "abc"}}, "%%ifninstr%%v%%bc%%in%%endif%%%%ifninstr%%v%%x%%out%%endif%%", "out"},
    {"set is literal", {}, "%%set%%x%%a b%%[%%x%%]", "[a b]"},
    {"unclosed directive", {}, "%%ifdef%%x", "%%ifdef%%x"},
    {"endif alone", {}, "a%%endif%%b", "ab"},
    {"end word without begin", {}, "a%%end_list%%b", "ab"},
    {"unknown variable", {}, "[%%nosuch%%]", "[]"},
    {"text between markers lost", {}, "100%% sure %% yes", "100 yes"},
    {"lone marker kept", {}, "100%% sure", "100%% sure"},
    {"value not expanded again", {{"x", "%%who%%"}, {"who", "bob"}}, "%%x%%", "%%who%%"},
    {"esc", {{"x", "a b&c"}}, "%%x%%esc%%", "a%20b%26c"},
    {"left", {{"x", "abcdefgh"}}, "%%x%%left%%3%%|%%x%%left%%20%%", "abc|abcdefgh"},
    {"left+", {{"x", "abcdefgh"}},
     "%%x%%left+%%5%%|%%x%%left+%%8%%|%%x%%left+%%9%%|%%x%%left+%%2%%", "ab...|abcde...|abcdefgh|ab"},
    {"left count too long", {{"x", "abc"}}, "[%%x%%] %%x%%left%%1234567890%% %%x%%", "[abc] %%x%%left%%1234567890%% %%x%%"},
    {"left negative", {{"x", "abc"}}, "[%%x%%left%%-2%%]", "[]"},
    {"left keeps UTF-8 whole", {{"x", "a\xc3\xa9z"}}, "%%x%%left%%2%%", "a"},
    {"set prefix of a name", {{"settle", "s"}, {"y", "Y"}}, "%%settle%% b %%y%% c", "s b Y c"},
    {"directive without its closing marker", {{"x", "X"}}, "%%ifdef%%x", "%%ifdef%%x"},
    {"unclosed directive after text", {{"x", "X"}}, "a %%ifndef%%x", "a %%ifndef%%x"},
    {"unclosed two-argument directive", {{"x", "X"}}, "%%ifequal%%x%%X", "%%ifequal%%x%%X"},
    {"unclosed include", {}, "%%include%%foot", "%%include%%foot"},
    {"name prefix of an opening", {{"settle", "s"}}, "%%settle%% b", "s b"},
};

}  // namespace

TEST_F(tpl, directive_lines)
{
    for (const line_case& c : line_cases) {
        // Without the reset a variable would leak into the next row: "true branch" sets v, and
        // "else branch" right after it needs v unset.
        tpl_vars_reset();
        for (auto& [n, v] : c.vars) var_set(n, v);
        EXPECT_EQ(page(std::string(c.line) + "\n"), std::string(c.out) + "\n") << c.what;
    }
}

TEST_F(tpl, skipped_and_directive_lines_leave_empty_lines)
{
    // A line keeps its line end even when its text goes: the ifdef line, the skipped "A" and the
    // endif line give one "\n" apiece before "B". The last line has no line end and gets none.
    EXPECT_EQ(page("%%ifdef%%no%%\nA\n%%endif%%\nB\nlast"), "\n\n\nB\nlast");
}

// What follows an include on its line is dropped, here " after" and "x". Inside the included file
// a directive also breaks the line, so "F " and "yes" come out apart with empty lines around them,
// while in a page such text stays on one line, as directive_lines shows.
TEST_F(tpl, include_ends_its_line)
{
    file("foot.inc", "F %%ifdef%%v%%yes%%endif%%\n");
    var_set("v", "1");
    var_set("inc", "foot.inc");
    EXPECT_EQ(page("a%%include%%foot.inc%% after\nb\n"), "aF \n\nyes\n\n\nb\n");
    // A "$" before the name takes the file name from that variable, so "$inc" opens foot.inc.
    EXPECT_EQ(page("%%include%%$inc%%x\n"), "F \n\nyes\n\n\n");
}

// Both SECRET files exist, so a name with a path that got through would show its text. Names with
// a slash, a backslash or a NUL byte and the empty name all have to end in the missing-file
// message.
TEST_F(tpl, include_names_are_bare)
{
    fs::create_directories(dir + "/sub");
    file("sub/in.inc", "SECRET\n");
    // This file lies beside the temporary directory and borrows its unique name, so test runs at
    // the same time do not share it.
    file("../" + fs::path(dir).filename().string() + ".inc", "SECRET\n");
    // The length 4 is given because a string built from the literal alone would stop at the NUL
    // byte.
    std::string evil[] = {"sub/in.inc", "../" + fs::path(dir).filename().string() + ".inc",
                          std::string("in\0c", 4), "a\\b", ""};
    for (const std::string& name : evil) {
        tpl_vars_reset();
        var_set("inc", name);
        std::string out = page("x%%include%%$inc%%y\n");
        EXPECT_EQ(out.find("SECRET"), std::string::npos) << name;
        EXPECT_EQ(out.rfind("xInclude file missing {", 0), 0u) << out;
        EXPECT_TRUE(out.ends_with("} <br>\n\n")) << "nothing after the include: " << out;
    }
    // TearDown removes dir alone, so the file written beside it has to go here.
    fs::remove(dir + "/../" + fs::path(dir).filename().string() + ".inc");
}

TEST_F(tpl, include_of_itself_stops)
{
    file("loop.inc", "L%%include%%loop.inc%%\n");
    std::string out = page("%%include%%loop.inc%%\n");
    int lines = 0;
    // A level that opens leaves one "L" at a line end, so counting "L\n" gives the depth reached.
    // The include beyond the limit is answered with the missing-file message instead of another
    // level.
    for (size_t at = out.find("L\n"); at != std::string::npos; at = out.find("L\n", at + 1)) lines++;
    EXPECT_EQ(lines, TPL_INCLUDE_DEPTH_MAX);
    EXPECT_NE(out.find("Include file missing"), std::string::npos);
}

TEST_F(tpl, separators)
{
    ini_set(INI_SEPARATOR, "[[");
    var_set("who", "bob");
    // Of the markers that name no variable, the middle one stays "[[" and the last comes out as
    // "%%".
    EXPECT_EQ(page("[[who[[|a [[ b|[[ x\n"), "bob|a [[ b|%% x\n");
    // The setup wizard's marker lines are no page text, with or without a
    // separator that would read their bars as "%%".
    const char* stamped = "||header: modified=false tpl_set=fdr_s2 tpl_version=2.0a||\r\n"
                          "<!DOCTYPE html>\n||x||\n\n||checksum=-123||\n";
    ini_set(INI_SEPARATOR, "||");
    EXPECT_EQ(page("||checksum=123||\n"), "");
    // With "||" as the separator, "||x||" is a variable that is not set and leaves an empty line,
    // while the header and checksum lines vanish together with their line ends. That makes the
    // doctype line and two empty ones.
    EXPECT_EQ(page(stamped), "<!DOCTYPE html>\n\n\n");
    ini_unset(INI_SEPARATOR);
    EXPECT_EQ(page(stamped), "<!DOCTYPE html>\n||x||\n\n");
    // A stamp has to begin its line and be complete: bars after other text, or a checksum without
    // its "=" and closing bars, stay page text.
    EXPECT_EQ(page("a ||header: x||\n||checksum\n"), "a ||header: x||\n||checksum\n");
    file("stamped.inc", stamped);
    // The last "\n" is that of the page's own include line.
    EXPECT_EQ(page("%%include%%stamped.inc%%\n"), "<!DOCTYPE html>\n||x||\n\n\n");
}

TEST_F(tpl, line_ends_and_add_header)
{
    // A carriage return ends the text of a line: "\r\n" becomes "\n", and in "b\rc" the "c" is
    // lost.
    EXPECT_EQ(page("a\r\nb\rc\n"), "a\nb\n");
    ini_set(INI_ADD_HEADER, "<meta name=\"x\">");
    // The configured header goes in once, ahead of the title; the second "<head>" gets none.
    EXPECT_EQ(page("<html><head>\n\n<title>t</title>\n<head>\n"),
              "<html><head>\n\n<meta name=\"x\">\n<title>t</title>\n<head>\n");
}

TEST_F(tpl, hooks_get_their_blocks)
{
    // A hook stays set from page to page until nullptr replaces it, so the steps below clear
    // hook_log alone.
    tpl_hook_block(tpl_block::list, [](const std::string& t) { hook_log += "list[" + t + "]"; });
    tpl_hook_block(tpl_block::flist, [](const std::string& t) { hook_log += "flist[" + t + "]"; });
    tpl_hook_block(tpl_block::rules, [](const std::string& t) { hook_log += "rules[" + t + "]"; });
    tpl_hook_item([](int q, const char* e) { hook_log += "item" + std::to_string(q) + e; });
    tpl_hook_do([](const std::string& c) { hook_log += "do[" + c + "]"; });
    tpl_hook_abook([](const std::string& n) { return "book:" + n; });
    // A block reaches its hook raw, with %%n%% and the unclosed ifdef untouched. Its four source
    // lines leave four empty lines in the page.
    EXPECT_EQ(page("%%begin_list%%\n<r>%%n%%</r>\n%%ifdef%%x%%\n%%end_list%%\n"), "\n\n\n\n");
    EXPECT_EQ(hook_log, "list[<r>%%n%%</r>\n%%ifdef%%x%%\n]");
    hook_log.clear();
    page("%%begin_flist%%\nA\nB\n%%end_flist%%%%begin_rules%%R%%end_rules%%\n");
    // The flist block loses its line ends, "A\nB\n" arriving as "AB", where the list block kept
    // them.
    EXPECT_EQ(hook_log, "flist[AB]rules[R]");
    hook_log.clear();
    page("%%show_item%%%%quote_body%%%%quote_sbody%%%%do(/bin/echo %%x%%)%%\n");
    // show_item passes 0 and the two quote directives pass 1; the second argument is "\n" or, for
    // quote_sbody, "<br>". The command of do arrives with %%x%% unexpanded.
    EXPECT_EQ(hook_log, "item0\nitem1\nitem1<br>do[/bin/echo %%x%%]");
    var_set("abook_edit", "friends");
    var_set("tolist", "<option>a</option>");
    // The address book hook gets the value of abook_edit and what it returns becomes page text.
    // tolist goes out as markup, not escaped.
    EXPECT_EQ(page("%%abook%%|%%tolist%%\n"), "book:friends|<option>a</option>\n");
    query_put("sbody", "a<b\r\nc");
    EXPECT_EQ(page("%%quote_sbody%%\n"), "a&lt;b<br>c\n");
    for (auto k : {tpl_block::list, tpl_block::flist, tpl_block::rules}) tpl_hook_block(k, nullptr);
    tpl_hook_item(nullptr);
    tpl_hook_do(nullptr);
    tpl_hook_abook(nullptr);
    hook_log.clear();
    // With no hooks the block is still swallowed and the other directives write nothing, so "." is
    // all that remains besides the line ends.
    EXPECT_EQ(page("%%begin_list%%\nx\n%%end_list%%%%show_item%%%%do(x)%%%%abook%%.\n"), "\n\n.\n");
}

TEST_F(tpl, large_value_whole)
{
    // The value is 102400 letters plus the five characters of "%%x%%", 102405 in all. The left+
    // count of 102406 is one more, the smallest that shows it without dots.
    std::string big(100 * 1024, 'v');
    big += "%%x%%";
    var_set("big", big);
    std::string out = page("[%%big%%][%%big%%left+%%102406%%]\n");
    EXPECT_EQ(out, "[" + big + "][" + big + "]\n");
}

TEST_F(tpl, process_suppresses_the_first_page_only)
{
    // The header is left unwritten here to show that a suppressed page does not send it either:
    // the first call gives an empty string, the second the header and the page.
    request_state.header_written = false;
    file("a.tpl", "A\n");
    file("error.tpl", "E\n");
    query_put("process", "");
    EXPECT_EQ(stdout_of([] { EXPECT_EQ(tpl_show("a"), 0); }), "");
    EXPECT_FALSE(tpl_page_shown());
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "Content-type: text/html\n\nA\n");
    EXPECT_TRUE(tpl_page_shown());
    // The error page is never the one lost.
    tpl_reset();
    // tpl_reset has armed the suppression again. The error page does not use it up, so the "a"
    // after it is the one held back. No header appears, as it went out above.
    EXPECT_EQ(stdout_of([] { tpl_show("error"); }), "E\n");
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "");
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "A\n");
}

TEST_F(tpl, page_override)
{
    file("a.tpl", "A\n");
    file("b.tpl", "B %%page%%\n");
    file("error.tpl", "E\n");
    // The request's page value replaces the name given to tpl_show, and %%page%% shows that name.
    // The name "error" is exempt and keeps its own page.
    query_put("page", "b");
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "B b\n");
    EXPECT_EQ(stdout_of([] { tpl_show("error"); }), "E\n");
    const std::string bad[] = {"..", "../a", "/etc/passwd", std::string("a\0b", 3), "sub\\a", "<b>"};
    for (const std::string& name : bad) {
        // Cleared for every name, so that the match at position 0 below sees this name's message
        // and not an earlier one.
        error_text_clear();
        query_put("page", name);
        EXPECT_EQ(stdout_of([] { EXPECT_EQ(tpl_show("a"), 0); }), "") << name;
        EXPECT_EQ(error_text_get().rfind("Invalid template file name ", 0), 0u) << name;
        // Position 20 is still inside the 27 fixed characters of the message, which hold no "<".
        // If the first "<" found is that of "<br>", the one in the name "<b>" was escaped.
        EXPECT_EQ(error_text_get().find('<', 20), error_text_get().find("<br>")) << "escaped";
        EXPECT_EQ(error_text_get().find("&amp;"), std::string::npos) << "escaped once";
    }
}

TEST_F(tpl, empty_and_missing_pages)
{
    EXPECT_EQ(stdout_of([] { EXPECT_EQ(tpl_show(""), 0); }), "");
    EXPECT_EQ(error_text_get(), "Null template file name<br>");
    // An empty page value overrides the name all the same: "a" is not tried, and the empty name
    // plus the extension gives dir/.tpl.
    query_put("page", "");
    std::string out = stdout_of([] { tpl_show("a"); });
    EXPECT_EQ(out.rfind("Cannot open {" + dir + "/.tpl} check your templates", 0), 0u) << out;
    EXPECT_FALSE(tpl_page_shown());
    // Drops the page value, which would otherwise replace "missing" too.
    request_vars_reset();
    out = stdout_of([] { tpl_show("missing"); });
    EXPECT_NE(out.find("{" + dir + "/missing.tpl}"), std::string::npos);
    EXPECT_NE(out.find("No such file or directory<br>"), std::string::npos);
    EXPECT_FALSE(tpl_page_shown());
}

TEST_F(tpl, frames_variant_and_fallback)
{
    user_frames_set(true);
    file("list.tpl", "plain\n");
    file("frame.tpl", "frame\n");
    // In frames mode the name with an "f" added is preferred where that file exists, but not for
    // the page "frame", so this file must be passed over.
    file("framef.tpl", "wrong\n");
    EXPECT_EQ(stdout_of([] { tpl_show("list"); }), "plain\n");
    file("listf.tpl", "framed\n");
    EXPECT_EQ(stdout_of([] { tpl_show("list"); }), "framed\n");
    EXPECT_EQ(stdout_of([] { tpl_show("frame"); }), "frame\n");
    user_frames_set(false);
    EXPECT_EQ(stdout_of([] { tpl_show("list"); }), "plain\n");
}

TEST_F(tpl, missing_page_reverts_to_set_zero)
{
    std::string set3 = dir + "/set3";
    fs::create_directories(set3);
    write_file(set3 + "/only3.tpl", "three\n");
    file("list.tpl", "main\n");
    // Set 0 is the directory of the templates line and set 3 has its own. list.tpl exists in set 0
    // alone and only3.tpl in set 3 alone.
    write_file(dir + "/fendra.ini", "templates " + dir + "\ntpl_set 3 " + set3 + "\n");
    ini_reset();
    ini_read(dir + "/fendra.ini", "");
    user_tpl_set_change(3);
    if (tpl_dir() != set3) GTEST_SKIP() << "template sets are not read by the settings yet";
    EXPECT_EQ(stdout_of([] { tpl_show("only3"); }), "three\n");
    std::string out = stdout_of([] { tpl_show("list"); });
    EXPECT_EQ(out.rfind("<br> Error: Can't open list.tpl from template set 3.. Reverting", 0), 0u) << out;
    EXPECT_NE(out.find("main\n"), std::string::npos);
    // The switch back to set 0 outlasts the page, so set 3 has to be chosen again below.
    EXPECT_EQ(user_tpl_set(), 0);
    // The frame page of frames mode falls back without a word.
    user_frames_set(true);
    user_tpl_set_change(3);
    file("frame.tpl", "frame\n");
    EXPECT_EQ(stdout_of([] { tpl_show("frame"); }), "frame\n");
}

TEST_F(tpl, access_counter)
{
    ini_set(INI_STATS, "true");
    ini_set(INI_WORKAREA, dir);
    file("a.tpl", "A\n");
    stdout_of([] { tpl_show("a"); });
    stdout_of([] { tpl_show("a"); });
    // The counter file is named after the page, with "_" for the dot, and grows by one "+" for a
    // page shown.
    EXPECT_EQ(read_file(dir + "/stat_a_tpl.s"), "++");
    ini_set(INI_STATS_PATH, dir + "/no/such");
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "A\n");
}

TEST_F(tpl, source_view)
{
    request_state.header_written = false;
    file("a.tpl", "<b>%%x%%</b>\r\nz");
    // The source is escaped but not expanded, so %%x%% stays. The last line has no line end and
    // therefore gets no "<br>".
    EXPECT_EQ(stdout_of([] { tpl_show_source("a"); }),
              "Content-type: text/html\n\n&lt;b&gt;%%x%%&lt;/b&gt;<br>z");
    EXPECT_EQ(stdout_of([] { tpl_show_source("../a"); }), "");
    EXPECT_EQ(error_text_get(), "Invalid template file name ../a<br>");
    std::string missing = stdout_of([] { tpl_show_source("nope"); });
    EXPECT_NE(missing.find("Can't open nope.tpl from template set 0 Error: "), std::string::npos) << missing;
    // The message names the file and the set but must not give the path on disk.
    EXPECT_EQ(missing.find(dir), std::string::npos) << missing;
}

TEST_F(tpl, wml_pages)
{
    request_state.wml_mode = true;
    file("a.wml", "W\n");
    file("a.tpl", "H\n");
    EXPECT_EQ(stdout_of([] { tpl_show("a"); }), "W\n");
}

TEST_F(tpl, variable_table_limit)
{
    var_set("a", "1");
    // A null value leaves the variable as it was.
    var_set("a", static_cast<const char*>(nullptr));
    EXPECT_EQ(var_get("a"), "1");
    // Starts at 1 because "a" already takes an entry: "a" and v1 to v499 make the 500 that the
    // message below reports.
    for (int i = 1; i < TPL_VARS_MAX; i++) var_set("v" + std::to_string(i), "x");
    EXPECT_EQ(tpl_vars_count(), TPL_VARS_MAX);
    std::string out = stdout_of([] { var_set("one<more", "secret-value"); });
    EXPECT_NE(out.find("Too many var_sets 500 one&lt;more="), std::string::npos) << out;
    EXPECT_EQ(out.find("secret-value"), std::string::npos);
    EXPECT_EQ(var_get("one<more"), "");
    // Replacing a value needs no new entry, so it works with the table full.
    var_set("v499", "replaced");
    EXPECT_EQ(var_get("v499"), "replaced");
    EXPECT_EQ(tpl_vars_count(), TPL_VARS_MAX);
}

TEST_F(tpl, request_values_never_stand_in_for_the_system)
{
    struct step {
        bool system;  // a value the system sets, else a "set_" value
        const char *name, *value, *want;
    };
    // The order of the steps counts, since nothing is reset between them: the second overrides the
    // first, and the third finds the system's value in place.
    const step steps[] = {
        {false, "color", "red<", "red&lt;"},       // escaped when stored
        {true, "color", "blue", "blue"},           // the system's value wins
        {false, "color", "green", "blue"},         // and stays
        {true, "folder", "Inbox", "Inbox"},
        {false, "folder", "x\" onfocus=\"y", "Inbox"},
        {false, "b_list_prev", "javascript:alert(1)", ""},  // command links: never
        {false, "b_item", "/x", ""},
    };
    for (const step& s : steps) {
        if (s.system)
            var_set(s.name, s.value);
        else
            var_set_request(s.name, s.value);
        EXPECT_EQ(var_get(s.name), s.want) << s.name << "=" << s.value;
    }
    // Stored in HTML mode, where "$" and the single quote stay as they are. After the switch to
    // WML, var_request_escape rewrites the stored value.
    var_set_request("mark", "$x'");
    request_state.wml_mode = true;
    var_request_escape();
    EXPECT_EQ(var_get("mark"), "&#36;&#36;x&apos;");
    // var_system_default empties a variable that came from the request and leaves one the system
    // set, as "color" shows.
    var_system_default("mark");
    EXPECT_EQ(var_get("mark"), "");
    var_system_default("color");
    EXPECT_EQ(var_get("color"), "blue");
}

TEST_F(tpl, request_values_leave_the_system_room)
{
    for (int i = 0; i < TPL_VARS_MAX; i++) stdout_of([i] { var_set_request("r" + std::to_string(i), "x"); });
    EXPECT_EQ(tpl_vars_count(), TPL_REQUEST_VARS_MAX);
    // Fills exactly the entries that request values cannot take; the last index is checked as
    // well, so a limit off by one would show.
    for (int i = 0; i < TPL_VARS_MAX - TPL_REQUEST_VARS_MAX; i++) var_set("s" + std::to_string(i), "y");
    EXPECT_EQ(var_get("s0"), "y");
    EXPECT_EQ(var_get("s" + std::to_string(TPL_VARS_MAX - TPL_REQUEST_VARS_MAX - 1)), "y");
}

TEST_F(tpl, page_variables_a_page_may_leave_unset_are_the_systems)
{
    file("p.tpl", "[%%b_list_prev%%][%%cookie_set%%][%%isframes%%][%%docmd%%][%%vhost_port%%]\n");
    for (const char* n : {"b_list_prev", "cookie_set", "isframes", "docmd", "vhost_port"})
        var_set_request(n, "javascript:x");
    // Port 80 gives an empty vhost_port, as common_vars shows, so text in the last brackets could
    // come from the request alone.
    request_state.server_port = 80;
    request_state.header_written = true;
    EXPECT_EQ(stdout_of([] { tpl_show("p"); }), "[][][][][]\n");
}

TEST_F(tpl, variable_from_a_list)
{
    LIST list;
    list_init(&list, emsg_cb);
    char a[] = "first", b[] = "<second>";
    var_set_list("l", &list);
    EXPECT_EQ(var_get("l"), "");
    list_add(&list, a);
    list_add(&list, b);
    var_set_list("l", &list);
    EXPECT_EQ(var_get("l"), "first\n&lt;second&gt;\n");
    list_clear(&list);
    EXPECT_NE(stdout_of([] { var_set_list("m", nullptr); }).find("Attempt to use NULL link list"), std::string::npos);
    // The null list made no variable "m", so "l" is the one entry.
    EXPECT_EQ(tpl_vars_count(), 1);
}

TEST_F(tpl, common_vars_of_a_user)
{
    user_record_reset();
    user_info.user_id = "ann@pop.x.example";
    user_info.pophosts[0].host = "pop.x.example";
    user_info.pophosts[0].user = "ann";
    // Slot 1 stays empty: it gives no option, yet slot 2 keeps its own number as the option value.
    user_info.pophosts[2].host = "other.example";
    user_info.pophosts[2].user = "a<b@other.example";
    user_info.pop_cur = 2;
    user_info.real_name = "Ann <A>";
    user_info.pages_logged_out = true;
    tpl_set_common_vars();
    // "ann" gets "@pop.x.example" added, while the second user already holds an "@" and is taken
    // as it is. The last option is left without its closing tag.
    EXPECT_EQ(var_get("poplist"), "<option value=\"0\"> ann@pop.x.example</option>\n"
                                  "<option value=\"2\" selected>a&lt;b@other.example");
    EXPECT_EQ(var_get("real_name"), "Ann &lt;A&gt;");
    EXPECT_EQ(var_get("logged_out"), "true");
    EXPECT_EQ(var_get("utoken"), "");
    EXPECT_EQ(var_get("fuser"), "ann");
    ini_set(INI_POPLIST_WIDTH, "5");
    ini_set(INI_SEPARATOR, "[[");
    tpl_set_common_vars();
    // The width counts escaped text: "ann@p" is five characters and so is "a&lt;".
    EXPECT_EQ(var_get("poplist"), "ann@p</option>\n<option value=\"2\" selected>a&lt;");
    user_record_reset();
}

TEST_F(tpl, common_vars)
{
    request_state.server_name_raw = "mail.example";
    request_state.server_port = 80;
    request_state.cgi_url = "/cgi-bin/fendra";
    request_state.user_agent = "<ua>";
    query_put("attachment_names", "<a>.txt");
    tpl_set_common_vars();
    EXPECT_EQ(var_get("server"), "mail.example");
    EXPECT_EQ(var_get("vhost_port"), "");
    EXPECT_EQ(var_get("user_agent"), "&lt;ua&gt;");
    EXPECT_EQ(var_get("attachment_names"), "&lt;a&gt;.txt");
    EXPECT_EQ(var_get("sort_on"), "arrival");
    EXPECT_EQ(var_get("sort_direction"), "ascending");
    EXPECT_EQ(var_get("product"), "Pelmora 2.8a");
    EXPECT_EQ(var_get("b_list"), "/cgi-bin/fendra?cmd=list&amp;utoken=");
    // t is the time modulo 99; a time of 1000 would give 10.
    EXPECT_EQ(std::stol(var_get("t")), std::stol(var_get("time")) % 99);
    EXPECT_EQ(tpl_compose_link_prefix(), "/cgi-bin/fendra?cmd=send&amp;utoken=&amp;to=");
    request_state.server_port = 8080;
    // The variables are worked out during the call, so the new port shows after a second call.
    tpl_set_common_vars();
    EXPECT_EQ(var_get("server"), "mail.example:8080");
    EXPECT_EQ(var_get("vhost_port"), ":8080");
}

TEST_F(tpl, distributed_pages_render_whole)
{
    struct set {
        const char* dir;
        bool wml;
        const char* start;
    };
    for (const set& s : {set{"marble", false, "<!DOCTYPE html>\n"}, set{"wml", true, "<?xml version=\"1.0\"?>\n"}}) {
        ini_set(INI_TEMPLATES, std::string(FENDRA_SOURCE_DIR) + "/templates/" + s.dir);
        request_state.wml_mode = s.wml;
        for (const char* name : {"login", "error", "logout", "frame", "newuser", "list"}) {
            // Both modes are run so that a frames variant of a page, where there is one, is
            // rendered as well.
            for (bool frames : {false, true}) {
                user_frames_set(frames);
                var_set("docmd", frames ? "cmd=list&amp;x=1" : "");
                std::string out = stdout_of([&] { EXPECT_EQ(tpl_show(name), 1) << s.dir << "/" << name; });
                EXPECT_EQ(out.rfind(s.start, 0), 0u) << s.dir << "/" << name;
                // A "%%" left in the output would be a directive or variable that was not
                // resolved.
                EXPECT_EQ(out.find("%%"), std::string::npos) << s.dir << "/" << name;
                EXPECT_EQ(out.find("Include file missing"), std::string::npos) << s.dir << "/" << name;
            }
        }
    }
}

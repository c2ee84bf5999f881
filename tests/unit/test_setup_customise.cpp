// test_setup_customise.cpp - the customise flow's applet, values and rewrite
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "setup/customise.h"
#include "setup/flows.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wizard_drive.h"

namespace {

// Tests the path from changed answers to a rewritten settings file: a scroller becomes applet text
// and is parsed back, entries are swapped in an ini_context, and the file is rewritten from that
// context with long values wrapped. The fixture's tests share a context whose values lead to
// fendra.ini in a scratch directory. The last test drives the whole dialogue from typed input and
// checks the file, its backup and the recorded action. In the table, the two names marked true may
// occur more than once, and a null name ends the list.
const ini_default_entry table[] = {
    {"set", nullptr, true, false},       {"body_add", nullptr, true, false},
    {"hbimg_dir", nullptr, false, false}, {"cgi_name", nullptr, false, false},
    {"cgi_path", nullptr, false, false},  {nullptr, nullptr, false, false},
};

struct setup_customise : ::testing::Test {
    scratch_dir dir;
    ini_context c;
    void SetUp() override
    {
        wlog_reset();
        inilog(".", "pksetup");
        ini_init(&c, nullptr, nullptr);
        ini_attach_tables(&c, table, nullptr);
        // custom_rewrite_ini is given nothing but the context, so the file it rewrites is found
        // through these two values: here fendra.ini in the scratch directory.
        ini_add(&c, "cgi_path", dir.path.c_str());
        ini_add(&c, "cgi_name", "fendra");
    }
    void TearDown() override
    {
        ini_free(&c);
        wlog_reset();
    }
};

TEST_F(setup_customise, applet_round_trips_with_escaping)
{
    scroller s;
    s.width = "75%";
    s.height = "30";
    s.messages = {"Sale & \"more\" <today>", "plain"};
    // The second address is empty. The comparison of the whole vectors below fails if the parser
    // drops it instead of keeping its place.
    s.urls = {"http://example.org/?a=1&b=2", ""};
    s.frame3d = 1;
    s.direction = 1;
    s.delay = 250;
    s.delta = 2;
    std::string text = scroller_text(s);
    EXPECT_NE(text.find("value=\"Sale &amp; &quot;more&quot; &lt;today&gt;\""), std::string::npos);
    EXPECT_EQ(text.find("<today>"), std::string::npos);
    scroller back;
    // The applet is stored as a value of "set" whose first word is scrollmessage, so the parser is
    // given that word as well.
    scroller_parse(back, "scrollmessage " + text);
    EXPECT_EQ(back.messages, s.messages);
    EXPECT_EQ(back.urls, s.urls);
    EXPECT_EQ(back.width, "75%");
    EXPECT_EQ(back.height, "30");
    EXPECT_EQ(back.frame3d, 1);
    EXPECT_EQ(back.direction, 1);
    EXPECT_EQ(back.delay, 250);
    EXPECT_EQ(back.delta, 2);
}

TEST_F(setup_customise, rewrite_keeps_other_lines_and_long_values_read_back)
{
    // set_charset and settings_note begin with the letters "set" but are other keywords, so
    // matching by prefix would lose them. The body_add entry spans two lines, and both have to go
    // when it is replaced.
    write_file("fendra.ini",
               "set_charset iso-8859-1\n"
               "set logo old.gif\n"
               "body_add old line /\n"
               "  continued\n"
               "settings_note kept\n"
               "debug false\n");
    chmod("fendra.ini", 0640);
    scroller s;
    // Each message is 69 or 70 characters long, 1390 in all before any markup, so the applet
    // cannot fit on one line of the file and has to be wrapped.
    for (int i = 0; i < 20; i++) s.messages.push_back("message " + std::to_string(i) + std::string(60, 'm'));
    s.urls.resize(20);
    custom_replace_set(&c, "set", "scrollmessage", {scroller_text(s)});
    custom_replace_set(&c, "set", "logo", {"new.gif"});
    custom_replace_set(&c, "body_add", nullptr, {"-- ", "sent with fendra"});
    ASSERT_EQ(custom_rewrite_ini(&c), 1);
    std::string out = read_file("fendra.ini");
    EXPECT_NE(out.find("set_charset iso-8859-1\n"), std::string::npos);
    EXPECT_NE(out.find("settings_note kept\n"), std::string::npos);
    EXPECT_EQ(out.find("old.gif"), std::string::npos);
    EXPECT_EQ(out.find("continued"), std::string::npos);
    EXPECT_NE(out.find(" /\n"), std::string::npos);
    struct stat st;
    stat("fendra.ini", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A second, empty context loads the file from disk, so the comparison also covers the joining
    // of the wrapped lines.
    ini_context r;
    ini_init(&r, nullptr, nullptr);
    ini_attach_tables(&r, table, nullptr);
    ini_load(&r, "fendra.ini");
    const char* applet = ini_value(&r, "set", false);
    ASSERT_NE(applet, nullptr);
    scroller back;
    scroller_parse(back, applet);
    EXPECT_EQ(back.messages, s.messages);
    // ini_value_next goes on from the entry ini_value found last, so this relies on the applet
    // having been looked up just before.
    EXPECT_STREQ(ini_value_next(&r, "set"), "logo new.gif");
    ini_free(&r);
}

TEST_F(setup_customise, replace_set_keeps_other_words_in_order)
{
    ini_add(&c, "set", "logo a.gif");
    ini_add(&c, "set", "background b.jpg");
    // The new logo does not take the old one's place: the old entry is removed and the new one
    // added at the end, so background comes first afterwards.
    custom_replace_set(&c, "set", "logo", {"c.gif"});
    EXPECT_STREQ(ini_value(&c, "set", false), "background b.jpg");
    EXPECT_STREQ(ini_value_next(&c, "set"), "logo c.gif");
    EXPECT_EQ(custom_replace_set(&c, "set", "logo", {}), 0);
}

TEST_F(setup_customise, wrapping_at_its_boundary)
{
    // 256 characters still fit on one line. At 257 the cut comes after 255, and the mark " /"
    // follows, which leaves two characters for the next line.
    EXPECT_EQ(custom_write_wrapped(std::string(256, 'a')), std::string(256, 'a') + "\n");
    std::string w = custom_write_wrapped(std::string(257, 'a'));
    EXPECT_EQ(w, std::string(255, 'a') + " /\n" + "aa\n");
    // A cut on blanks moves back, so that no continuation line begins with
    // the blanks its readers drop.
    std::string spaced = std::string(250, 'a') + "bcdef   gh" + std::string(300, 'i');
    // The 250 letters and "bcdef" make 255, so the plain cut would fall right before the three
    // blanks. It moves back by one to 254, and the "f" leads the next line.
    w = custom_write_wrapped(spaced);
    EXPECT_EQ(w.substr(0, w.find('\n')), std::string(250, 'a') + "bcde /");
    EXPECT_EQ(w.substr(w.find('\n') + 1, 10), "f   gh" + std::string(4, 'i'));
    // Moving back over these blanks would end at the "x" and leave nothing on the first line, so
    // the cut stays at 255: the "x" and 254 blanks.
    std::string blanks = "x" + std::string(400, ' ') + "y";
    EXPECT_EQ(custom_write_wrapped(blanks).substr(0, 257), "x" + std::string(254, ' ') + " /");
}

TEST_F(setup_customise, small_answers)
{
    struct { const char* text; int size_ok; } sizes[] = {
        {"80%", 1}, {"40", 1}, {"40 %", 0}, {"%", 0}, {"wide", 0}, {"", 0}};
    for (const auto& k : sizes) EXPECT_EQ(is_size_value(k.text), k.size_ok) << k.text;
    // -1 marks an answer that is neither a known word nor a number, which keeps it apart from the
    // 0 that FALSE and left give.
    struct { const char* text; int n; } numbers[] = {
        {"TRUE", 1}, {"up", 1}, {"FALSE", 0}, {"left", 0}, {"250", 250}, {"abc", -1}, {"", -1}};
    for (const auto& k : numbers) EXPECT_EQ(answer_to_number(k.text), k.n) << k.text;
    EXPECT_EQ(answer_to_number(nullptr), -1);
    EXPECT_STREQ(yes_no_text(1), "YES");
    EXPECT_STREQ(text_last_word("logo my.gif"), "my.gif");
}

}  // namespace

namespace {

TEST(setup_customise_flow, footer_typed_into_the_settings_file)
{
    scratch_dir dir;
    mkdir("cgi", 0755);
    mkdir("img", 0755);
    write_file("cgi/fendra.cgi", "");
    write_file("cgi/fendra.ini", "set_charset utf-8\ndebug false\n");
    // The two directories come first, then choice 4 with the footer's two lines, closed by [save].
    // The blank after the dashes belongs to the footer and must reach the file.
    std::string typed = dir.path + "/cgi\n" + dir.path + "/img\n4\n-- \nbye\n[save]\n\n5\n";
    std::string console;
    EXPECT_EQ(customise_typed(typed, console), 1);
    EXPECT_NE(console.find("Operation Complete"), std::string::npos);
    EXPECT_EQ(read_file("cgi/fendra.ini"),
              "set_charset utf-8\ndebug false\nbody_add -- \nbody_add bye\n");
    EXPECT_EQ(read_file("cgi/fend_old.ini"), "set_charset utf-8\ndebug false\n");
    // The action is kept in the global wiz, so it has to be read before wizard_reset.
    EXPECT_STREQ(ini_value_idx(&wiz.pkvalues, PK_ACTION), "custom");
    wizard_reset();
    wlog_reset();
}

}  // namespace

// test_list_blocks.cpp - the rules block, the folder option list, the texts
// around a body, the folder name compare and the item page's variables
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailstore/rule_names.h"
#include "mailui/header_vars.h"
#include "mailui/list_page.h"
#include "tests/support/cgi_run.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/fresh_state.h"

namespace {

// Checks the HTML and the template variables made for the rules block, the folder list and the
// item page, along with the text helpers they sit beside. The builders read global state
// (user_info, request_state, text_view, the ini settings, the message buffer and the folder
// index), so a test sets that state first, then calls a builder and reads captured output or
// var_get. SetUp clears the cache state and the buffer before it fills in four folders and the
// rule names. Folder 3 has markup characters in its name, so missing escaping shows up in the
// option lists.
class list_blocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_cache_state();
        msgbuf_free();
        request_state.header_written = true;
        user_info.folders[0] = "New Mail";
        user_info.folders[1] = "Trash Can";
        user_info.folders[2] = "Copies";
        user_info.folders[3] = "Work & <Play>";
        user_info.folder_count = 4;
        rule_set_fields({"(No Rule)", "From", "Subject", "To", "Body", "Sender", "CC"});
        rule_set_actions({"(No action)", "Move", "Copy", "Forward", "Delete"});
    }
};

TEST_F(list_blocks, rules_rows_and_four_new_ones)
{
    user_info.rules.push_back({"Subject", "a \"b\"", "Move", "Work & <Play>", "", 1});
    user_info.rules.push_back({"From", "x", "Forward", "", "<f@x>", 0});
    // The template is printed once for each rule and then four more times with empty fields: two
    // rules give rows 0 to 5. Move_sel is set in row 0 only, as rule 1 forwards.
    std::string out = stdout_of([] { tpl_rules_block("R%%n%% %%r_contains%%|%%r_addr%%|%%r_iscase%%|%%Move_sel%%\n"); });
    EXPECT_EQ(out,
              "R0 a &quot;b&quot;||checked|selected\n\n"
              "R1 x|&lt;f@x&gt;||\n\n"
              "R2 |||\n\nR3 |||\n\nR4 |||\n\nR5 |||\n\n");
    std::string rows = stdout_of([] { tpl_rules_block("%%n%%:%%r_headers%%\n"); });
    EXPECT_NE(rows.find("0:<option>(No Rule)</option>\n<option  value=\"From\">From</option>\n"
                        "<option selected value=\"Subject\">Subject"),
              std::string::npos)
        << rows;
    std::string folders = stdout_of([] { tpl_rules_block("%%r_folders%%#"); });
    EXPECT_NE(folders.find("<option value=\"(none)\">(none)</option>\n<option  value=\"New Mail\">New Mail"),
              std::string::npos)
        << folders;
    // The last option has no closing tag of its own: the # of the template follows the name
    // directly, so the template has to close it.
    EXPECT_NE(folders.find("<option selected value=\"Work &amp; &lt;Play&gt;\">Work &amp; &lt;Play&gt;#"),
              std::string::npos)
        << folders;
    // the last four rows select nothing
    size_t last_rows = rows.find("5:");
    ASSERT_NE(last_rows, std::string::npos);
    EXPECT_EQ(rows.find("selected", last_rows), std::string::npos);
}

TEST_F(list_blocks, separator_drops_the_opening_tags)
{
    ini_set(INI_SEPARATOR, "##");
    std::string out = stdout_of([] { tpl_rules_block("%%r_actions%%|%%r_folders%%\n"); });
    // Only the first option loses its opening tag; Move keeps its own. rfind with position 0 can
    // match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("(No action)</option>\n<option  value=\"Move\">Move", 0), 0u) << out;
    EXPECT_NE(out.find("|(none)</option>"), std::string::npos) << out;
}

TEST_F(list_blocks, folder_option_list)
{
    fld_option_list("fldlist", 3);
    EXPECT_EQ(var_get("fldlist"),
              "<option value=\"0\">New Mail</option>\n<option value=\"1\">Trash Can</option>\n"
              "<option value=\"2\">Copies</option>\n<option selected value=\"3\">Work &amp; &lt;Play&gt;");
    // Index 0 is a real folder, New Mail, yet passing 0 marks no option as selected.
    fld_option_list("dfldlist", 0);
    EXPECT_EQ(var_get("dfldlist").find("selected"), std::string::npos);
}

TEST_F(list_blocks, folder_option_list_cuts_before_escaping_and_ends_at_a_whole_entry)
{
    // The name has 91 characters and is cut to 90, which keeps the 89 letters and the &. Escaping
    // comes after the cut; the other way round, the cut could fall inside &amp;.
    user_info.folders[3] = std::string(89, 'n') + "&x";
    for (int i = 4; i < 150; i++) user_info.folders[i] = "Folder number " + std::to_string(i) + std::string(30, '.');
    user_info.folder_count = 150;
    fld_option_list("fldlist", -5);
    const std::string& list = var_get("fldlist");
    EXPECT_NE(list.find(std::string(89, 'n') + "&amp;</option>"), std::string::npos);
    // The entry that crosses the limit is still finished, so the list is a little longer than
    // FLD_OPTIONS_MAX. Stopped this way it ends with a closing tag and a newline, while a complete
    // list leaves its last option open.
    EXPECT_GT(list.size(), FLD_OPTIONS_MAX);
    EXPECT_LT(list.size(), FLD_OPTIONS_MAX + 200);
    EXPECT_EQ(list.substr(list.size() - 10), "</option>\n");
}

TEST_F(list_blocks, text_eq_nocase_table)
{
    // Folding ignores the 0x20 bit for more than letters: [ is 0x5B and { is 0x7B, so they compare
    // equal. Bytes above 0x7F are not folded, so 0xC4 and 0xE4 differ although they are also 0x20
    // apart.
    struct row {
        const char *a, *b;
        bool eq;
    } rows[] = {{"Work", "wORK", true}, {"Work", "Works", false}, {"[x]", "{x}", true},
                {"\xC4", "\xE4", false}, {"", "", true},           {"a", "", false}};
    for (const row& r : rows) EXPECT_EQ(text_eq_nocase(r.a, r.b), r.eq) << r.a << " " << r.b;
    // the folder lookup by name folds the same way
    EXPECT_EQ(fld_find_by_name("WORK & <PLAY>"), 3);
    user_info.folders[3] = "\xC4rger";
    EXPECT_EQ(fld_find_by_name("\xE4rger"), -1);
}

TEST_F(list_blocks, text_is_blank_table)
{
    EXPECT_TRUE(text_is_blank((const char*)nullptr));
    EXPECT_TRUE(text_is_blank(" \t\r\n"));
    EXPECT_TRUE(text_is_blank(""));
    EXPECT_FALSE(text_is_blank(" x "));
}

TEST_F(list_blocks, body_texts)
{
    EXPECT_EQ(tpl_item_pre(false), "<pre>");
    EXPECT_EQ(tpl_item_post(false), "</pre>");
    EXPECT_EQ(tpl_item_pre(true), "");
    ini_set(INI_ITEM_PRE1, "<div class=t>");
    EXPECT_EQ(tpl_item_pre(false), "<div class=t>");
    ini_set(INI_ITEM_PRE2, "<div>");
    user_info.v_font = 1;
    EXPECT_EQ(tpl_item_pre(false), "<div>");
    // Wrapping wins over the ini texts and the flag: the opening is <p> although INI_ITEM_PRE2 is
    // set, and the closing is </p> even when true is passed.
    text_view.wrap_width = 1;
    EXPECT_EQ(tpl_item_pre(false), "<p>");
    EXPECT_EQ(tpl_item_post(true), "</p>");
    text_view.wrap_width = -1;
    user_info.v_font = 0;
    ini_set(INI_ITEM_PRE1, "");
    request_state.wml_mode = true;
    EXPECT_EQ(tpl_item_pre(false), "");
}

// item - a message in the buffer and, when indexed, in the loaded index
void item(const std::string& message)
{
    // Only the buffer is filled here; a test adds its index records itself with fld_index_add.
    msgbuf_free();
    msgbuf_add(message);
}

TEST_F(list_blocks, item_vars_of_an_indexed_message)
{
    fld_record r;
    r[FLD_ID] = "7";
    r[FLD_FLAGS] = "replied,read,";
    r[FLD_REMOTE] = "1";
    r[FLD_POPUSER] = "<ann>";
    fld_index_add(fld_index, r);
    r[FLD_ID] = "8";
    fld_index_add(fld_index, r);
    request_vars_reset();
    form_put("item", "7");
    // The subject tests three things at once: the encoded word is decoded, the folded line is
    // joined with its tab kept, and the Subject line after the blank line is ignored because it
    // belongs to the body.
    item("Subject: =?utf-8?Q?Caf=C3=A9?= and\r\n\tmore <b>\r\nFrom: \"Jane\" <jane@x.example>\r\n"
         "X-Priority: 2\r\nHbflags: 1\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\nSubject: no\r\n");
    tpl_item_vars();
    // item_id is not the message's own id: message 7 gives 2 here.
    EXPECT_EQ(var_get("item_id"), "2");
    EXPECT_EQ(var_get("nitems"), "2");
    EXPECT_EQ(var_get("h_isread"), "1");
    EXPECT_EQ(var_get("h_isreplied"), "1");
    EXPECT_EQ(var_get("h_isremote"), "1");
    EXPECT_EQ(var_get("h_popuser"), "&lt;ann&gt;");
    EXPECT_EQ(var_get("h_subject_raw"), "Café and\tmore &lt;b&gt;");
    // The reply prefix goes on h_subject only; h_subject_raw stays without it.
    EXPECT_EQ(var_get("h_subject"), "Re: Café and\tmore &lt;b&gt;");
    EXPECT_EQ(var_get("h_from_trim"), "Jane");
    EXPECT_EQ(var_get("h_pri"), "High");
    EXPECT_EQ(var_get("charset"), "utf-8");
    EXPECT_NE(var_get("b_reply").find("?cmd=reply&amp;item=7&amp;utoken="), std::string::npos);
    EXPECT_NE(var_get("b_child_accept").find("cmd=child_accept&amp;item=7"), std::string::npos);
}

TEST_F(list_blocks, item_vars_of_a_message_gone_from_the_index)
{
    fld_record r;
    r[FLD_ID] = "3";
    fld_index_add(fld_index, r);
    request_vars_reset();
    // Message 9 is not in the index, which holds only 3, and the rest of the value would break out
    // of an HTML attribute if printed as it is.
    form_put("item", "9\"><x");
    item("Subject: RE: hello\r\n\r\n");
    tpl_item_vars();
    // Without a matching record item_id comes out one above nitems.
    EXPECT_EQ(var_get("item_id"), "2");
    EXPECT_EQ(var_get("nitems"), "1");
    EXPECT_EQ(var_get("item"), "9&quot;&gt;&lt;x");
    // A prefix already there, in capitals too, is not doubled.
    EXPECT_EQ(var_get("h_subject"), "RE: hello");
    // The link carries just the leading number of the form value, while the item variable above
    // keeps all of it, escaped.
    EXPECT_NE(var_get("b_forward").find("item=9&amp;"), std::string::npos);
    EXPECT_EQ(var_get("b_child_accept"), "");
    EXPECT_EQ(var_get("h_isread"), "");
}

}  // namespace

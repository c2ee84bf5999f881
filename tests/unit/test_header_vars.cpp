// test_header_vars.cpp - the boundary stack, priorities, display names and
// the header walk of the item page
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailui/header_vars.h"
#include "tests/support/fresh_state.h"

namespace {

// Feeds boundary parameters, priority values, addresses and whole header blocks to the item page's
// header code, mostly from tables of rows, and checks what comes back. Header blocks reach
// msg_headers_read through lines_of, and their results land in shared state: msg_headers, the
// boundary stack and the template variables. That state outlives a call, so the fixture starts a
// test from fresh_cache_state and the loops clear or reset what a row would otherwise inherit from
// the one before.
class header_vars : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_cache_state();
    }
};

// lines_of - a line source over fixed lines
header_line_fn lines_of(const std::vector<std::string>& lines)
{
    // The position is held by a shared pointer so that copies of the returned function go on from
    // the same line instead of starting again. It also lets the lambda, which is not mutable,
    // advance it.
    auto at = std::make_shared<size_t>(0);
    return [lines, at](std::string& line) {
        if (*at >= lines.size()) return false;
        line = lines[(*at)++];
        return true;
    };
}

TEST_F(header_vars, boundary_forms)
{
    struct row {
        const char* line;
        const char* entry;  // "" when nothing is stacked
    } rows[] = {
        {"Content-Type: multipart/mixed; boundary=\"a b c\"", "--a b c"},
        {"Content-Type: multipart/mixed; boundary=plain;charset=x", "--plain"},
        {"Content-Type: multipart/mixed; boundary=word and more", "--word"},
        {"\tBoundary=\"folded\"", "--folded"},
        {"BOUNDARY=upper", "--upper"},
        // the quote of a later parameter does not make the boundary quoted
        {"Content-Type: multipart/mixed; boundary=bare; name=\"x.txt\"", "--bare"},
        {"Content-Type: multipart/mixed; boundary=\"unclosed", "--unclosed"},
        {"Content-Type: text/plain", ""},
        {"Content-Type: multipart/mixed; boundary=", ""},
        {"Content-Type: multipart/mixed; boundary=\"\"", ""},
    };
    for (const row& r : rows) {
        // Without the clear, position 0 would go on holding the first row's boundary and the later
        // rows would compare against it.
        mime_boundary_clear();
        // The return value tells whether something was stacked. The entry is kept with its leading
        // dashes, ready to compare with a body line. A bare value ends at a blank or a semicolon,
        // so "word and more" gives "--word", while a quoted one keeps its blanks and, if unclosed,
        // runs to the end of the line.
        EXPECT_EQ(mime_boundary_add(r.line), *r.entry ? 1 : 0) << r.line;
        EXPECT_EQ(mime_boundary_get(0), r.entry) << r.line;
    }
}

TEST_F(header_vars, boundary_long_is_cut)
{
    std::string b(600, 'x');
    mime_boundary_add("boundary=" + b);
    // The limit counts the boundary alone; the two dashes in front come on top of it.
    EXPECT_EQ(mime_boundary_get(0), "--" + std::string(MIME_BOUNDARY_MAX, 'x'));
}

TEST_F(header_vars, boundary_match_and_end_flag)
{
    mime_boundary_add("boundary=\"=_part 1\"");
    mime_boundary_add("boundary=inner");
    EXPECT_EQ(mime_boundary_count(), 2);
    // A match needs a stacked entry at the very start of the line, but text may follow it.
    // "--inner-" therefore matches "--inner", yet its remaining single dash is not the closing
    // "--", so the end flag stays false. "--inne" is shorter than the entry and fails.
    struct row {
        const char* line;
        int match;
        bool end;
    } rows[] = {
        {"--=_part 1", 1, false},  {"--=_part 1--", 1, true}, {"--inner", 1, false},
        {"--inner--", 1, true},    {"-inner", 0, false},      {"--inne", 0, false},
        {"text --inner", 0, false}, {"", 0, false},            {"--inner-", 1, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(mime_boundary_match(r.line), r.match) << r.line;
        EXPECT_EQ(mime_boundary_end(), r.end) << r.line;
    }
    // the flag is cleared by the next match, even one that fails
    mime_boundary_match("--inner--");
    mime_boundary_match("no");
    EXPECT_FALSE(mime_boundary_end());
}

TEST_F(header_vars, boundary_each_once_and_at_most_200)
{
    // The second round stands for a message walked twice: the same two boundaries must not be
    // stacked again.
    for (int walk = 0; walk < 2; walk++) {
        mime_boundary_add("boundary=one");
        mime_boundary_add("boundary=\"two\"");
    }
    EXPECT_EQ(mime_boundary_count(), 2);
    for (int i = 0; i < 250; i++) mime_boundary_add("boundary=b" + std::to_string(i));
    EXPECT_EQ(mime_boundary_count(), MIME_BOUNDARIES_MAX);
    // "one" and "two" hold positions 0 and 1, so b0 lands at 2 and b197 at 199. The stack is then
    // full and b198 to b249 are dropped, not put in place of older entries.
    EXPECT_EQ(mime_boundary_get(199), "--b197");
    EXPECT_EQ(mime_boundary_get(200), "");
    EXPECT_EQ(mime_boundary_get(-1), "");
    mime_boundary_clear();
    EXPECT_EQ(mime_boundary_count(), 0);
    EXPECT_EQ(mime_boundary_match("--one"), 0);
}

TEST_F(header_vars, priorities)
{
    // A leading digit decides, whatever follows it: 1 and 2 are High, 3 is Normal, 4 and 5 are
    // Low. An empty value or a digit outside that range, such as 9, falls back to Normal.
    struct row {
        const char* value;
        const char* text;
    } rows[] = {
        {"1", "High"},       {"2 (High)", "High"}, {"1 (Highest)", "High"}, {"3", "Normal"},
        {"3 (Normal)", "Normal"}, {"4", "Low"},   {"5 (Lowest)", "Low"},   {"", "Normal"},
        {"Urgent", "High"},  {"URGENT", "High"},   {"non-urgent", "High"},  {"normal", "Normal"},
        {"9", "Normal"},
    };
    for (const row& r : rows) EXPECT_STREQ(mime_priority_text(r.value), r.text) << r.value;
}

TEST_F(header_vars, display_names)
{
    // A name in quotes, in parentheses or in front of the angle bracket is preferred to the
    // address. An empty quoted name falls back to the address, and a bare address ends at the
    // first blank. When a quote, parenthesis or bracket is never closed, the text comes back
    // unchanged instead of being cut at a guess.
    struct row {
        const char* addr;
        const char* name;
    } rows[] = {
        {"\"Jane Doe\" <jane@x.example>", "Jane Doe"},
        {"jane@x.example (Jane Doe)", "Jane Doe"},
        {"\"\" <jane@x.example>", "jane@x.example"},
        {"<jane@x.example>", "jane@x.example"},
        {"  <jane@x.example>", "jane@x.example"},
        {"jane@x.example", "jane@x.example"},
        {"  jane@x.example more", "jane@x.example"},
        {"Jane Doe <jane@x.example>", "Jane Doe"},
        {"Jane Doe\t<jane@x.example>", "Jane Doe"},
        {"\"Jane <jane@x.example>", "\"Jane <jane@x.example>"},
        {"jane@x.example (Jane", "jane@x.example (Jane"},
        {"<jane@x.example", "<jane@x.example"},
        {"\"\" jane@x.example", "jane@x.example"},
        {"", ""},
    };
    for (const row& r : rows) EXPECT_EQ(addr_display_name(r.addr), r.name) << r.addr;
}

TEST_F(header_vars, charset_suffix)
{
    EXPECT_EQ(mime_charset_suffix(), "");  // no message shown: no charset at all
    ini_set(INI_SET_CHARSET, "true");
    EXPECT_EQ(mime_charset_suffix(), "");
    msg_headers_read(lines_of({"Content-Type: text/plain; charset=\"utf-8\""}));
    EXPECT_EQ(mime_charset_suffix(), "; charset=\"utf-8\"");
    ini_set(INI_SET_CHARSET, "false");
    // The message's charset is still held here; the setting alone suppresses it.
    EXPECT_EQ(mime_charset_suffix(), "");
}

// The page charset and the escaper's mode agree: a message's charset that
// the escaper does not know is not sent as the page's.
TEST_F(header_vars, charset_suffix_only_for_charsets_the_escaper_knows)
{
    ini_set(INI_SET_CHARSET, "true");
    // Two rows turn on context and not on the charset's name: ISO-2022-JP is sent only while
    // jis_page is set, and utf-8 is held back once INI_CONTENT_TYPE has a value of its own.
    struct { const char* charset; bool jis_page; const char* content_type; bool sent; } rows[] = {
        {"utf-8", false, "", true},          {"ISO-8859-1", false, "", true},
        {"windows-1252", false, "", true},   {"koi8-r", false, "", true},
        {"ISO-2022-JP", false, "", false},   {"iso-2022-jp", true, "text/html; charset=iso-2022-jp", false},
        {"ISO-2022-JP", true, "", true},     {"UTF-7", false, "", false},
        {"utf-16", false, "", false},        {"hz-gb-2312", false, "", false},
        {"iso-2022-kr", false, "", false},   {"x-unknown", false, "", false},
        {"windows-", false, "", false},      {"utf-8", false, "text/html; charset=utf-8", false},
        // a family's name is sent only as long as a Content-type line takes one
        {"windows-12520000000000000000000000000000", false, "", true},
        {"cp125100000000000000000000000000000000000", false, "", false},
    };
    for (auto& r : rows) {
        text_view.jis_page = r.jis_page;
        ini_set(INI_CONTENT_TYPE, r.content_type);
        msg_headers_read(lines_of({std::string("Content-Type: text/plain; charset=\"") + r.charset + "\""}));
        // The charset is repeated in the letter case the message used, so ISO-8859-1 is not
        // lowered.
        EXPECT_EQ(mime_charset_suffix(), r.sent ? std::string("; charset=\"") + r.charset + "\"" : "") << r.charset;
    }
    // text_view is global and the rows above wrote to it, so it is put back before other tests
    // run.
    text_view_reset();
}

TEST_F(header_vars, charset_forms)
{
    struct row {
        const char* type;
        const char* charset;
        bool set;  // the variable is set
    } rows[] = {
        {"text/plain; charset=\"iso-8859-1\"", "iso-8859-1", true},
        {"text/plain; charset=utf-8", "utf-8", true},
        {"text/plain; charset=utf-8; format=flowed", "utf-8", true},
        {"text/plain; charset= \"koi8-r\" x", "koi8-r", true},
        {"text/plain;charset=utf-8", "", false},
        {"text/plain", "", false},
        {"text/plain; charset=", "", true},
        {"text/plain; charset=\"<b>\"", "<b>", true},
    };
    for (const row& r : rows) {
        // Emptying the variables first makes the count below speak for this row only. It separates
        // a charset that is present but empty, which sets the variable, from none at all; var_get
        // returns an empty text for both.
        tpl_vars_reset();
        msg_headers_read(lines_of({std::string("Content-type: ") + r.type}));
        EXPECT_EQ(msg_headers.charset, r.charset) << r.type;
        // The field keeps the raw text and the template variable the escaped one, as the "<b>" row
        // shows.
        EXPECT_EQ(var_get("charset"), html_escape(r.charset)) << r.type;
        EXPECT_EQ(tpl_vars_count() > 0, r.set) << r.type;
    }
}

TEST_F(header_vars, header_walk)
{
    msg_headers_read(lines_of({
        "Return-Path: <x@y>",
        "\tboundary=\"dropped\"",
        "Subject: first part",
        "\tsecond part",
        "FROM: Jane <jane@x.example>",
        "To:bob@x.example",
        "X-Priority: 1 (Highest)",
        "Priority: urgent",
        "Content-Transfer-Encoding: Quoted-Printable",
        "Content-Type: multipart/alternative;",
        " boundary=\"alt\"",
        "X-Other: boundary=other",
        "Hbflags: 3",
        "",
        "Subject: body line",
    }));
    const MsgHeaders& h = msg_headers;
    // A folded line is joined with its leading tab or blank kept, and the empty line ends the
    // walk, so the later "Subject: body line" does not replace this value.
    EXPECT_EQ(h.subject, "first part\tsecond part");
    EXPECT_EQ(h.from, "Jane <jane@x.example>");
    EXPECT_EQ(h.to, "bob@x.example");  // only a blank after the name is skipped
    // X-Priority and Priority fill the same field, and here the later line wins over "1
    // (Highest)".
    EXPECT_EQ(h.priority, "urgent");
    EXPECT_EQ(h.content_transfer_encoding, "quoted-printable");
    EXPECT_EQ(h.content_type, "multipart/alternative; boundary=\"alt\"");
    EXPECT_EQ(h.content_type_copy, h.content_type);
    EXPECT_EQ(h.hbflags, "3");
    // The boundary folded under Return-Path is not stacked, while those of Content-Type's folded
    // line and X-Other are, in the order they were met.
    EXPECT_EQ(mime_boundary_count(), 2);
    EXPECT_EQ(mime_boundary_get(0), "--alt");
    EXPECT_EQ(mime_boundary_get(1), "--other");
}
}  // namespace

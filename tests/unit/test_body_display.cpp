// The message body display: a corpus of message structures, hostile HTML,
// paging, uuencoded blocks; and the part list, content-id lookup and part
// download over the same messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "framework/framework.h"
#include "mailstore/cache_io.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailstore/user_record.h"
#include "mailui/body_display.h"
#include "mailui/header_vars.h"
#include "mailui/item_page.h"
#include "mailui/message_parts.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/html_check.h"
#include "tests/support/stdout_capture.h"

namespace {

// crlf - a message written with LF lines as the buffer holds it
std::string crlf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // A CR goes in front of each LF without a look at what stands before it, so the text must
        // come with bare LF ends: "a\r\n" would turn into "a\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Fixture for showing a message held in the global message buffer. A case calls load and then
// show, and loads again before a further show, because the display takes its lines from where the
// buffer stands. It is a struct so that hostile_messages_output, a free function, can call load
// and show.
struct BodyDisplay : ::testing::Test {
    void SetUp() override
    {
        fresh_account_state();
        header_vars_reset();
        reading_state_reset();
        text_view_reset();
        tpl_vars_reset();
        msgbuf_free();
        output_reset();
        // The quoted cases look for this prefix at the start of their lines.
        ini_set(INI_REPLY_PREFIX, ">");
        request_state.cgi_url = "/cgi-bin/fendra";
        request_state.header_written = true;  // the page's header is not the subject here
        // Item 7 and folder 0 come back as "item=7" and "fld=0" in the part links that the cases
        // compare letter by letter.
        form_put("item", "7");
        form_put("fld", "0");
    }
    void TearDown() override { msgbuf_free(); }

    // load - the message into the buffer with its header read
    void load(std::string_view msg)
    {
        // What is left of the former message goes first, then the new text comes in. Reading the
        // header last takes its lines off the buffer, so the display starts at the body.
        msgbuf_free();
        header_vars_reset();
        reading_state_reset();
        msgbuf_add(crlf(msg));
        msg_headers_read(msgbuf_getline);
    }
    std::string show(int quote = 0, const char* end = "\n")
    {
        return stdout_of([&] { tpl_show_item(quote, end); });
    }
};

// The two parts use different words, "Plain" and "Rich", so the output tells which one was chosen.
// The angle brackets test escaping, and the soft break inside "here" tests that lines are joined
// before they are shown.
const char ALTERNATIVE[] =
    "From: a@example.org\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\n"
    "\n"
    "--alt\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "\n"
    "Plain <words> here\n"
    "--alt\n"
    "Content-Type: text/html; charset=utf-8\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "<p>Rich <b>words</b> he=\n"
    "re</p>\n"
    "--alt--\n";

// The file name has a blank and brackets, which its link has to do without. The text before the
// first boundary should not be shown, and the base64 line is cut out by a later case that counts
// on its 12 characters and line end.
const char MIXED[] =
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=mix\n"
    "\n"
    "This is a multi-part message in MIME format.\n"
    "--mix\n"
    "Content-Type: text/plain\n"
    "\n"
    "See the attachment.\n"
    "--mix\n"
    "Content-Type: application/pdf; name=\"re port(1).pdf\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"re port(1).pdf\"\n"
    "\n"
    "JVBERi0xLjQK\n"
    "--mix--\n";

// The page names its image by "logo@x" without angle brackets, while the Content-ID header has
// them.
const char RELATED[] =
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/related; boundary=rel\n"
    "\n"
    "--rel\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>Logo: <img src=\"cid:logo@x\"></p>\n"
    "--rel\n"
    "Content-Type: image/png; name=logo.png\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-ID: <logo@x>\n"
    "\n"
    "iVBORw0KGgo=\n"
    "--rel--\n";

// Text stands before, between and after the two blocks. A data line starts with its length as a
// character counted from 32: '#' (35) means 3 bytes, '%' (37) means 5.
const char UUENCODED[] =
    "Subject: pictures\n"
    "\n"
    "Two files follow.\n"
    "begin 644 cat.gif\n"
    "#0V%T\n"
    "`\n"
    "end\n"
    "and\n"
    "begin 600 notes.txt\n"
    "%;F]T97,*\n"
    "`\n"
    "end\n"
    "done\n";

// The first part of the outer multipart is a multipart itself, and the message ends inside the
// last attachment.
const char NESTED_UNENDED[] =
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=outer\n"
    "\n"
    "--outer\n"
    "Content-Type: multipart/alternative; boundary=inner\n"
    "\n"
    "--inner\n"
    "Content-Type: text/plain\n"
    "\n"
    "inner plain\n"
    "--inner\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>inner html</p>\n"
    "--inner--\n"
    "--outer\n"
    "Content-Type: text/plain; name=notes.txt\n"
    "Content-Disposition: attachment; filename=notes.txt\n"
    "\n"
    "attached notes\n";  // no closing boundary

TEST_F(BodyDisplay, AlternativeShownAsHtmlWmlAndQuote)
{
    load(ALTERNATIVE);
    std::string html = show();
    EXPECT_NE(html.find("<hr>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>Rich <b>words</b> here</p>"), std::string::npos) << html;
    EXPECT_EQ(html.find("Plain"), std::string::npos) << html;

    // A WML page takes the plain text of the alternative, where an HTML page takes the rich one.
    request_state.wml_mode = true;
    load(ALTERNATIVE);
    std::string wml = show();
    EXPECT_NE(wml.find("Plain &lt;words&gt; here"), std::string::npos) << wml;
    EXPECT_EQ(wml.find("Rich"), std::string::npos) << wml;
    // The mode is a global and has to be off again before the quoted view below.
    request_state.wml_mode = false;

    load(ALTERNATIVE);
    // Quoting also picks the plain part, and the prefix stands in front of the escaped text.
    std::string quoted = show(1);
    EXPECT_NE(quoted.find(">Plain &lt;words&gt; here\n"), std::string::npos) << quoted;
    EXPECT_EQ(quoted.find("Rich"), std::string::npos) << quoted;
}

TEST_F(BodyDisplay, MixedWithAndWithoutInline)
{
    user_info.v_inline = 1;
    load(MIXED);
    std::string on = show();
    EXPECT_NE(on.find("See the attachment."), std::string::npos) << on;
    // The name in the address is cleaned to "report1.pdf", while the visible text keeps the blank
    // and brackets. The ampersands are written as entities because the link stands in HTML.
    EXPECT_NE(on.find("<a href=\"/cgi-bin/fendra/report1.pdf?cmd=item&amp;item=7&amp;utoken=&amp;"
                      "part=2&amp;fld=0&amp;/report1.pdf\" target=\"_blank\" rel=\"noopener\">"
                      "re port(1).pdf</a>"),
              std::string::npos)
        << on;
    EXPECT_EQ(on.find("http://"), std::string::npos) << "part links are relative";
    user_info.v_inline = 0;
    load(MIXED);
    // With inline view off the body has no link to the file; the part list below still offers it.
    std::string off = show();
    EXPECT_EQ(off.find("part=2"), std::string::npos) << off;
    std::string names;
    std::string list = part_list(names);
    // The names come back in their cleaned form, with a blank after the name.
    EXPECT_EQ(names, "report1.pdf ");
    EXPECT_NE(list.find("part=2"), std::string::npos);
    EXPECT_EQ(list.back(), ' ');
    load(MIXED);
    EXPECT_EQ(show(1).find("This is a multi-part message"), std::string::npos);
}

// A sent copy keeps an attachment's header only: its name is listed as not
// kept, with no link that would give nothing; so does the body display's
// own link (or inline image) with inline view on.
TEST_F(BodyDisplay, APartWhoseContentsWereNotKeptHasNoLink)
{
    std::string copy = MIXED;
    // 13 is the base64 line's 12 characters and its line end, so the part keeps its header and the
    // blank line after it.
    copy.replace(copy.find("JVBERi0xLjQK\n"), 13, "");
    load(copy);
    std::string names;
    std::string list = part_list(names);
    EXPECT_NE(list.find("re port(1).pdf (not kept)"), std::string::npos) << list;
    EXPECT_EQ(list.find("<a "), std::string::npos) << list;
    load(MIXED);
    EXPECT_NE(part_list(names).find("part=2"), std::string::npos);

    std::string image = MIXED;
    // The lengths 38 and 25 are those of the two texts being replaced, closing quotes included; a
    // change to the names in MIXED means counting them anew.
    image.replace(image.find("application/pdf; name=\"re port(1).pdf\""), 38, "image/png; name=\"dot.png\"");
    image.replace(image.find("filename=\"re port(1).pdf\""), 25, "filename=\"dot.png\"");
    std::string image_copy = image;
    // Here an empty line stays where the contents were, and the copy below loses the closing
    // boundary too, so three forms of an empty part are tried.
    image_copy.replace(image_copy.find("JVBERi0xLjQK\n"), 13, "\n");
    std::string cut_copy = copy.substr(0, copy.find("--mix--"));
    struct { const char* what; std::string message, name; bool kept; } rows[] = {
        {"file", MIXED, "re port(1).pdf", true},
        {"file not kept", copy, "re port(1).pdf", false},
        {"file not kept, no closing boundary", cut_copy, "re port(1).pdf", false},
        {"image", image, "dot.png", true},
        {"image not kept", image_copy, "dot.png", false},
    };
    for (const auto& r : rows) {
        for (int inline_view : {1, 0}) {
            user_info.v_inline = inline_view;
            load(r.message);
            std::string out = show();
            EXPECT_NE(out.find("See the attachment."), std::string::npos) << r.what << out;
            bool linked = out.find("part=2") != std::string::npos;
            bool named = out.find(r.name + " (not kept)") != std::string::npos;
            // With inline view on, a part has either its link or the "(not kept)" note; with it
            // off, the body has neither.
            EXPECT_EQ(linked, inline_view && r.kept) << r.what << " inline " << inline_view << out;
            EXPECT_EQ(named, inline_view && !r.kept) << r.what << " inline " << inline_view << out;
            // This catches a note that stands there without the expected file name in front of it.
            EXPECT_EQ(out.find("(not kept)") != std::string::npos, named) << r.what << out;
        }
    }
}

TEST_F(BodyDisplay, HiddenCidImageShownOnceThroughItsLink)
{
    user_info.v_inline = 1;
    load(RELATED);
    std::string out = show();
    // The cid address in the page is replaced by a link to part 2, the image's own number.
    EXPECT_NE(out.find("<img src=\"/cgi-bin/fendra?cmd=item&amp;item=7&amp;utoken=&amp;part=2&amp;fld=0\">"),
              std::string::npos)
        << out;
    // The search starts one character behind the first image tag, so it finds a second one if the
    // image part were also shown by itself.
    EXPECT_EQ(out.find("<img", out.find("<img") + 1), std::string::npos) << "image shown twice: " << out;
    // The id is found with or without its angle brackets, and -1 means that no part has it.
    EXPECT_EQ(part_find_cid("<logo@x>"), 2);
    EXPECT_EQ(part_find_cid("logo@x"), 2);
    EXPECT_EQ(part_find_cid("nothing@x"), -1);
}

TEST_F(BodyDisplay, UuencodedBlocksNumberedFrom100)
{
    user_info.v_inline = 1;
    load(UUENCODED);
    std::string out = show();
    // Blocks count up from 100, so cat.gif is 100 and notes.txt is 101, well away from the low
    // numbers of MIME parts.
    EXPECT_NE(out.find("part=100"), std::string::npos) << out;
    EXPECT_NE(out.find("part=101"), std::string::npos) << out;
    EXPECT_NE(out.find("Click for UUencoded Attachment notes.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("#0V%T"), std::string::npos) << out;
    // The text behind the last block must still be shown, so the walk has to leave the block at
    // its "end" line.
    EXPECT_NE(out.find("done"), std::string::npos);
}

TEST_F(BodyDisplay, NestedMultipartsAndMissingFinalBoundary)
{
    user_info.v_inline = 1;
    load(NESTED_UNENDED);
    std::string out = show();
    EXPECT_NE(out.find("inner html"), std::string::npos) << out;
    EXPECT_EQ(out.find("inner plain"), std::string::npos) << out;
    // The inner multipart is part 1, its plain text 2, its HTML 3, and so the attachment is 4. A
    // count of the outer parts alone would give 2.
    EXPECT_NE(out.find("part=4"), std::string::npos) << "nested boundaries count: " << out;
    std::string names;
    part_list(names);
    EXPECT_EQ(names, "notes.txt ");
}

// Hostile HTML that only becomes a tag once decoded: split over
// quoted-printable soft breaks, and inside base64 lines.
std::string hostile_messages_output(BodyDisplay& t)
{
    // "=3D" stands for an equals sign, and a "=" at the line end joins two lines. The words
    // script, onerror and javascript are each split that way, so a filter that looked at single
    // undecoded lines would not see them.
    const std::string script = "<p>hi</p><scr=\nipt>alert(1)</scr=\nipt><img src=3Dx onerr=\nor=3Dalert(2)>"
                               "<a href=3D\"java=\nscript:alert(3)\">x</a>";
    std::string qp = "MIME-Version: 1.0\nContent-Type: text/html\nContent-Transfer-Encoding: "
                     "quoted-printable\n\n" + script + "\n";
    std::string b64_html = "<iframe src=\"http://evil/\"></iframe><svg onload=alert(4)>";
    std::string b64 = b64_encode(b64_html);
    // The base64 text is broken after 10 characters, which is no multiple of four, so the decoder
    // has to carry an unfinished group over to the next line.
    std::string b64_msg = "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n--b\n"
                          "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\n" +
                          b64.substr(0, 10) + "\n" + b64.substr(10) + "\n--b--\n";
    std::string asis = "Content-Type: text/plain\n\n<script>alert(5)</script><b onclick=alert(6)>x</b>\n";
    std::string all;
    for (const std::string& m : {qp, b64_msg}) {
        t.load(m);
        // The zero byte keeps the outputs apart, so the end of one and the start of the next
        // cannot form a text that the searches would find.
        all += t.show() + '\0';
    }
    // The as-is view is switched on for the third message alone and off again afterwards.
    user_info.v_asis = 1;
    t.load(asis);
    all += t.show() + '\0';
    user_info.v_asis = 0;
    return all;
}

// count_of - how often a text stands in another
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search goes on one character further, so overlapping matches count as well: "aaa" holds
    // "aa" twice.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(BodyDisplay, EveryOpenedPartIsClosedAndNothingAfterTheEnd)
{
    for (const char* msg : {MIXED, ALTERNATIVE, NESTED_UNENDED, RELATED}) {
        // The tails stand behind the closing boundary. NESTED_UNENDED has none, so there they join
        // the last attachment, whose contents the body does not show with inline view off.
        for (const char* tail : {"", "\n", "\n\n", "epilogue text\n\n"}) {
            load(std::string(msg) + tail);
            std::string out = show();
            // Counting both tags finds a part left open as well as one closed twice.
            EXPECT_EQ(count_of(out, "<pre>"), count_of(out, "</pre>")) << msg << tail << "\n" << out;
            EXPECT_EQ(out.find("epilogue"), std::string::npos) << out;
        }
    }
}

TEST_F(BodyDisplay, QuotedTextKeepsItsLinesWhole)
{
    // a quoted-printable line broken softly is one quoted line
    load("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
         "one long li=\nne and more=\n text\nsecond\n--m\n"
         "Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--m\n"
         "Content-Type: image/png; name=b.png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--m--\n");
    // The setting may follow load, since it matters when the message is shown.
    user_info.v_inline = 1;
    std::string quoted = show(1);
    // Three lines of the source make one line of text, which gets one prefix, not three.
    EXPECT_NE(quoted.find(">one long line and more text\n>second\n"), std::string::npos) << quoted;
    // In quoted text a file or an image is just a line with its name, with no link or image tag.
    EXPECT_NE(quoted.find("Attachment: a.pdf\n"), std::string::npos) << quoted;
    EXPECT_NE(quoted.find("Attachment: b.png\n"), std::string::npos) << quoted;
    // the same for a single-part quoted-printable message
    load("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\nsoft=\nly joined\nnext\n");
    quoted = show(1);
    EXPECT_NE(quoted.find(">softly joined\n>next\n"), std::string::npos) << quoted;
}

// Every attachment is shown or linked whatever its transfer encoding.
TEST_F(BodyDisplay, AttachmentsOfEveryEncodingAreShownOrLinked)
{
    const std::string html = "<p>An <b>attached</b> page with a=b</p>\n";
    // The quoted-printable form is a fixed text, not made from the argument. It encodes the string
    // above, so the two have to be changed together.
    auto encoded = [](const std::string& text, const std::string& cte) {
        if (cte == "base64") return b64_encode(text) + "\n";
        if (cte == "quoted-printable") return std::string("<p>An <b>attac=\nhed</b> page with a=3Db</p>\n");
        return text;
    };
    // The HTML page is shown itself, the text file becomes a link and the picture an image tag.
    struct {
        const char* type;
        const char* name;
        const char* inline_shows;  // what the body holds with inline view on
    } types[] = {
        {"text/html", "page.html", "<p>An <b>attached</b> page with a=b</p>"},
        {"text/plain", "notes.txt", "part=2&amp;fld=0&amp;/notes.txt\" target=\"_blank\" rel=\"noopener\">notes.txt</a>"},
        {"image/png", "pic.png", "<img src=\"/cgi-bin/fendra/pic.png?cmd=item&amp;item=7&amp;utoken=&amp;part=2"},
    };
    for (const auto& t : types) {
        // Three types and four encodings make twelve messages, which carry the same HTML text as
        // contents whatever type they claim.
        for (const char* cte : {"7bit", "8bit", "quoted-printable", "base64"}) {
            std::string msg = std::string("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
                                          "Content-Type: text/plain\n\nintro\n--m\nContent-Type: ") +
                              t.type + "; name=\"" + t.name + "\"\nContent-Transfer-Encoding: " + cte +
                              "\nContent-Disposition: attachment; filename=\"" + t.name + "\"\n\n" +
                              encoded(html, cte) + "--m--\n";
            std::string what = std::string(t.type) + " " + cte;
            user_info.v_inline = 1;
            load(msg);
            std::string on = show();
            EXPECT_NE(on.find(t.inline_shows), std::string::npos) << what << "\n" << on;
            user_info.v_inline = 0;
            load(msg);
            // With inline view off none of the contents may appear in the body, but the part list
            // has to offer the attachment as part 2.
            std::string off = show(), names;
            EXPECT_EQ(off.find("attached"), std::string::npos) << what << "\n" << off;
            EXPECT_NE(part_list(names).find("part=2&amp;fld=0&amp;/" + std::string(t.name)), std::string::npos)
                << what;
        }
    }
}

TEST_F(BodyDisplay, HostileHtmlDecodedWholeThenSanitised)
{
    std::string all = hostile_messages_output(*this);
    EXPECT_EQ(all.find("<script"), std::string::npos) << all;
    EXPECT_EQ(all.find("onerror"), std::string::npos) << all;
    EXPECT_EQ(all.find("javascript"), std::string::npos) << all;
    EXPECT_EQ(all.find("<iframe"), std::string::npos) << all;
    // The note left in place of the tag shows that the text got as far as the filter and was not
    // merely lost on the way.
    EXPECT_NE(all.find("script tag removed"), std::string::npos) << all;
    std::string found;
    // The parser is an extra tool that may not be installed. The searches above have run by then,
    // so a skip leaves out just this second check.
    if (!html_active_findings(all, found)) GTEST_SKIP() << "python3 html5lib is not installed";
    EXPECT_EQ(found, "");
}

TEST_F(BodyDisplay, PagingCutsOutsideMarkupAndResumes)
{
    std::string body;
    // A link and an ampersand in each line give the cut at 1000 many chances to fall inside markup
    // or an entity.
    for (int i = 0; i < 60; ++i) body += "word" + std::to_string(i) + " see http://example.org/x" +
                                         std::to_string(i) + " & more text here\n";
    std::string msg = "Subject: long\n\n" + body;
    user_info.body_limit = 1000;
    load(msg);
    std::string first = show();
    // The offset of the next page is picked up at once, because the second show sets the same
    // variable anew.
    std::string roffset = var_get("roffset");
    ASSERT_FALSE(roffset.empty());
    EXPECT_NE(first.find("..."), std::string::npos);
    // The dots mark the cut, so what stands before them is the page itself, which must be whole.
    std::string before = first.substr(0, first.find("..."));
    // the cut leaves no open tag, link or entity
    EXPECT_EQ(std::count(before.begin(), before.end(), '<') - std::count(before.begin(), before.end(), '>'), 0)
        << before;
    EXPECT_EQ(before.rfind("<a ") == std::string::npos || before.rfind("</a>") > before.rfind("<a "), true);
    // Only the last ampersand can have been cut in two, so it alone needs its semicolon checked.
    size_t amp = before.rfind('&');
    EXPECT_TRUE(amp == std::string::npos || before.find(';', amp) != std::string::npos);
    // the next page starts at (about) the offset, again outside markup
    size_t last_word = before.rfind("word");
    std::string resume_word = before.substr(last_word, before.find(' ', last_word) - last_word);
    // This stands in for a second request: the output starts afresh, the header counts as written
    // and the offset comes in with the form.
    output_reset();
    request_state.header_written = true;
    form_put("roffset", roffset);
    load(msg);
    std::string second = show();
    EXPECT_EQ(second.find("word0 "), std::string::npos) << second;
    // Skipping the four letters of "word" leaves the number, so "word12" gives 12.
    int n = std::atoi(resume_word.c_str() + 4);
    // The line that the first page broke off in has to have its link on the second page, while the
    // line before it must not come again.
    EXPECT_NE(second.find("x" + std::to_string(n) + "\""), std::string::npos) << second;
    EXPECT_EQ(second.find("word" + std::to_string(n - 1) + " "), std::string::npos) << second;
    EXPECT_NE(second.find("..."), std::string::npos);
    EXPECT_NE(var_get("roffset"), roffset);
}

// ---- later pages resumed from the marks the walk keeps

// paging_messages - long messages of every shape a page of text is cut in:
// one plain text, the text part of a mixed message before a file, a text
// part after an HTML part, quoted-printable soft breaks, a uuencoded block
// in the middle of plain text, and lines longer than a page
std::vector<std::pair<std::string, std::string>> paging_messages()
{
    // The run of w's grows from 0 to 12 and starts over, so the lines differ in length and the
    // pages end at different places in them.
    std::string text;
    for (int i = 0; i < 2500; ++i)
        text += "line" + std::to_string(i) + " see http://example.org/p" + std::to_string(i) +
                " & <more> text, mail ann@x.example " + std::string(i % 13, 'w') + "\n";
    std::string qp;
    // Three lines out of four end in a soft break, so four lines of the source make one long line
    // of text.
    for (int i = 0; i < 2500; ++i)
        qp += "qp" + std::to_string(i) + " caf=C3=A9 and some more words " + (i % 4 ? "soft=\n" : "hard\n");
    std::string uu = "begin 644 pic.gif\nM9&%T80``\nend\n";
    std::string longer;
    // The lines have from 200 to 2000 letters, in steps of 300.
    for (int i = 0; i < 300; ++i) longer += std::string(200 + i % 7 * 300, (char)('a' + i % 26)) + " end\n";
    const std::string mime = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
    return {
        {"plain", "Subject: plain\n\n" + text},
        {"mixed", "Subject: mixed\n" + mime + "--b\nContent-Type: text/plain\n\n" + text +
                      "--b\nContent-Type: application/octet-stream; name=\"f.bin\"\n"
                      "Content-Transfer-Encoding: base64\n\nAAAA\n--b--\n"},
        {"html first", "Subject: h\n" + mime + "--b\nContent-Type: text/html\n\n<p>Hi <b>there</b></p>\n"
                       "--b\nContent-Type: text/plain\n\n" + text + "--b--\n"},
        {"quoted-printable", "Subject: qp\n" + mime + "--b\nContent-Type: text/plain\n"
                             "Content-Transfer-Encoding: quoted-printable\n\n" + qp + "--b--\n"},
        {"uuencoded", "Subject: uu\n\n" + text.substr(0, text.size() / 2) + uu + text.substr(text.size() / 2)},
        {"long lines", "Subject: long\n\n" + longer},
    };
}

// Fixture for paging with the marks kept in the user's page.pos file. It calls body_display with a
// source of its own, which counts the lines read and passes a file's stat data along, so a case
// can compare a page resumed from the marks with one walked from the start.
struct PageResume : BodyDisplay {
    cgi_area area;
    // The stat data stands for the message file the marks belong to; a case changes the inode
    // number here to pose as another file.
    struct stat stamp {};
    size_t lines_read = 0;
    int quote = 0;
    void SetUp() override
    {
        BodyDisplay::SetUp();
        ini_set(INI_WORKAREA, area.work);
        user_info.user_id = "ann@pop1";
        // The user's directory has to exist before the message file is written into it.
        dir_create_parents(user_file_path("page.pos"));
        write_file(user_file_path("m.txt"), "message");
        ASSERT_EQ(::stat(user_file_path("m.txt").c_str(), &stamp), 0);
        stamp.st_ctim.tv_sec -= 10;  // a message file that stood still a while
    }
    // page - one page of the loaded message from roffset, as the message
    // page shows it; `fresh` without any kept marks
    std::string page(const std::string& msg, const std::string& roffset, bool fresh)
    {
        // Without the file there is nothing to resume from, so the walk has to begin at the top of
        // the message.
        if (fresh) std::remove(user_file_path("page.pos").c_str());
        output_reset();
        request_state.header_written = true;
        // The former page's offset is cleared along with the other variables, so an empty roffset
        // afterwards means that no page follows.
        tpl_vars_reset();
        form_put("roffset", roffset);
        load(msg);
        // load reads the header straight from the buffer, past the counter, so the count is of the
        // lines the display asks for.
        lines_read = 0;
        body_source src{[&](std::string& line) {
                            ++lines_read;
                            return msgbuf_getline(line);
                        },
                        msgbuf_text(), [] { msgbuf_skip_base64(); }, [] { return msgbuf_tell(); },
                        [](size_t pos) { msgbuf_seek(pos); }, &stamp};
        return stdout_of([&] { body_display(src, quote, "\n"); });
    }
};

// Every later page shown from the kept marks is byte for byte the page a
// walk from the start shows, for every shape of message, shown and quoted
// for a reply (where only a single text is paged); and a later page reads
// from its offset: about its own lines, not those before it.
TEST_F(PageResume, LaterPagesFromTheMarksAreThePagesFromTheStart)
{
    user_info.body_limit = 20000;
    for (const auto& [kind, msg] : paging_messages()) {
        for (int q : {0, 1}) {
            if (q && msg.find("multipart") != std::string::npos) continue;
            quote = q;
            std::string name = kind + (q ? " quoted" : "");
            std::string roffset = "0";
            int pages = 0;
            // The first page starts without marks from the message before.
            std::remove(user_file_path("page.pos").c_str());
            // An empty offset ends the loop. The limit of 40 stops it if the offsets never run
            // out.
            while (!roffset.empty() && pages < 40) {
                // The resumed page comes first, on the marks that the previous round's walk from
                // the start left behind. The fresh page then deletes them and leaves new ones for
                // the next round.
                std::string marked = page(msg, roffset, false);
                size_t marked_lines = lines_read;
                // The offset is kept here because the fresh page sets the same variable, and the
                // two have to agree.
                std::string next = var_get("roffset");
                std::string fresh = page(msg, roffset, true);  // leaves its own marks
                ASSERT_EQ(marked, fresh) << name << " page " << pages << " from " << roffset;
                ASSERT_EQ(var_get("roffset"), next) << name << " page " << pages;
                // By the fourth page a walk from the start has read about four pages of lines and
                // a resumed one about one, so half is a wide margin. The long lines are left out
                // of this comparison.
                if (pages >= 3 && kind != "long lines") {
                    EXPECT_LT(marked_lines * 2, lines_read) << name << " page " << pages;
                }
                roffset = next;
                ++pages;
            }
            // More than three pages are needed for the line count above to be compared at all.
            EXPECT_GT(pages, 3) << name;
            EXPECT_TRUE(roffset.empty()) << name << " ends";
        }
    }
}

// Marks made for another view of the message (another wrap width, quoted
// for a reply), for another message or damaged on disk are not used: the
// page is the one a walk from the start shows.
TEST_F(PageResume, MarksOfAnotherViewOrMessageAreNotUsed)
{
    user_info.body_limit = 20000;
    const std::string msg = paging_messages()[0].second;
    page(msg, "0", true);
    // This is the offset of the second page, and the one taken after the next call is that of the
    // third, which the changes below are tried on.
    std::string at = var_get("roffset");
    page(msg, at, false);
    std::string later = var_get("roffset");
    ASSERT_FALSE(later.empty());
    // A change is applied after the marks are made and undone after the comparison, so the next
    // row starts from the plain view again.
    struct change {
        const char* what;
        std::function<void()> apply, undo;
    } changes[] = {
        {"wrap width", [] { ini_set(INI_READ_WRAP, "40"); }, [] { ini_set(INI_READ_WRAP, "0"); }},
        {"font view", [] { user_info.v_font = 1; }, [] { user_info.v_font = 0; }},
        {"quoted for a reply", [&] { quote = 1; }, [&] { quote = 0; }},
        {"another message file", [&] { stamp.st_ino += 1; }, [&] { stamp.st_ino -= 1; }},
        {"damaged file", [&] {
             std::string bad = read_file(user_file_path("page.pos"));
             // One byte in the middle is altered and the length stays the same, so the size of the
             // file cannot give the damage away.
             bad[bad.size() / 2] ^= 0x55;
             write_file(user_file_path("page.pos"), bad);
         }, [] {}},
    };
    for (const change& c : changes) {
        page(msg, "0", true);
        page(msg, at, false);  // marks up to the second page's cut
        c.apply();
        // Both pages are made under the changed setting, first with the old marks in place and
        // then without them. If the marks were used the texts could differ.
        std::string marked = page(msg, later, false);
        std::string fresh = page(msg, later, true);
        EXPECT_EQ(marked, fresh) << c.what;
        c.undo();
    }
}

TEST_F(BodyDisplay, I9TextOfASenderLeavesTheIndexAlone)
{
    // The text reads like a notice about a message left on the server, but here it is the body of
    // an ordinary mail, so it has to be shown as text and start no repair.
    std::string note = "I9: This message was too large to cache (120 kbytes) so it has been left on the server.";
    load("Subject: fake\n\n" + note + "\n");
    std::string out = show();
    EXPECT_NE(out.find("I9: This message"), std::string::npos) << out;
    EXPECT_EQ(out.find("Repairing"), std::string::npos) << out;
}

// ---- the part download

struct PartDownload : BodyDisplay {
    std::string part(int n)
    {
        return stdout_of([&] { show_part(n); });
    }
};

TEST_F(PartDownload, Base64PartByteExactWithItsLength)
{
    std::string bytes;
    // 7 and 256 have no common factor, so the bytes run through all 256 values, zero and line ends
    // included, which a text-minded copy would spoil.
    for (int i = 0; i < 3000; ++i) bytes += (char)(i * 7 % 256);
    std::string b64 = b64_encode(bytes), lines;
    // The encoded text is broken into lines of 76 characters, the longest that MIME allows.
    for (size_t i = 0; i < b64.size(); i += 76) lines += b64.substr(i, 76) + "\n";
    load("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
         "Content-Type: application/octet-stream; name=x.bin\nContent-Transfer-Encoding: base64\n\n" +
         lines + "--m\nContent-Type: text/plain\n\nsecond\n--m--\n");
    std::string out = part(1);
    size_t split = out.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    // The head keeps the line end of its last line, so a search for a line with its "\n" also
    // works there. The body starts behind the blank line.
    std::string head = out.substr(0, split + 1), body = out.substr(split + 2);
    EXPECT_NE(head.find("Content-type: application/octet-stream\n"), std::string::npos) << head;
    // 3000 is the size after decoding, not that of the longer base64 text.
    EXPECT_NE(head.find("Content-length: 3000\n"), std::string::npos) << head;
    EXPECT_NE(head.find("X-Content-Type-Options: nosniff\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"x.bin\""), std::string::npos) << head;
    EXPECT_EQ(body, bytes);
    std::string text = part(2);
    EXPECT_NE(text.find("Content-type: text/plain\n"), std::string::npos);
    EXPECT_EQ(text.find("Content-Disposition"), std::string::npos) << "plain text is shown in place";
    EXPECT_EQ(text.substr(text.find("\n\n") + 2), "second\n");
}

TEST_F(PartDownload, WholeBodyAndUuencodedBlocks)
{
    load("MIME-Version: 1.0\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n\n" +
         b64_encode("GIF89a-bytes") + "\n");
    // Number 99 asks for the whole body, decoded by the encoding in the message's own header.
    std::string whole = part(99);
    EXPECT_NE(whole.find("Content-type: image/gif\n"), std::string::npos) << whole;
    EXPECT_EQ(whole.substr(whole.find("\n\n") + 2), "GIF89a-bytes");
    load(UUENCODED);
    std::string first = part(100), second = part(101);
    // cat.gif is sent as an image, while notes.txt goes out as plain bytes in spite of its name.
    EXPECT_NE(first.find("Content-type: image/gif\n"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.find("\n\n") + 2), "Cat");
    EXPECT_NE(second.find("Content-type: application/octet-stream\n"), std::string::npos) << second;
    EXPECT_EQ(second.substr(second.find("\n\n") + 2), "notes");
    // A number behind the last block still gets a proper answer, with a length of 0.
    std::string none = part(102);
    EXPECT_NE(none.find("Content-length: 0\n"), std::string::npos) << none;
}

TEST_F(PartDownload, HtmlPartIsNeverShownInPlace)
{
    load("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
         "Content-Type: text/html\n\n<script>alert(1)</script>\n--m--\n");
    std::string out = part(1);
    // The part has no name, so the header line ends right after "attachment".
    EXPECT_NE(out.find("Content-Disposition: attachment\n"), std::string::npos) << out;
    EXPECT_NE(out.find("X-Content-Type-Options: nosniff\n"), std::string::npos) << out;
}

// The type of a part answer is fendra's own: only a bare type of the
// allow-list is shown in place; anything else, however it is spelled, is a
// file to save, and every part answer carries the message page's policy.
TEST_F(PartDownload, HostileTypesAreSavedNeverShown)
{
    // A comma after the type makes it unusable and the answer falls back to plain bytes.
    // Parameters are dropped, except that plain text keeps its charset without quotes; a charset
    // holding a semicolon is dropped too.
    struct {
        const char* type;
        const char* sent;  // the Content-type line fendra writes
        bool in_place;
    } cases[] = {
        {"text/plain;, text/html", "application/octet-stream", false},
        {"image/png;,text/html", "application/octet-stream", false},
        {"image/png;,image/svg+xml", "application/octet-stream", false},
        {"text/plain;,text/xml", "application/octet-stream", false},
        {"text/plain, text/html", "application/octet-stream", false},
        {"text/plain; charset=\"utf-8\", text/html", "application/octet-stream", false},
        {"image/svg+xml", "image/svg+xml", false},
        {"text/html; charset=utf-8", "text/html", false},
        {"text/xml", "text/xml", false},
        {"application/pdf; name=\"a.pdf\"", "application/pdf", false},
        {"TEXT/PLAIN; charset=ISO-8859-1", "text/plain; charset=ISO-8859-1", true},
        {"text/plain; charset=\"utf-8\"; format=flowed", "text/plain; charset=utf-8", true},
        {"text/plain; charset=\"a;b\"", "text/plain", true},
        {"image/png", "image/png", true},
        {"image/jpeg; name=a.jpg", "image/jpeg", true},
        {"image/gif", "image/gif", true},
    };
    const std::string body = "<script>alert(1)</script>\n";
    for (const auto& c : cases) {
        // The type is tried on a part of a multipart and on the whole body, since the two come
        // from different headers.
        for (int n : {1, 99}) {
            if (n == 1)
                load(std::string("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
                                 "Content-Type: ") + c.type + "\n\n" + body + "--m--\n");
            else
                load(std::string("MIME-Version: 1.0\nContent-Type: ") + c.type + "\n\n" + body);
            std::string out = part(n);
            std::string head = out.substr(0, out.find("\n\n") + 1);
            EXPECT_NE(head.find(std::string("Content-type: ") + c.sent + "\n"), std::string::npos)
                << c.type << " part " << n << "\n" << head;
            // Shown in place means that the answer has no attachment line; the nosniff and policy
            // lines are expected either way.
            EXPECT_EQ(head.find("Content-Disposition: attachment") == std::string::npos, c.in_place)
                << c.type << " part " << n << "\n" << head;
            EXPECT_NE(head.find("X-Content-Type-Options: nosniff\n"), std::string::npos) << c.type;
            EXPECT_NE(head.find("Content-Security-Policy: default-src 'none'; script-src 'none';"),
                      std::string::npos)
                << c.type << "\n" << head;
        }
    }
}

// The length sent is the length of the bytes sent, also where the MIME
// structure is malformed (a boundary met before the line that declares it).
TEST_F(PartDownload, LengthIsTheBytesSentForMalformedMime)
{
    // In the first message "--b2" stands in part 1, before part 2 declares that boundary; in the
    // second "--x" does the same inside base64 lines.
    const char* msgs[] = {
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\n"
        "line one\n--b2\nline two\n--m\nContent-Type: multipart/alternative; boundary=b2\n\n--b2\n"
        "Content-Type: text/plain\n\ninner\n--b2--\n--m--\n",
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n"
        "Content-Transfer-Encoding: base64\n\nbGluZSBvbmUK\n--x\nbGluZSB0d28K\n--m\nContent-Type: text/plain;"
        " boundary=x\n\n--x\n--m--\n",
    };
    for (const char* msg : msgs) {
        // Not every number need name a part with contents; the length has to match the bytes for
        // an empty answer too.
        for (int n : {1, 2, 3, 99}) {
            load(msg);
            std::string out = part(n);
            size_t split = out.find("\n\n");
            ASSERT_NE(split, std::string::npos);
            std::string head = out.substr(0, split + 1), body = out.substr(split + 2);
            // The expected length is taken from the bytes that were caught, so the check holds
            // however the broken structure is read.
            EXPECT_NE(head.find("Content-length: " + std::to_string(body.size()) + "\n"), std::string::npos)
                << "part " << n << "\n" << out;
        }
    }
    load(msgs[0]);
    std::string first = part(1);
    // When part 1 is read b2 is not yet declared as a boundary, so that line is ordinary text and
    // all three lines are sent.
    EXPECT_EQ(first.substr(first.find("\n\n") + 2), "line one\n--b2\nline two\n") << "read as it stands";
}

TEST(PathBasename, AnySeparator)
{
    // The name is what follows the last backslash, slash or colon, and a path with none of them is
    // returned whole.
    EXPECT_EQ(path_basename("C:\\docs\\sub\\file.txt"), "file.txt");
    EXPECT_EQ(path_basename("a/b:c"), "c");
    EXPECT_EQ(path_basename("plain"), "plain");
}

}  // namespace

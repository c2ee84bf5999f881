// The HTML sanitiser: hostile input, what stays, charsets, content ids.
#include <gtest/gtest.h>


#include "framework/framework.h"
#include "mailui/html_sanitize.h"
#include "tests/support/fresh_state.h"
#include "tests/support/html_check.h"

namespace {

// Feeds mail HTML to html_strip_active and compares what comes back with the text that may stay,
// from hostile markup to plain layout, charsets and very deep nesting. The hostile table is judged
// twice: by a word search on each output and by a parser run over all the outputs joined. Content
// id links are a second pass: html_cid_src_replace takes the output of html_strip_active and asks
// a callback for each link. SetUp clears the account state first, so no test depends on what an
// earlier one left.
struct HtmlSanitize : ::testing::Test {
    void SetUp() override { fresh_account_state(); }
};

// Inputs that try to run, load or submit something; none may survive.
const char* const HOSTILE[] = {
    "<script>alert(1)</script>hello",
    "<SCRIPT SRC=//evil/x.js></SCRIPT>",
    "<scr<script>ipt>alert(1)</script>",
    "<img src=x onerror=alert(1)>",
    "<img src=\"javascript:alert(1)\">",
    "<img src=\" java\tscript:alert(1)\">",
    "<a href=\"javascript:alert(1)\">x</a>",
    "<a href=\"JaVaScRiPt&#58;alert(1)\">x</a>",
    "<a href=\"&#x6A;avascript:alert(1)\">x</a>",
    "<a href=\"\x01javascript:alert(1)\">x</a>",
    "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>",
    "<a href=\"vbscript:msgbox(1)\">x</a>",
    "<iframe src=\"http://evil/\"></iframe>",
    "<object data=\"http://evil/x.swf\"></object><embed src=\"http://evil/x.swf\">",
    "<applet code=\"X.class\"></applet>",
    "<form action=\"http://evil/\"><input name=p type=password><button>go</button></form>",
    "<meta http-equiv=\"refresh\" content=\"0;url=http://evil/\">",
    "<base href=\"http://evil/\"><a href=\"x\">x</a>",
    "<link rel=stylesheet href=\"http://evil/x.css\">",
    "<style>@import 'http://evil/x.css'; body{background:url(http://evil/)}</style>",
    "<div style=\"background:url(http://evil/x)\">x</div>",
    "<div style=\"width:expression(alert(1))\">x</div>",
    "<div style=\"background:u\\rl(http://evil/)\">x</div>",
    "<svg onload=alert(1)><script>alert(1)</script></svg>",
    "<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>",
    "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
    "<table background=\"http://evil/x\"><tr><td background=\"javascript:x\">x</td></tr></table>",
    "<body onload=alert(1)>x</body>",
    "<video poster=\"http://evil/\"><source src=\"http://evil/\"></video>",
    "<audio src=\"http://evil/x\"></audio><bgsound src=\"http://evil/x\">",
    "<img srcset=\"http://evil/x 1x\" src=\"cid:a\">",
    "<!--<script>alert(1)</script>--><p>ok</p>",
    "<![CDATA[<script>alert(1)</script>]]>",
    "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
    "<template><script>alert(1)</script></template>",
    "<isindex action=\"javascript:alert(1)\">",
    "<textarea><script>alert(1)</script></textarea>",
    "<xmp><script>alert(1)</script></xmp>",
    "<a href=\"http://ok/\" onclick=\"alert(1)\" ping=\"http://evil/\">x</a>",
    "<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">",
    "<div id=\"x\" class=\"login\" style=\"position:fixed;top:0\">x</div>",
    "<a href=x>relative</a><img src=\"/cgi-bin/fendra?cmd=logout\">",
    "<plaintext><script>alert(1)</script>",
};

TEST_F(HtmlSanitize, HostileHtmlParsedByHtml5libHasNothingActive)
{
    std::string all;
    for (const char* in : HOSTILE) {
        std::string out = html_strip_active(in);
        // The word may not appear at all, not even as plain text, so an entry whose visible text
        // held it would fail here. The search ignores case, which covers the mixed-case entries.
        EXPECT_EQ(text_find_nocase(out, "javascript"), std::string::npos) << in;
        // The hostile entries use this host name for what they would load or submit to, so finding
        // it in the output means an outside reference survived.
        EXPECT_EQ(text_find_nocase(out, "evil"), std::string::npos) << in << " -> " << out;
        all += out;
        // A zero byte ends each output in the joined text. It is added as a char because appending
        // the string literal "\0" would add nothing.
        all += '\0';
    }
    std::string found;
    // The skip stands after the loop, so the word searches still run and can fail on a machine
    // without the parser.
    if (!html_active_findings(all, found)) GTEST_SKIP() << "python3 html5lib is not installed";
    EXPECT_EQ(found, "");
}

// One input with the exact text expected back for it.
struct Kept {
    const char* in;
    const char* out;
};

// The whole output is compared, so these cases also fix how markup is rewritten. Attribute values
// gain double quotes, a table gains its tbody, open elements are closed, and an unknown element
// goes while its children stay. In the style case only the position declaration is dropped. The
// https link gains target and rel, but the mailto and #top links do not.
TEST_F(HtmlSanitize, KeepsWhatMailLayoutNeeds)
{
    const Kept cases[] = {
        {"<p>Hello <b>you</b></p>", "<p>Hello <b>you</b></p>"},
        {"<html><head><title>t</title></head><body bgcolor=red><p>x</body></html>", "<p>x</p>"},
        {"<table border=1 cellpadding=\"2\"><tr><td colspan=2 align=center>a</td></tr></table>",
         "<table border=\"1\" cellpadding=\"2\"><tbody><tr><td colspan=\"2\" align=\"center\">a"
         "</td></tr></tbody></table>"},
        {"<a href=\"https://example.org/?a=1&amp;b=2\">x</a>",
         "<a href=\"https://example.org/?a=1&amp;b=2\" target=\"_blank\" "
         "rel=\"noopener noreferrer\">x</a>"},
        {"<a href=\"mailto:ann@example.org\">ann</a>", "<a href=\"mailto:ann@example.org\">ann</a>"},
        {"<a href=\"#top\">up</a>", "<a href=\"#top\">up</a>"},
        {"<img src=\"cid:logo@x\" alt=\"logo\">", "<img src=\"cid:logo@x\" alt=\"logo\">"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
        {"<span style=\"color:red; position:absolute; font-weight:bold\">x</span>",
         "<span style=\"color:red; font-weight:bold\">x</span>"},
        {"<font face=Arial size=2 color=#333>x</font>",
         "<font face=\"Arial\" size=\"2\" color=\"#333\">x</font>"},
        {"<custom-tag><i>kept</i></custom-tag>", "<i>kept</i>"},
        {"a &lt;b&gt; &amp; \"q\"", "a &lt;b&gt; &amp; &quot;q&quot;"},
        {"line1<br/>line2<hr>", "line1<br>line2<hr>"},
        {"<pre>\n  code</pre>", "<pre>\n  code</pre>"},
        {"<p>unclosed <b>bold", "<p>unclosed <b>bold</b></p>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html_strip_active(c.in), c.out) << c.in;
}

TEST_F(HtmlSanitize, ActiveElementsLeaveTheirNote)
{
    // A removed element leaves a line of its own, with a newline on both sides, and its content
    // goes with it: the paragraph inside the form below is lost too. The note for applet says
    // "app".
    EXPECT_EQ(html_strip_active("a<script>x()</script>b"), "a\nscript tag removed\nb");
    EXPECT_EQ(html_strip_active("<form><p>x</p></form>"), "\nform tag removed\n");
    EXPECT_EQ(html_strip_active("<applet code=x></applet>"), "\napp tag removed\n");
}

TEST_F(HtmlSanitize, CharsetsPassByteForByte)
{
    // UTF-8 stays UTF-8; a single-byte charset keeps its bytes; an entity
    // that the single-byte text cannot hold becomes a character reference.
    EXPECT_EQ(html_strip_active("<p>caf\xc3\xa9 \xe2\x82\xac</p>"), "<p>caf\xc3\xa9 \xe2\x82\xac</p>");
    // The byte e9 followed by a space is not valid UTF-8, so this text counts as single-byte. The
    // euro sign, code point 8364, has no byte there and becomes &#8364;, while &eacute; is code
    // point e9 and is written as that one byte.
    EXPECT_EQ(html_strip_active("<p>caf\xe9 &euro; &eacute;</p>"), "<p>caf\xe9 &#8364; \xe9</p>");
    EXPECT_EQ(html_strip_active("<p title=\"\xe9\">x</p>"), "<p title=\"\xe9\">x</p>");
}

// Control characters, raw or as references, never reach the page: ESC, SO
// and SI would switch a stateful page charset past the sanitiser's quotes.
TEST_F(HtmlSanitize, ControlCharactersAreDropped)
{
    // The same controls come raw, as decimal and as hex references, and both inside attribute
    // values and in running text, since each of these can take its own way through the sanitiser.
    const char* inputs[] = {
        "<p title=\"a&#27;$Bb\">x&#27;(By</p>", "<p title=\"a&#x1b;$@\">&#x1B;$B&#14;&#15;</p>",
        "<p title=\"a\x1b$Bb\">x\x1b$By\x0e\x0f</p>", "<a href=\"http://x.example/&#27;\">a&#0;&#1;&#127;b</a>",
    };
    for (const char* in : inputs) {
        std::string out = html_strip_active(in);
        // Tab, line feed and carriage return are the only controls let through. The loop variable
        // is unsigned because a signed char would make bytes from 0x80 up negative, and they would
        // then count as below 0x20.
        for (unsigned char c : out) EXPECT_FALSE((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) << in << " -> " << out;
    }
    EXPECT_EQ(html_strip_active("<p>a\tb\nc</p>"), "<p>a\tb\nc</p>");
    // the checks judge the value as it goes out: a dropped control never
    // joins a word they refuse
    for (const char* in : {"<p style=\"background: u&#8;rl(http://x.example/t.png)\">x</p>",
                           "<p style=\"color: red; x: java\x08script:x\">x</p>",
                           "<a href=\"java&#8;script:alert(1)\">x</a>"}) {
        // In the first input the reference &#8; splits the word. Dropping it turns "u", "rl(" into
        // "url(", so a check made before the drop would see nothing to refuse and the finished
        // page would hold the word.
        std::string out = html_strip_active(in);
        EXPECT_EQ(out.find("url("), std::string::npos) << in << " -> " << out;
        EXPECT_EQ(out.find("javascript"), std::string::npos) << in << " -> " << out;
    }
}

TEST_F(HtmlSanitize, DeepNestingAndLargeInputHeldWhole)
{
    std::string deep;
    // Elements nested past a certain depth are no longer opened but written out as escaped text.
    // The result must therefore hold the escaped tag as well as the x at the very bottom.
    for (int i = 0; i < 20000; ++i) deep += "<div>";
    deep += "x";
    std::string out = html_strip_active(deep);
    EXPECT_NE(out.find('x'), std::string::npos);
    EXPECT_NE(out.find("&lt;div&gt;"), std::string::npos);
    std::string bold;
    // Formatting elements take the same way out: 40000 open tags here, with no text between them.
    for (int i = 0; i < 20000; ++i) bold += "<b><i>";
    EXPECT_NE(html_strip_active(bold).find("&lt;b&gt;"), std::string::npos);
    // Three MiB of one letter needs no escaping, so the output must have the same size; a cut
    // anywhere would show as a smaller one.
    std::string big(3 * 1024 * 1024, 'a');
    EXPECT_EQ(html_strip_active(big).size(), big.size());
}

TEST_F(HtmlSanitize, ContentIdsBecomePartLinks)
{
    std::vector<std::pair<std::string, bool>> asked;
    // Stands in for the page code that knows the message parts. The text it returns goes between
    // the quotes as it is, so it must already be escaped, as the &amp; shows. An empty return
    // leaves an empty attribute. The id is copied into a string because the list is read after the
    // replace has ended.
    cid_link_fn link = [&](std::string_view cid, bool hide) {
        asked.emplace_back(std::string(cid), hide);
        return cid == "known@x" ? std::string("fendra?cmd=item&amp;part=3") : std::string();
    };
    // The scheme is given in both cases, and the last paragraph holds text that only looks like an
    // attribute.
    std::string html = html_strip_active(
        "<img src=\"cid:known@x\"><a href=\"CID:known@x\">a</a><img src=\"cid:gone\">"
        "<p>text =\"cid:known@x\"</p>");
    // The order matters: the strip has turned the quote in the paragraph into &quot;, so that text
    // no longer looks like a link. This is why the callback is asked three times and not four.
    std::string out = html_cid_src_replace(html, link);
    EXPECT_EQ(out,
              "<img src=\"fendra?cmd=item&amp;part=3\"><a href=\"fendra?cmd=item&amp;part=3\">a"
              "</a><img src=\"\"><p>text =&quot;cid:known@x&quot;</p>");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[0].second);
    EXPECT_TRUE(asked[1].second);
    EXPECT_FALSE(asked[2].second);
}

TEST_F(HtmlSanitize, FindNocase)
{
    // The result is a byte offset: "abc" takes 0 to 2, so the match starts at 3. An empty text, or
    // a needle longer than the text, gives npos.
    EXPECT_EQ(text_find_nocase("abcSRC=\"Cid:x", "src=\"cid"), 3u);
    EXPECT_EQ(text_find_nocase("", "a"), std::string::npos);
    EXPECT_EQ(text_find_nocase("ab", "abc"), std::string::npos);
}

}  // namespace

// Escaping, wrapping, links and quoted-printable lines.
#include <gtest/gtest.h>

#include <random>

#include "framework/framework.h"
#include "tests/support/fresh_state.h"

namespace {

// Fixture for the text functions. cgi_url is set for every test because the redirect and compose
// links start with it.
struct TextHtml : FreshState {
    void SetUp() override
    {
        FreshState::SetUp();
        request_state.cgi_url = "/cgi-bin/fendra";
    }
};

// Kept as a string to be joined with "+": inside one literal, "\x1b" would draw a following hex
// digit into the escape.
const std::string ESC = "\x1b";

struct Case {
    const char* in;
    const char* out;
};

TEST_F(TextHtml, EscapeHtmlAndWml)
{
    // HTML mode changes <, >, & and the double quote; "$", the single quote and line ends stay.
    const Case html[] = {
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"$'`{|}\x7f", "$'`{|}\x7f"},
        {"a\r\nb", "a\r\nb"},
        {"", ""},
    };
    for (const auto& c : html) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
    // In WML a "$" starts a variable and is therefore doubled, here as two references. A line end
    // becomes one "#", whether it is "\n" or "\r\n".
    request_state.wml_mode = true;
    const Case wml[] = {
        {"a<b", "a&lt;b"},
        {"$x", "&#36;&#36;x"},
        {"it's", "it&apos;s"},
        {"`{|}\x7f", "&#96;&#123;&#124;&#125;&#127;"},
        {"a\r\nb", "a#b"},
        {"a\n", "a#"},
    };
    for (const auto& c : wml) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST_F(TextHtml, EightBitBytes)
{
    EXPECT_EQ(html_escape("caf\xe9 x"), "caf\xe9 x");  // copied with the byte after it
    EXPECT_EQ(html_escape("\xe9<"), "\xe9&lt;");      // but never a raw "<"
    EXPECT_EQ(html_escape("\xe9"), "\xe9");
    // The byte 0xe9 is 233, hence "&#233;".
    ini_set(INI_ISO, "true");
    EXPECT_EQ(html_escape("caf\xe9"), "caf&#233;");
    // The Swedish setting writes 0xe4 by name and leaves 0xe9 to the numeric form.
    ini_set(INI_SWEDISH, "true");
    EXPECT_EQ(html_escape("\xe4\xe9"), "&auml;&#233;");
    // The 8-bit view overrules both settings, which are still on.
    text_view.eight_bit = true;
    EXPECT_EQ(html_escape("caf\xe9\xe4"), "caf\xe9\xe4");
}

TEST_F(TextHtml, Iso2022JpRuns)
{
    std::string run = ESC + "$B0lK\\" + ESC + "(B";
    EXPECT_EQ(html_escape("x" + run + "y"), "x" + run + "y");
    // Without jis_page the bytes inside a run are escaped like other text.
    EXPECT_EQ(html_escape(ESC + "$B<\"" + ESC + "(B"), ESC + "$B&lt;&quot;" + ESC + "(B");
    EXPECT_EQ(html_escape("\x0e<a\x0f<"), "\x0e&lt;a\x0f&lt;");
    request_state.wml_mode = true;
    // The two shift bytes and the two letters between them become "#" one for one; the "c" after
    // the run is kept.
    EXPECT_EQ(html_escape("\x0e" "ab\x0f" "c"), "####c");
    // a deck is XML, which holds no shift bytes: the run's text stays
    EXPECT_EQ(html_escape_body("\x0e" "ab\x0f" "c"), "abc");
    EXPECT_EQ(html_escape_body(ESC + "$B%F" + ESC + "(B \x01"), "&#36;&#36;B%FB ");
}

// Declared ahead because browser_markup_free calls it before its definition.
bool markup_free(std::string s, const std::vector<std::string>& tags);

// browser_markup_free - no markup character that a browser decoding the
// text as ISO-2022-JP would read as markup: inside a two-byte run (ESC "$"
// "B" or "@" up to ESC "(" or a line end) bytes pair up as characters
bool browser_markup_free(std::string_view s, const std::vector<std::string>& tags)
{
    std::string ascii;
    bool jis = false;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\x1b') {
            // The added 2 and the loop's own step pass over the three bytes of the sequence. An
            // escape byte that starts neither kind is dropped by itself.
            if (s.substr(i).starts_with("\x1b$B") || s.substr(i).starts_with("\x1b$@")) jis = true, i += 2;
            else if (s.substr(i).starts_with("\x1b(")) jis = false, i += 2;
            continue;
        }
        if (jis && s[i] == '\n') jis = false;
        // Bytes inside a run are left out, so a "<" there does not count, while one after the
        // return to ASCII does.
        if (!jis) ascii += s[i];
    }
    return markup_free(ascii, tags);
}

TEST_F(TextHtml, Iso2022JpPagesKeepTheirRuns)
{
    std::string run = ESC + "$B<\"&>" + ESC + "(B";
    text_view.jis_page = true;
    EXPECT_EQ(html_escape("a" + run + "<"), "a" + run + "&lt;");
    EXPECT_EQ(html_escape_body(run), run);
    // only the runs a browser reads as two-byte characters, and not past a line end
    EXPECT_EQ(html_escape(ESC + "$A<" + ESC + "(B"), ESC + "$A&lt;" + ESC + "(B");
    EXPECT_EQ(html_escape("\x0e<\x0f"), "\x0e&lt;\x0f");
    EXPECT_EQ(html_escape(ESC + "$B<\n<" + ESC + "(B"), ESC + "$B<\n&lt;" + ESC + "(B");
    request_state.wml_mode = true;
    EXPECT_EQ(html_escape_body(ESC + "$B<" + ESC + "(B").find('<'), std::string::npos);  // WML: never raw
    request_state.wml_mode = false;
    text_view.jis_page = false;
    EXPECT_EQ(html_escape(run), ESC + "$B&lt;&quot;&amp;&gt;" + ESC + "(B");
    // whatever the bytes, a browser reading the page finds no markup
    const char pool[] = "<>&\"'$ab \r\n\x1b$(B@\x0e\x0f\x80\xe9\xff";
    // The seed is fixed, so a failing round number can be reproduced.
    std::mt19937 rng(11);
    text_view.jis_page = true;
    for (int round = 0; round < 3000; round++) {
        std::string in;
        int len = (int)(rng() % 40);
        // sizeof counts the closing NUL of the literal, which the -1 keeps out of the pool.
        for (int k = 0; k < len; k++) in += pool[rng() % (sizeof pool - 1)];
        EXPECT_TRUE(browser_markup_free(html_escape(in), {})) << round;
        // html_escape_body may add breaks of its own, so "<br>" is allowed here but not in the
        // output of html_escape.
        EXPECT_TRUE(browser_markup_free(html_escape_body(in), {"<br>"})) << round;
    }
}

TEST_F(TextHtml, EscapeVariants)
{
    EXPECT_EQ(html_escape_br("a<\r\nb\n"), "a&lt;<br>b<br>");
    // The count applies to source characters: four of them, "<abc", give seven characters of
    // output.
    EXPECT_EQ(html_escape_n("<abc>def", 4), "&lt;abc");
    EXPECT_EQ(html_quot("a\"b<"), "a&quot;b<");
    text_view.font = true;
    // The font view adds a break at the end of the text.
    EXPECT_EQ(html_escape_body("a&b"), "a&amp;b<br>");
    text_view.asis = true;
    // The as-is view wins over the font view, which is still set: neither escaping nor a break is
    // applied.
    EXPECT_EQ(html_escape_body("<b>"), "<b>");
    request_state.wml_mode = true;
    EXPECT_EQ(html_escape_n("it's", 10), "it&apos;s");
    EXPECT_EQ(html_escape_br("a\nb"), "a<br/>b");
}

TEST_F(TextHtml, UrlEscape)
{
    EXPECT_EQ(url_escape("a b&c"), "a%20b%26c");
    EXPECT_EQ(url_escape("#\"%'+"), "%23%22%25%27%2B");
    EXPECT_EQ(url_escape("<x>\r\n"), "%3Cx%3E%0D%0A");
    EXPECT_EQ(url_escape("joe@x.com/a-b_c.d"), "joe@x.com/a-b_c.d");
}

TEST_F(TextHtml, WrapWidths)
{
    std::string a30(30, 'a');
    // The first line takes one character more than the width: 11, 10 and 9 make up the 30.
    EXPECT_EQ(text_wrap(a30, 10), std::string(11, 'a') + "\n" + std::string(10, 'a') + "\n" +
                                      std::string(9, 'a'));
    // The break goes before the blank, which then opens the next line.
    EXPECT_EQ(text_wrap("aaaa bbbb cccc dddd", 10), "aaaa bbbb\n cccc dddd");
    EXPECT_EQ(text_wrap("short", 10), "short");
    EXPECT_EQ(text_wrap(a30, -1), a30);
    // Width 1 does not split the text here; it adds "<p>" after a line that ends in a full stop,
    // and "No stop" stays as it is.
    EXPECT_EQ(text_wrap("End of it.", 1), "End of it.<p>");
    EXPECT_EQ(text_wrap("No stop", 1), "No stop");
    // Text in an ISO-2022-JP run is not broken, though it is longer than the width.
    EXPECT_EQ(text_wrap(ESC + "$B" + a30, 10), ESC + "$B" + a30);
    // Width 0 still puts one character on a line.
    EXPECT_EQ(text_wrap("abc", 0), "a\nb\nc");
    // an entity is never split, and wrapping goes on after it
    EXPECT_EQ(text_wrap("aaaaaaaaa&amp;bbbbbbbbbbbbbbbbbbbbbb", 10),
              "aaaaaaaaa&amp;\nbbbbbbbbbb\nbbbbbbbbbb\nbb");
    text_view.font = true;
    EXPECT_EQ(text_wrap("aaaa bbbb cccc dddd", 10), "aaaa bbbb<br> cccc dddd");
    request_state.wml_mode = true;  // the WML break is one unit, and the one written
    EXPECT_EQ(text_wrap("aaaa bbbb cccc<br/>", 10), "aaaa bbbb<br/> cccc<br/>");
}

TEST_F(TextHtml, WebLinks)
{
    ini_set(INI_NO_CMD_URL, "true");
    ini_set(INI_URL_NEWPAGE, "false");
    // The double blank in "<a  href" is the place of INI_INLINE_OPTIONS, empty here. Closing
    // punctuation, the bracket and the entities &gt; and &quot; stay outside the link, and an
    // address glued to an 8-bit byte is not linked.
    const Case cases[] = {
        {"see http://x.com/a.", "see <a  href=\"http://x.com/a\">http://x.com/a</a>."},
        {"&lt;https://x.com&gt;", "&lt;<a  href=\"https://x.com\">https://x.com</a>&gt;"},
        {"&quot;ftp://f.org/p&quot;", "&quot;<a  href=\"ftp://f.org/p\">ftp://f.org/p</a>&quot;"},
        {"(http://a.b), http://c.d", "(<a  href=\"http://a.b\">http://a.b</a>), "
                                     "<a  href=\"http://c.d\">http://c.d</a>"},
        {"no link here", "no link here"},
        {"\xe9http://x.com", "\xe9http://x.com"},
    };
    for (const auto& c : cases) {
        // url_linkify changes its argument in place, so it works on a copy of the input.
        std::string t = c.in;
        url_linkify(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
    ini_set(INI_URL_NEWPAGE, "true");
    ini_set(INI_INLINE_OPTIONS, "class=\"m\"");
    std::string t = "http://x.com";
    url_linkify(t);
    EXPECT_EQ(t, "<a target=\"newpage\" class=\"m\" href=\"http://x.com\">http://x.com</a>");
}

TEST_F(TextHtml, WebLinkThroughRedirect)
{
    // the whole address, "&" and "#" included, reaches the redirect command
    std::string t = "go http://x.com/?a=1&amp;b=2#top now";
    url_linkify(t);
    // In the link "&amp;" is read as "&" and written %26, and "#" becomes %23, because a raw one
    // would end the url value of the redirect command. The visible text keeps "&amp;".
    EXPECT_EQ(t, "go <a target=\"newpage\"  href=\"/cgi-bin/fendra?cmd=url&amp;url="
                 "http://x.com/?a=1%26b=2%23top\">http://x.com/?a=1&amp;b=2#top</a> now");
}

TEST_F(TextHtml, MailLinks)
{
    // "&lt;" and "&gt;" around an address become part of the link, while "&quot;" stays outside.
    // An "@" without address text on both sides is left alone, and the "(B" of an escape sequence
    // is not taken into the address.
    const Case cases[] = {
        {"mail joe@x.com now", "mail <a href=\"mailto:joe@x.com\">joe@x.com</a> now"},
        {"@x.com", "@x.com"},
        {"x@@", "x@@"},
        {"&quot;joe@x.com&quot;", "&quot;<a href=\"mailto:joe@x.com\">joe@x.com</a>&quot;"},
        {"a@", "a@"},
        {"to &lt;joe@x.com&gt;", "to <a href=\"mailto:&lt;joe@x.com&gt;\">&lt;joe@x.com&gt;</a>"},
        {"mailto:joe@x.com.", "mailto:<a href=\"mailto:joe@x.com\">joe@x.com</a>."},
        {"a@b,c@d", "<a href=\"mailto:a@b\">a@b</a>,<a href=\"mailto:c@d\">c@d</a>"},
        {"\xe9@x.com", "\xe9@x.com"},
        {"\x1b\x1b&amp;x@y", "\x1b\x1b<a href=\"mailto:&amp;x@y\">&amp;x@y</a>"},
        {"\x1b(Bjo@y", "\x1b(B<a href=\"mailto:jo@y\">jo@y</a>"},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        mail_linkify(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST_F(TextHtml, LinksLeaveMadeLinksAlone)
{
    ini_set(INI_NO_CMD_URL, "true");
    EXPECT_EQ(text_add_links("http://u@h.org/ and v@w.org"),
              "<a target=\"newpage\"  href=\"http://u@h.org/\">http://u@h.org/</a> and "
              "<a href=\"mailto:v@w.org\">v@w.org</a>");
    ini_set(INI_NO_REF_ENCODE, "true");
    EXPECT_EQ(text_add_links("v@w.org"), "v@w.org");
}

TEST_F(TextHtml, TextToHtml)
{
    ini_set(INI_NO_CMD_URL, "true");
    // The link ends before "&lt;", so the escaped tag after the address stays out of it.
    EXPECT_EQ(text_to_html("<b>x@y.z</b>"),
              "&lt;b&gt;<a href=\"mailto:x@y.z\">x@y.z</a>&lt;/b&gt;");
    text_view.asis = true;
    EXPECT_EQ(text_to_html("<b>"), "<b>");
}

TEST_F(TextHtml, QuotedPrintable)
{
    // Hex digits count in either case, and an "=" without two of them stays. Before a line end in
    // mid-text the "=" goes and the "\n" is kept.
    const Case cases[] = {
        {"a=3Db", "a=b"}, {"a=3db", "a=b"}, {"caf=E9", "caf\xe9"}, {"=ZZ=4", "=ZZ=4"},
        {"\xe9=3D", "\xe9="}, {"a=\nb", "a\nb"}, {"=", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qp_decode_line(c.in), c.out) << c.in;
    EXPECT_EQ(qp_decode_line("soft="), "soft");
    // qp_line_end speaks of the line decoded last, so it has to be asked before the next one: ""
    // after a soft break, "\n" after a full line.
    EXPECT_STREQ(qp_line_end(), "");
    EXPECT_EQ(qp_decode_line("soft=\r\n"), "soft");
    EXPECT_STREQ(qp_line_end(), "");
    EXPECT_EQ(qp_decode_line("hard"), "hard");
    EXPECT_STREQ(qp_line_end(), "\n");
}

// markup_free - no raw markup character outside the given tags
bool markup_free(std::string s, const std::vector<std::string>& tags)
{
    // The allowed tags are cut out first, so the scan below can refuse every raw markup character
    // that is left.
    for (const auto& t : tags)
        for (size_t p; (p = s.find(t)) != std::string::npos;) s.erase(p, t.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '<' || s[i] == '>' || s[i] == '"') return false;
        if (s[i] == '&') {
            size_t k = i + 1;
            while (k < s.size() && (std::isalnum((unsigned char)s[k]) || s[k] == '#')) k++;
            // An "&" passes as the start of an entity: one or more letters, digits or "#", then
            // ";". "&lt;" passes; "&;" fails, and so does "&amp" at the end of the text.
            if (k == i + 1 || k >= s.size() || s[k] != ';') return false;
        }
    }
    return true;
}

TEST_F(TextHtml, NoRawMarkupWhateverTheBytes)
{
    const char pool[] = "<>&\"'$ab \r\n\x1b$(B\x0e\x0f\x80\xe9\xff\x00";
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; round++) {
        std::string in;
        int len = (int)(rng() % 40);
        // This pool spells out a NUL byte as its last character; the -1 drops just the closing
        // one, so NUL bytes are tested too.
        for (int k = 0; k < len; k++) in += pool[rng() % (sizeof pool - 1)];
        // The periods 2, 3 and 5 share no factor, so every mix of the three modes comes up within
        // 30 rounds.
        request_state.wml_mode = round % 2;
        ini_set(INI_ISO, round % 3 == 0 ? "true" : "");
        text_view.font = round % 5 == 0;
        EXPECT_TRUE(markup_free(html_escape(in), {})) << round;
        EXPECT_TRUE(markup_free(html_escape_body(in), {"<br>", "<br/>"})) << round;
        EXPECT_TRUE(markup_free(html_escape_br(in), {"<br>", "<br/>"})) << round;
        // The longest input has 39 characters, so a count of 100 does not cut it.
        EXPECT_TRUE(markup_free(html_escape_n(in, 100), {})) << round;
    }
}

TEST_F(TextHtml, LongLinesOfOneCharacter)
{
    // each of these would take minutes if the work were not linear
    const std::string at(1 << 20, '@'), eq(1 << 20, '=');
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both long strings on a failure.
    EXPECT_TRUE(text_to_html(at) == at);
    EXPECT_TRUE(qp_decode_line(eq) == eq.substr(1));  // the last "=" is a soft break
    std::string pairs;
    for (int i = 0; i < (1 << 19); i++) pairs += "a@";
    std::string t = pairs;
    mail_linkify(t);
    EXPECT_TRUE(t == pairs);
    std::string schemes;
    for (int i = 0; i < (1 << 17); i++) schemes += "ftp:";
    t = schemes;
    ini_set(INI_NO_CMD_URL, "true");
    url_linkify(t);
    EXPECT_TRUE(t == schemes);  // one address longer than any link
    // After the first 71 of the 1048576 characters 1048505 remain. Adding 69 before dividing by 70
    // rounds up to 14979 further lines, and a break of one "\n" stands before each of them.
    const size_t n = 1 << 20, breaks = (n - 71 + 69) / 70;  // 71 on the first line, then 70
    EXPECT_EQ(text_wrap(std::string(n, 'x'), 70).size(), n + breaks);
}

// tags_sound - every tag is a break or a link whose values are quoted and
// hold no "<"; outside tags no raw markup character stands
bool tags_sound(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            // A match moves i to the tag's closing ">", where no other entry of the list can
            // match; the test below then steps past it.
            for (std::string_view t : {"</a>", "<br>", "<br/>", "<p>"})
                if (s.substr(i).starts_with(t)) i += t.size() - 1;
            if (s[i] == '>') {
                i++;
                continue;
            }
            if (!s.substr(i).starts_with("<a ")) return false;
            bool quoted = false;
            size_t k = i + 3;
            // A ">" in a quoted value does not end the tag, but a "<" is refused even there.
            for (; k < s.size() && (quoted || s[k] != '>'); k++) {
                if (s[k] == '"') quoted = !quoted;
                if (s[k] == '<') return false;
                // Looks at every unquoted position, not just at the start of a name, so "on"
                // anywhere outside quotes fails the tag.
                if (!quoted && s.substr(k).starts_with("on")) return false;  // no handler attribute
            }
            // The text ran out before the closing ">" was found.
            if (k == s.size()) return false;
            i = k + 1;
            continue;
        }
        if (s[i] == '>' || s[i] == '"') return false;
        i++;
    }
    return true;
}

TEST_F(TextHtml, NoLinkInsideALink)
{
    // Inputs found by the text_to_html fuzz target; the first byte is the
    // target's option byte (iso, swedish, no_cmd_url, a compose link, 8-bit,
    // font view, wrap width 7), the rest the message line.
    const std::string found[] = {
        "\xfe\x0e" "ftp:\x0f@",
        "\xfe\x0e" "ftp:\x0f@x onmouseover=alert(1) y",
        "\xfe\x0e" "http://a\x0f@b\"c",
    };
    for (bool cmd_url : {false, true}) {
        for (const std::string& f : found) {
            ini_set(INI_ISO, "true");
            ini_set(INI_SWEDISH, "true");
            ini_set(INI_NO_CMD_URL, cmd_url ? "" : "true");
            text_view.eight_bit = true;
            text_view.font = true;
            text_view.wrap_width = 0xfe % 13;
            // The option byte is dropped, since its settings are made by hand above.
            std::string out = text_to_html(f.substr(1));
            EXPECT_TRUE(tags_sound(out)) << out;
            // A link has its "<a" before its "href=", so one found after the first "href=" is a
            // second link. Without an "href=" the search starts at 0 and accepts no link at all.
            EXPECT_EQ(out.find("<a", out.find("href=") == std::string::npos ? 0 : out.find("href=")),
                      std::string::npos)
                << "a link inside a link: " << out;
        }
    }
    // an address inside an ISO-2022-JP run is not linked
    ini_set(INI_NO_CMD_URL, "true");
    // Clears the views set in the loop, so the runs below are handled with the default ones.
    text_view = TextView{};
    std::string in = "\x0ehttp://x.org/\x0f " + ESC + "$Bhttp://y" + ESC + "(B";
    EXPECT_EQ(text_to_html(in).find("<a"), std::string::npos) << text_to_html(in);
}

// Last: once a page has set the compose link it stays for the process.
TEST_F(TextHtml, MailLinksToCompose)
{
    // Builds the prefix that mail_linkify then uses in place of "mailto:".
    tpl_set_common_vars();
    const std::string& prefix = tpl_compose_link_prefix();
    ASSERT_TRUE(prefix.starts_with("/cgi-bin/fendra?cmd=send&amp;utoken=")) << prefix;
    std::string t = "joe+tag@x.com";
    mail_linkify(t);
    // The "+" is written %2B in the link, as a raw one in a query is commonly read as a blank. The
    // visible text keeps it.
    EXPECT_EQ(t, "<a href=\"" + prefix + "joe%2Btag@x.com\">joe+tag@x.com</a>");
}

}  // namespace

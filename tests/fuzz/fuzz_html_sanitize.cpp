// fuzz_html_sanitize - HTML of any shape through the sanitiser; its output,
// parsed again by an HTML5 parser as a browser would, holds no element,
// attribute or URL scheme outside the allow-lists (listed here on their
// own, so that a change of the sanitiser's lists must be made twice)
#include <gumbo.h>

#include <cctype>
#include <string>
#include <vector>

#include "mailui/html_sanitize.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// Elements the parsed output may hold, in lower case as gumbo_normalized_tagname returns them.
const std::string_view TAGS[] = {
    "a", "abbr", "acronym", "address", "b", "bdi", "bdo", "big", "blockquote", "br", "caption",
    "center", "cite", "code", "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl",
    "dt", "em", "figcaption", "figure", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i",
    "img", "ins", "kbd", "li", "mark", "ol", "p", "pre", "q", "rp", "rt", "ruby", "s", "samp",
    "small", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td",
    "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul", "var", "wbr",
    // the document the parser wraps a fragment in
    "html", "head", "body",
};
// Attributes accepted on every listed element. The names href, target, rel and src are left out
// because check() accepts them only on a link or an image; anywhere else they fail against this
// list.
const std::string_view ATTRS[] = {
    "abbr", "align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "clear",
    "color", "colspan", "datetime", "dir", "face", "headers", "height", "hspace", "lang",
    "noshade", "nowrap", "open", "rowspan", "scope", "size", "span", "start", "summary",
    "title", "type", "valign", "value", "vspace", "width", "style",
};

bool listed(const std::string_view* list, size_t n, std::string_view name)
{
    for (size_t i = 0; i < n; i++)
        if (list[i] == name) return true;
    return false;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

// url_ok - a link or image source of an allowed scheme
bool url_ok(std::string_view url, bool image)
{
    // Browsers drop leading spaces and control characters, so the scheme is judged from the first
    // byte after them.
    size_t b = 0;
    while (b < url.size() && (unsigned char)url[b] <= 0x20) b++;
    std::string u = lower(url.substr(b));
    size_t colon = u.find(':'), stop = u.find_first_of("/?#");
    // A colon after "/", "?" or "#" belongs to the path, query or fragment and names no scheme.
    // Without a scheme only a fragment link passes: "#a:b" is accepted for a link, while "a/b:c"
    // and an empty URL are refused.
    if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return !u.empty() && u[0] == '#' && !image;
    std::string scheme = u.substr(0, colon);
    // A tab inside "java script" would be dropped by a browser, so a scheme with any other
    // character is refused outright. An empty scheme gets past this loop but matches no name
    // below.
    for (char c : scheme)
        if (!std::isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return false;
    if (scheme == "http" || scheme == "https" || scheme == "cid") return true;
    // A mail address can be linked to but not loaded as an image.
    if (scheme == "mailto") return !image;
    // From here on only data URLs of images are left, and the character after the type must be ";"
    // or ",", so that a longer type name with the same start does not match.
    if (!image || scheme != "data") return false;
    // images of the raster types only (an SVG image could run script)
    for (std::string_view t : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp"})
        if (u.size() > t.size() && u.starts_with(t) && (u[t.size()] == ';' || u[t.size()] == ',')) return true;
    return false;
}

// Searches the whole value for forbidden words, whatever their case or place. The backslash is
// among them because a CSS escape can spell a word that the search would miss: "u\72l" reads as
// "url".
bool style_ok(std::string_view style)
{
    std::string s = lower(style);
    for (std::string_view bad : {"url", "expression", "javascript", "behavior", "@import", "\\"})
        if (s.find(bad) != std::string::npos) return false;
    return true;
}

// check - every element and attribute under a node, without recursion
void check(const GumboNode* root)
{
    // Nodes still to visit are kept on the heap, so deeply nested input cannot exhaust the call
    // stack. The order of visits does not matter, as each node is checked on its own.
    std::vector<const GumboNode*> todo{root};
    while (!todo.empty()) {
        const GumboNode* n = todo.back();
        todo.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) continue;
        const GumboVector* kids = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
        if (n->type == GUMBO_NODE_ELEMENT) {
            const GumboElement& el = n->v.element;
            // Elements inside SVG or MathML carry another namespace and fail here, even when their
            // name is in the list.
            FUZZ_CHECK(el.tag_namespace == GUMBO_NAMESPACE_HTML);
            // Gumbo has no name for an unknown tag; "?" stands in for it and is not in TAGS, so
            // the next check aborts.
            std::string_view tag = el.tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(el.tag);
            FUZZ_CHECK(listed(TAGS, sizeof TAGS / sizeof TAGS[0], tag));
            for (unsigned i = 0; i < el.attributes.length; i++) {
                const auto* a = (const GumboAttribute*)el.attributes.data[i];
                std::string_view name = a->name, value = a->value;
                // These names are absent from ATTRS and must be settled before the general lookup.
                // The value of rel is accepted as it is.
                if (el.tag == GUMBO_TAG_A && (name == "href" || name == "target" || name == "rel")) {
                    if (name == "href") FUZZ_CHECK(url_ok(value, false));
                    if (name == "target") FUZZ_CHECK(value == "_blank");
                    continue;
                }
                if (el.tag == GUMBO_TAG_IMG && name == "src") {
                    FUZZ_CHECK(url_ok(value, true));
                    continue;
                }
                FUZZ_CHECK(listed(ATTRS, sizeof ATTRS / sizeof ATTRS[0], name));
                // Holds apart from the list, so an event handler name added to ATTRS by mistake
                // would still abort.
                FUZZ_CHECK(!name.starts_with("on"));
                if (name == "style") FUZZ_CHECK(style_ok(value));
            }
        }
        for (unsigned i = 0; i < kids->length; i++) todo.push_back((const GumboNode*)kids->data[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view html((const char*)data, size);
    std::string out = html_strip_active(html);
    // The parsed tree points into the text of out, which must stay unchanged until the tree is
    // destroyed.
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, out.data(), out.size());
    // Starts at the document node, not at its root element, so that elements directly under the
    // document are visited too.
    check(parsed->document);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return 0;
}

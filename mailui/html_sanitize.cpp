// html_sanitize.cpp - allow-list sanitiser for the HTML of messages
//
// A message part's HTML is parsed whole by libgumbo (the HTML5 parsing
// algorithm, so the browser sees the same tree) and written back from the
// tree: elements of the allow list keep their allowed attributes, elements
// that are active or load something are dropped with their content, any
// other element is dropped but keeps its content. URLs keep only the
// schemes http, https, mailto and cid (images also data:image/...), style
// attributes lose every declaration that could load or run something.
// Text that is not valid UTF-8 (a single-byte charset) is carried through
// the parser byte for byte: each byte 0x80-0xFF stands for the code point
// of the same number while parsing and becomes that byte again on output.
#include "mailui/html_sanitize.h"

#include <gumbo.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <new>
#include <vector>

#include "framework/output.h"

namespace {

enum class tag_kind : unsigned char { unwrap, allow, drop, note_script, note_form, note_app };

constexpr const char* ALLOWED_TAGS[] = {
    "a", "abbr", "acronym", "address", "b", "bdi", "bdo", "big", "blockquote", "br", "caption",
    "center", "cite", "code", "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl",
    "dt", "em", "figcaption", "figure", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i",
    "img", "ins", "kbd", "li", "mark", "ol", "p", "pre", "q", "rp", "rt", "ruby", "s", "samp",
    "small", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td",
    "tfoot", "th", "thead", "time", "tr", "tt", "u", "ul", "var", "wbr",
};
// Dropped with everything inside: they run, load, submit or hide content.
constexpr const char* DROPPED_TAGS[] = {
    "style", "iframe", "frame", "frameset", "noframes", "object", "embed", "meta", "base",
    "link", "svg", "math", "template", "noscript", "title", "textarea", "select", "button",
    "input", "option", "optgroup", "keygen", "param", "audio", "video", "source", "track",
    "canvas", "bgsound", "head", "map", "area", "dialog", "xmp", "plaintext", "noembed", "image",
    "isindex", "menuitem", "datalist", "output", "progress", "meter", "portal",
};
constexpr const char* VOID_TAGS[] = {"br", "col", "hr", "img", "wbr"};

// Attributes kept on any allowed element (lower case, as gumbo gives them).
constexpr std::string_view PLAIN_ATTRS[] = {
    "abbr", "align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "clear",
    "color", "colspan", "datetime", "dir", "face", "headers", "height", "hspace", "lang",
    "noshade", "nowrap", "open", "rowspan", "scope", "size", "span", "start", "summary",
    "title", "type", "valign", "value", "vspace", "width",
};

struct tag_table {
    std::array<tag_kind, GUMBO_TAG_LAST + 1> kind{};
    std::array<bool, GUMBO_TAG_LAST + 1> is_void{};
};

// tags - the kind of every tag, built once from the lists above
const tag_table& tags()
{
    static const tag_table table = [] {
        tag_table t;
        for (const char* name : ALLOWED_TAGS) t.kind[gumbo_tag_enum(name)] = tag_kind::allow;
        for (const char* name : DROPPED_TAGS) t.kind[gumbo_tag_enum(name)] = tag_kind::drop;
        for (const char* name : VOID_TAGS) t.is_void[gumbo_tag_enum(name)] = true;
        t.kind[GUMBO_TAG_SCRIPT] = tag_kind::note_script;
        t.kind[GUMBO_TAG_FORM] = tag_kind::note_form;
        t.kind[GUMBO_TAG_APPLET] = tag_kind::note_app;
        t.kind[GUMBO_TAG_UNKNOWN] = tag_kind::unwrap;
        return t;
    }();
    return table;
}

// utf8_valid - whether the text is well-formed UTF-8 (no overlongs, no
// surrogates), so the parser may read it as it is
bool utf8_valid(std::string_view s)
{
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || c > 0xF4 || i + len > n) return false;
        unsigned char c1 = s[i + 1];
        if ((c1 & 0xC0) != 0x80) return false;
        if (c == 0xE0 && c1 < 0xA0) return false;
        if (c == 0xED && c1 > 0x9F) return false;
        if (c == 0xF0 && c1 < 0x90) return false;
        if (c == 0xF4 && c1 > 0x8F) return false;
        for (size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// bytes_to_utf8 - each byte 0x80-0xFF as the code point of that number
std::string bytes_to_utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// control - a control character that text of the page never carries, from
// the mail's bytes or from a character reference ("&#27;"): ESC, SO and SI
// switch a stateful page charset (ISO-2022-JP) and would let the page read
// quotes and markup that the sanitiser never wrote. Tab and line ends stay.
bool control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

// controls_dropped - an attribute value as the writer will put it, so the
// checks judge the text that goes out ("u&#8;rl(" must not pass as harmless
// and come out as "url(")
std::string controls_dropped(std::string_view s)
{
    std::string out;
    for (unsigned char c : s)
        if (!control(c)) out += static_cast<char>(c);
    return out;
}

// writer - the output text and how code points above ASCII go into it
struct writer {
    std::string out;
    bool bytes_mode = false;  // the input was a single-byte charset

    // put_escaped - text or an attribute value, markup characters as entities
    void put_escaped(std::string_view s)
    {
        size_t i = 0, n = s.size();
        while (i < n) {
            unsigned char c = s[i];
            switch (c) {
            case '&': out += "&amp;"; ++i; continue;
            case '<': out += "&lt;"; ++i; continue;
            case '>': out += "&gt;"; ++i; continue;
            case '"': out += "&quot;"; ++i; continue;
            default: break;
            }
            if (control(c)) {
                ++i;
                continue;
            }
            if (c < 0x80 || !bytes_mode) {
                size_t j = i + 1;
                while (j < n) {
                    unsigned char d = s[j];
                    if (d == '&' || d == '<' || d == '>' || d == '"' || control(d) || (bytes_mode && d >= 0x80))
                        break;
                    ++j;
                }
                out.append(s.data() + i, j - i);
                i = j;
                continue;
            }
            put_code_point(s, i);
        }
    }

    // put_code_point - one UTF-8 sequence of the parser's output in bytes mode:
    // back to its byte when it came from one, else a character reference
    void put_code_point(std::string_view s, size_t& i)
    {
        unsigned char c = s[i];
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + len > s.size()) len = s.size() - i;
        unsigned long cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        if (cp >= 0x80 && cp <= 0xFF)
            out += static_cast<char>(cp);
        else {
            out += "&#";
            out += std::to_string(cp);
            out += ';';
        }
    }
};

// url_clean - a URL as a browser reads it (tabs and line ends inside,
// blanks and controls around are dropped)
std::string url_clean(std::string_view url)
{
    std::string u;
    for (unsigned char c : url)
        if (c != '\t' && c != '\n' && c != '\r') u += static_cast<char>(c);
    size_t b = 0, e = u.size();
    while (b < e && static_cast<unsigned char>(u[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(u[e - 1]) <= 0x20) --e;
    return u.substr(b, e - b);
}

// url_scheme - the lower-case scheme of a clean URL; "" when it is relative
std::string url_scheme(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return "";
    size_t stop = url.find_first_of("/?#");
    if (stop != std::string_view::npos && stop < colon) return "";
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// url_allowed - whether a link (or, with image, an image source) may stay
bool url_allowed(std::string_view url, bool image)
{
    std::string scheme = url_scheme(url);
    if (scheme.empty()) return !url.empty() && url[0] == '#' && !image;
    if (scheme == "http" || scheme == "https" || scheme == "cid") return true;
    if (scheme == "mailto") return !image;
    if (scheme == "data" && image) {
        static constexpr std::string_view types[] = {"data:image/png", "data:image/gif",
                                                     "data:image/jpeg", "data:image/jpg",
                                                     "data:image/webp"};
        for (std::string_view t : types)
            if (url.size() > t.size() && text_find_nocase(url.substr(0, t.size()), t) == 0 &&
                (url[t.size()] == ';' || url[t.size()] == ','))
                return true;
    }
    return false;
}

// style_clean - the declarations of a style attribute that neither load
// nor run anything, nor lift the mail out of its place in the page
std::string style_clean(std::string_view style)
{
    static constexpr std::string_view bad[] = {"url", "expression", "javascript", "vbscript",
                                               "behavior", "binding", "@import", "image-set",
                                               "\\", "/*", "<", "position", "element("};
    std::string out;
    size_t start = 0;
    while (start <= style.size()) {
        size_t semi = style.find(';', start);
        if (semi == std::string_view::npos) semi = style.size();
        std::string_view decl = style.substr(start, semi - start);
        bool ok = decl.find(':') != std::string_view::npos;
        for (std::string_view b : bad)
            if (ok && text_find_nocase(decl, b) != std::string_view::npos) ok = false;
        if (ok) {
            if (!out.empty()) out += ';';
            out += decl;
        }
        start = semi + 1;
    }
    return out;
}

// put_attributes - the allowed attributes of an allowed element
void put_attributes(writer& w, const GumboElement& el)
{
    bool is_link = el.tag == GUMBO_TAG_A, is_img = el.tag == GUMBO_TAG_IMG;
    bool web_link = false;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        if (a->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
        std::string_view name = a->name;
        const std::string clean = controls_dropped(a->value);
        std::string_view value = clean;
        std::string kept;
        if ((is_link && name == "href") || (is_img && name == "src")) {
            kept = url_clean(value);
            if (!url_allowed(kept, is_img)) continue;
            std::string scheme = url_scheme(kept);
            web_link = is_link && (scheme == "http" || scheme == "https");
        } else if (name == "style") {
            kept = style_clean(value);
            if (kept.empty()) continue;
        } else {
            bool plain = false;
            for (std::string_view p : PLAIN_ATTRS) plain = plain || p == name;
            if (!plain) continue;
            kept = value;
        }
        w.out += ' ';
        w.out += name;
        w.out += "=\"";
        w.put_escaped(kept);
        w.out += '"';
    }
    if (web_link) w.out += " target=\"_blank\" rel=\"noopener noreferrer\"";
}

// put_note - the translated note left where an active element was
void put_note(writer& w, const char* msg)
{
    w.out += '\n';
    w.put_escaped(lang_get(msg));
}

// A node on the walk's own stack: its children are written from `next` on;
// `close` is the end tag to write after them ("" when none).
struct frame {
    const GumboNode* node;
    unsigned next;
    std::string_view close;
};

// open_element - writes an element's start (or its note); true when its
// children are to be walked
bool open_element(writer& w, const GumboElement& el, std::string_view& close)
{
    const tag_table& t = tags();
    close = {};
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (t.kind[el.tag]) {
    case tag_kind::drop: return false;
    case tag_kind::note_script: put_note(w, "script tag removed\n"); return false;
    case tag_kind::note_form: put_note(w, "form tag removed\n"); return false;
    case tag_kind::note_app: put_note(w, "app tag removed\n"); return false;
    case tag_kind::unwrap: return true;
    case tag_kind::allow: break;
    }
    const char* name = gumbo_normalized_tagname(el.tag);
    w.out += '<';
    w.out += name;
    put_attributes(w, el);
    w.out += '>';
    if (t.is_void[el.tag]) return false;
    if (el.tag == GUMBO_TAG_PRE) w.out += '\n';  // the parser ate a first line end
    close = name;
    return true;
}

// walk - writes the allowed content under a node, without recursion (a
// message may nest elements as deep as it likes)
void walk(writer& w, const GumboNode* root)
{
    std::vector<frame> stack;
    stack.push_back({root, 0, {}});
    while (!stack.empty()) {
        frame& f = stack.back();
        const GumboVector& kids = f.node->v.element.children;
        if (f.next >= kids.length) {
            if (!f.close.empty()) {
                w.out += "</";
                w.out += f.close;
                w.out += '>';
            }
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(kids.data[f.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE: w.put_escaped(child->v.text.text); break;
        case GUMBO_NODE_ELEMENT: {
            std::string_view close;
            if (open_element(w, child->v.element, close)) stack.push_back({child, 0, close});
            break;
        }
        default: break;  // comments, CDATA, templates
        }
    }
}

// Elements nested deeper than this are shown as text: the parser's scope
// checks cost the depth at every tag, so a message of nothing but opening
// tags would take time quadratic in its size (browsers cap the depth too).
constexpr int HTML_DEPTH_MAX = 256;

// closes_itself - a start tag that adds no depth: void elements and those
// that end their open sibling
bool closes_itself(std::string_view name)
{
    static constexpr std::string_view names[] = {
        "br", "img", "hr", "meta", "link", "input", "wbr", "col", "area", "base", "param",
        "source", "track", "embed", "keygen", "p", "li", "dt", "dd", "option", "tr", "td",
        "th", "tbody", "thead", "tfoot", "colgroup", "rt", "rp", "image", "isindex"};
    for (std::string_view n : names)
        if (name.size() == n.size() && text_find_nocase(name, n) == 0) return true;
    return false;
}

// depth_bound - the input with the "<" of every start tag beyond the
// depth limit written as "&lt;"; an estimate from the tags alone, which
// only errs towards deeper
std::string depth_bound(std::string_view html, bool& changed)
{
    std::string out;
    int depth = 0;
    size_t copied = 0, i = 0;
    changed = false;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        size_t j = i + 1;
        bool end = j < html.size() && html[j] == '/';
        if (end) ++j;
        size_t name = j;
        while (j < html.size() && std::isalnum(static_cast<unsigned char>(html[j]))) ++j;
        if (j == name || !std::isalpha(static_cast<unsigned char>(html[name]))) {
            i = j;
            continue;
        }
        if (end) {
            if (depth > 0) --depth;
        } else if (!closes_itself(html.substr(name, j - name)) && ++depth > HTML_DEPTH_MAX) {
            out.append(html.substr(copied, i - copied));
            out += "&lt;";
            copied = i + 1;
            changed = true;
            --depth;
        }
        i = j;
    }
    if (changed) out.append(html.substr(copied));
    return out;
}

}  // namespace

// text_find_nocase - where a word first stands in a text, letter case ignored
size_t text_find_nocase(std::string_view text, std::string_view word)
{
    if (word.empty() || text.size() < word.size()) return std::string_view::npos;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    unsigned char first = lower(word[0]);
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (lower(text[i]) != first) continue;
        size_t k = 1;
        while (k < word.size() && lower(text[i + k]) == lower(word[k])) ++k;
        if (k == word.size()) return i;
    }
    return std::string_view::npos;
}

// gumbo_alloc - the parser's memory: when none is left, the run ends as
// every allocation failure ends it (the parser would read a null pointer)
static void* gumbo_alloc(void*, size_t size)
{
    void* p = std::malloc(size);
    while (!p) {
        std::new_handler h = std::get_new_handler();
        if (!h) std::abort();
        h();
        p = std::malloc(size);
    }
    return p;
}

// html_strip_active - one part's HTML with everything active removed
std::string html_strip_active(std::string_view html)
{
    writer w;
    bool deep = false;
    std::string bounded = depth_bound(html, deep), converted;
    if (deep) html = bounded;
    std::string_view input = html;
    if (!utf8_valid(html)) {
        w.bytes_mode = true;
        converted = bytes_to_utf8(html);
        input = converted;
    }
    w.out.reserve(html.size() + html.size() / 8);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // parse errors are not wanted, only the tree
    options.allocator = gumbo_alloc;
    GumboOutput* doc = gumbo_parse_with_options(&options, input.data(), input.size());
    const GumboVector& top = doc->root->v.element.children;
    for (unsigned i = 0; i < top.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(top.data[i]);
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_BODY)
            walk(w, node);
    }
    gumbo_destroy_output(&options, doc);
    return std::move(w.out);
}

namespace {

// cid_replace - turns ="cid:ID" references into part links: those after
// src (src_only) or every other one
std::string cid_replace(std::string_view html, const cid_link_fn& link, bool src_only)
{
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t at = text_find_nocase(html.substr(pos), "=\"cid:");
        if (at == std::string_view::npos) break;
        at += pos;
        bool is_src = at >= 3 && text_find_nocase(html.substr(at - 3, 3), "src") == 0;
        size_t id_start = at + 6, id_end = html.find('"', id_start);
        if (id_end == std::string_view::npos) break;
        out.append(html.substr(pos, at + 2 - pos));
        if (is_src == src_only) {
            // the id was entity-escaped by the sanitiser; ids hold no markup
            out += link(html.substr(id_start, id_end - id_start), is_src);
        } else {
            out.append(html.substr(at + 2, id_end - (at + 2)));
        }
        pos = id_end;
    }
    out.append(html.substr(pos));
    return out;
}

}  // namespace

// html_cid_src_replace - inline images by content id become part links
std::string html_cid_src_replace(std::string_view html, const cid_link_fn& link)
{
    return html_cid_ref_replace(cid_replace(html, link, true), link);
}

// html_cid_ref_replace - other references by content id become part links
std::string html_cid_ref_replace(std::string_view html, const cid_link_fn& link)
{
    return cid_replace(html, link, false);
}

// text_html.h - escaping and message text to HTML or WML
//
// Everything put into a page from outside passes through one of these. All
// are pure text functions over the settings and the view options below; the
// WML rules apply while request_state.wml_mode is on.
//
//   html_escape(text)        "<", ">", "&" and the double quote as entities;
//                            8-bit bytes by `iso`, `swedish`, u_eight_bit;
//                            WML mode adds "$", "'", "`", "{", "|", "}", DEL
//                            and turns control bytes into "#"
//   html_escape_body(text)   the same for a line of message text (v_asis:
//                            unchanged; v_font: "<br>" appended)
//   html_escape_br(text)     the same with line ends as "<br>" (source view)
//   html_escape_n(text, n)   the first n characters, only the five markup
//                            characters escaped
//   html_quot(text)          only the double quote as "&quot;" (for text
//                            that is escaped already, placed in an attribute)
//   url_escape(text)         a value made safe to place in a link
//   percent_keep(text, keep) every byte percent-encoded but ASCII letters,
//                            digits and the characters of keep
//   text_to_html(line)       a line of a message body: escaped, wrapped and
//                            with its web and mail addresses as links
//   text_wrap(text[, w])     line breaks inserted at the wrap width
//   text_add_links(text)     url_linkify, then mail_linkify, over a copy
//   url_linkify(text)        http:, https: and ftp: addresses as links
//   mail_linkify(text)       mail addresses as links to compose (or mailto:)
//   qp_decode_line(line)     one quoted-printable line decoded
//   qp_line_end()            "" after a soft line break, else "\n"
//   html_entity_len(text, i) the length of the entity at i, or 0
//
// An ISO-2022-JP run (ESC "$" ... ESC "(", or SO ... SI) is kept whole: not
// escaped, wrapped, linked or cut in the middle. The markup characters
// themselves are escaped inside a run too, so no page ever carries them raw
// whatever charset the browser picks.
#pragma once

#include <string>
#include <string_view>

// Longest text that html_escape_n escapes.
constexpr size_t HTML_ESCAPE_N_MAX = 11000;
// Longest link that url_linkify makes; a longer address stays text.
constexpr size_t URL_LINK_MAX = 2998;
// Longest mail address that mail_linkify links.
constexpr size_t MAIL_ADDR_MAX = 511;

// The user's view options that the converters read: the user record code
// fills the first three after reading the user record, the message page the
// wrap width. (Mail links lead to tpl_compose_link_prefix() once a page has
// set it, else to "mailto:".)
struct TextView {
    bool eight_bit = false;  // u_eight_bit: 8-bit bytes copied unchanged
    bool asis = false;       // v_asis: message text shown as it is
    bool font = false;       // v_font: line breaks as "<br>"
    int wrap_width = -1;     // read_wrap_width; below 0 no wrapping
    // The page is sent as ISO-2022-JP: a run begun by ESC "$" "B" (or "@")
    // passes unchanged, since the browser reads it as two-byte characters
    // that are never markup; on every other page a run is escaped like
    // other text. Set from the content type, or by the code that decides
    // the page's charset.
    bool jis_page = false;
};

extern TextView text_view;
void text_view_reset();

std::string html_escape(std::string_view text);
std::string html_escape_body(std::string_view text);
std::string html_escape_br(std::string_view text);
std::string html_escape_n(std::string_view text, size_t n);
std::string html_quot(std::string_view text);
std::string url_escape(std::string_view text);
std::string percent_keep(std::string_view text, std::string_view keep);

std::string text_to_html(std::string_view line);
std::string text_wrap(std::string_view text);
std::string text_wrap(std::string_view text, int width);
// The walk of text_wrap alone: breaks at the last blank before width w,
// entities never split ("<br>" line ends in font view).
std::string wrap_walk(std::string_view text, size_t w, bool font);
std::string text_add_links(std::string_view text);
void url_linkify(std::string& text);
void mail_linkify(std::string& text);

// Length of the character entity ("&amp;", "&#233;") that begins at i, or 0
// when the "&" there begins none.
size_t html_entity_len(std::string_view text, size_t i);

std::string qp_decode_line(std::string_view line);
const char* qp_line_end();
int qp_hex_value(char high, char low);

// html_sanitize.h - the HTML of a message made safe to show in a page
//
//   html_strip_active(html)     the whole, decoded HTML of one message part,
//                               parsed by an HTML5 tokenizer (libgumbo) and
//                               written back with only allow-listed
//                               elements, attributes and URL schemes (http,
//                               https, mailto, cid; data: images); nothing
//                               that runs, loads a frame, a style sheet or a
//                               form survives. Script, form and applet
//                               elements leave a translated note behind.
//   text_find_nocase(text, w)   the first position of w in text ignoring
//                               letter case, or npos
//   html_cid_src_replace(html)  every src="cid:..." of sanitised HTML turned
//                               into a link to the part with that Content-ID
//                               (the part is then hidden from the walk);
//                               then html_cid_ref_replace
//   html_cid_ref_replace(html)  every other ="cid:..." reference the same,
//                               without hiding the part
// The sanitiser writes every attribute in double quotes and escapes the
// double quote in text, so ="cid: can only stand in an attribute.
// A content id that names no part is replaced by an empty link.
#pragma once

#include <functional>
#include <string>
#include <string_view>

std::string html_strip_active(std::string_view html);
size_t text_find_nocase(std::string_view text, std::string_view word);

// Gives the page link of the part with a content id, or "" when none has
// it; `hide` says whether the part is shown through the link.
using cid_link_fn = std::function<std::string(std::string_view cid, bool hide)>;
std::string html_cid_src_replace(std::string_view html, const cid_link_fn& link);
std::string html_cid_ref_replace(std::string_view html, const cid_link_fn& link);

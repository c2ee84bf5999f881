// body_display.cpp - the message body written into the message and reply pages
//
// One display walks the loaded message from its line cursor to the end:
// a multipart message part by part (flags gathered from each part header),
// any other message as one text. Plain text goes through text_to_html and
// the byte budget; HTML is gathered whole, decoded, and written once
// through the sanitiser; attachments become links to the part download.
// A later page of a long text starts at the kept mark before its offset
// (page_marks.h): the walk leaves marks in runs of lines that only count.
#include "mailui/body_display.h"

#include <algorithm>
#include <cstdlib>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/index_side.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/header_vars.h"
#include "mailui/html_memo.h"
#include "mailui/html_sanitize.h"
#include "mailui/item_page.h"
#include "mailui/list_page.h"
#include "mailui/message_parts.h"
#include "mailui/page_marks.h"

ReadingState reading_state;

void reading_state_reset() { reading_state = ReadingState{}; }

// read_wrap_width - the wrap width of message text
int read_wrap_width()
{
    int w = ini_int(INI_READ_WRAP);
    return w == 0 ? 85 : w;
}

// part_name_default - the name an unnamed inline image is offered under
void part_name_default(std::string& name, bool& jpeg)
{
    if (!name.empty()) return;
    name = jpeg ? "view.jpg" : "view.gif";
    jpeg = true;
}

// part_url - the relative link to one part of the shown message
std::string part_url(int part, std::string_view name, bool in_path, bool at_end)
{
    std::string url = request_state.cgi_url;
    if (in_path) {
        url += '/';
        url += name;
    }
    url += "?cmd=item&amp;item=" + std::to_string(item_request_number()) + "&amp;utoken=" +
           url_escape(user_token()) + "&amp;part=" + std::to_string(part) +
           "&amp;fld=" + std::to_string(user_info.fld);
    if (at_end) {
        url += "&amp;/";
        url += name;
    }
    return url;
}

// part_link - a link to one part of the shown message; in a page it opens
// beside the message, since a text or a picture the browser shows bare
// has no way back to the message
std::string part_link(const std::string& url, std::string_view shown)
{
    std::string target = request_state.wml_mode ? "" : "\" target=\"_blank\" rel=\"noopener";
    return "<a href=\"" + url + target + "\">" + std::string(shown) + "</a>";
}

// uu_block_start - "begin MODE NAME" with a mode above 99 and a file name
// that the display shows as an image or a file
bool uu_block_start(std::string_view line, std::string& name)
{
    if (line.substr(0, 6) != "begin ") return false;
    size_t p = 6;
    while (p < line.size() && line[p] == ' ') ++p;
    size_t mode_start = p;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
    if (p == mode_start || p >= line.size() || line[p] != ' ') return false;
    if (std::atoi(std::string(line.substr(mode_start, p - mode_start)).c_str()) <= 99) return false;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) return false;
    name = line.substr(p);
    size_t cut = name.find_first_of("\r\n");
    if (cut != std::string::npos) name.resize(cut);
    lower_text(name);
    return name.find('.') != std::string::npos && name.size() > 4;
}

namespace {

// content_type_lower - the message's content type in lower case
std::string content_type_lower()
{
    std::string ct = msg_headers.content_type_copy;
    return lower_text(ct);
}

// is_html_message - the message is shown as HTML (always sanitised)
bool is_html_message()
{
    return (content_type_lower().find("text/html") != std::string::npos && !request_state.wml_mode) ||
           user_info.v_asis || reading_state.v_exec;
}

// is_text_message - a single-part base64 message that is text nobody named
// (so it is read, not offered as a file)
bool is_text_message()
{
    std::string ct = content_type_lower();
    return (ct.empty() || ct.find("text/") != std::string::npos) && ct.find("name=") == std::string::npos;
}

// Per part of a multipart message; reset at every boundary.
struct part_flags {
    bool plain = false, shown = true, html = false, image = false, sound = false;
    bool jpeg = false, message = false, base64 = false, qp = false, attachment = false;
    bool text64 = false;  // a base64 text part that is no attachment
    bool in_body = false, opened = false;
    bool link_waits = false;  // the link waits for the part's first contents
    std::string name;
};

// cleaned_name - the name as it may stand in a link
std::string cleaned_name(std::string_view name) { return attach_name_clean(path_basename(name)); }

// quoted_after - the decoded text after `key` (and a double quote when one
// follows) up to the next double quote
std::string quoted_after(std::string_view line, size_t at, size_t key_len, bool name_rules)
{
    std::string_view rest = line.substr(at + key_len);
    if (!rest.empty() && rest[0] == '"') rest.remove_prefix(1);
    size_t q = rest.find('"');
    std::string v = hdr_decode(rest.substr(0, q));
    if (name_rules) {
        size_t semi = v.find(';');
        if (semi != std::string::npos) v.resize(semi);
        size_t blank = v.find(' ');
        if (blank != std::string::npos) v[blank] = '_';
    }
    return v.substr(0, TEXT_MAX);
}

// header_name - the part's name from one of its header lines: found in the
// lower-case copy, taken from the line as it stands (an encoded word's
// base64 does not survive lower case)
void header_name(std::string_view lower, std::string_view line, std::string& name)
{
    size_t at = lower.find("filename=\"");
    if (at != std::string_view::npos) name = quoted_after(line, at, 10, false);
    at = lower.find("content-description: ");
    if (at != std::string_view::npos) name = std::string(line.substr(at + 21, TEXT_MAX));
    at = lower.find("name=");
    if (at != std::string_view::npos && lower.find("filename=") != at - 4)
        name = quoted_after(line, at, 5, true);
}

// The walk over one message in one call of the display.
struct display {
    const body_source& src;
    int quote;
    std::string line_end;
    std::string prefix;
    bool html_mode, spell;
    bool stopped = false;        // the byte budget ended the display
    long long budget = 0, roffset = 0, sent = 0;
    bool first_line = true;
    bool stub = false;           // the message is the cache's headers-only stub
    int uu_next = UU_PART_FIRST;
    // multipart walk
    part_flags p;
    int part = 0;
    bool alternative = false, skipped = false;
    bool epilogue = false;       // after a closing boundary: no part's text
    bool mid_line = false;       // the last line written ended in a soft break
    std::string gathered;        // the decoded text of an HTML or base64 part
    bool gathering_html = false, gathering_text = false;
    // resume marks of the paging (page_marks.h)
    page_marks pm;
    std::string pm_path;
    bool marking = false, pm_settled = false;
    long long room = 3;          // what the paging keeps free for "..."
    size_t mark_at = 0;          // the first mark at or after the walk
    bool in_run = false;         // the lines since the run's last mark only counted
    uint32_t run = 0;
    uint64_t run_mark_pos = 0;
    uint32_t run_maxn = 0;
    bool line_open = false;      // the line being walked, from its start:
    uint64_t line_pos = 0;
    long long line_sent = 0;
    bool line_mid = false;
    bool line_paged = false;     // it went through the paging,
    bool line_mixed = false;     // and did more than that
    uint32_t line_n = 0;

    display(const body_source& s, int q, const char* end) : src(s), quote(q), line_end(end) {}

    void put(std::string_view text) { gputs(text); }
    bool asis() const { return user_info.v_asis != 0; }

    // ---- set-up
    void setup();
    void header_display();
    bool is_multipart() const;
    void file_message();
    // ---- multipart walk
    void multipart();
    bool boundary_line(const std::string& line);
    bool skip_test() const;
    void part_header_line(const std::string& line);
    void part_header_end();
    void attachment_display();
    void attachment_link_line(std::string_view line);
    void attachment_link_end();
    void part_body_line(std::string line);
    void part_end();
    // ---- single-part display
    bool single(bool inline_mode, std::string* handed_back);
    bool single_text_line(std::string line, bool html, bool base64_msg);
    bool uu_line(const std::string& line, bool& in_block);
    // ---- resume marks
    void marks_setup();
    bool next_line(std::string& line);
    void mark_line_begin();
    void mark_line_done();
    void mark_line_close();
    void mark_add(uint64_t pos, long long at_sent, uint32_t maxn, bool mid);
    bool mark_resume(uint64_t& pos);
    void mark_paged(size_t n);
    void marks_finish();
    // ---- text out
    void html_out(std::string_view html);
    bool page_text(std::string text, std::string_view pre, std::string_view end, bool second);
    std::string first_line_check(std::string text);
};

// header_lines - each header line of a message text, up to the empty line
template <class Fn>
void header_lines(std::string_view text, Fn fn)
{
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string_view l = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.empty()) return;
        fn(l);
        if (end == std::string_view::npos) return;
        pos = end + 1;
    }
}

// asis_off - a conversion with v_asis held off: text that is to be shown
// as HTML goes through the sanitiser instead
template <class Conv>
std::string asis_off(std::string_view line, Conv conv)
{
    bool asis = text_view.asis;
    text_view.asis = false;
    std::string out = conv(line);
    text_view.asis = asis;
    return out;
}

// escaped_for_quote - a quoted line, escaped for the textarea it goes to
std::string escaped_for_quote(std::string_view line)
{
    return asis_off(line, [](std::string_view l) { return html_escape_body(l); });
}

// plain_to_html - a plain text line as HTML
std::string plain_to_html(std::string_view line)
{
    return asis_off(line, [](std::string_view l) { return text_to_html(l); });
}

void display::setup()
{
    spell = reading_state.spell_text;
    prefix = spell ? "" : ini_get(INI_REPLY_PREFIX);
    if (line_end.empty() || line_end[0] != '\n') prefix = plain_to_html(prefix);
    html_mode = !request_state.wml_mode;
    const std::string& wbl = form_get("wbl");
    budget = form_find("wbl") ? std::atoll(wbl.c_str()) : user_info.body_limit;
    if (form_find("wbl") && log_word("body_limit"))
        emsg_debug("body_limit set from template file before show item to %d", (int)budget);
    roffset = std::atoll(form_get("roffset").c_str());
    if (roffset < 0) roffset = 0;
    text_view.wrap_width = read_wrap_width();
    // a headers-only stub of the cache carries its marker line in the header
    header_lines(src.text, [&](std::string_view l) {
        if (l == std::string(STUB_FLAGS_HEADER) + " rbody,") stub = true;
    });
}

bool display::is_multipart() const
{
    return content_type_lower().find("multipart/") != std::string::npos ||
           (!msg_headers.mime_version.empty() && mime_boundary_count() > 0);
}

// header_display - every header line above the body, with `v_headers`
void display::header_display()
{
    put(tpl_item_pre(0));
    put("\n");
    header_lines(src.text, [&](std::string_view l) {
        put(plain_to_html(hdr_decode(l)));
        put("\n");
    });
    put(tpl_item_post(0));
    put("\n");
}

// file_message - a base64 message that is no text: one link (or image)
void display::file_message()
{
    const std::string& ct = msg_headers.content_type_copy;
    std::string name;
    size_t at = ct.find("filename=\"");
    if (at != std::string::npos) name = quoted_after(ct, at, 10, false);
    at = ct.find("name=");
    if (at != std::string::npos && ct.find("filename=") != at - 4) name = quoted_after(ct, at, 5, true);
    std::string lower = ct;
    lower_text(lower);
    bool image = lower.find("image/") != std::string::npos;
    bool jpeg = lower.find("jpg") != std::string::npos || lower.find("jpeg") != std::string::npos;
    bool slash = !ini_bool(INI_NO_SLASH_FILENAME);
    if (user_info.v_inline && image && !quote) {
        part_name_default(name, jpeg);
        std::string clean = cleaned_name(name);
        if (request_state.wml_mode)
            put(text_format("Attached image %s", html_escape(clean).c_str()));
        else
            put("<img src=\"" + part_url(PART_WHOLE_BODY, clean, slash, false) + "\" alt=\"" +
                html_escape(path_basename(name)) + "\">" + request_state.br);
        return;
    }
    if (name.empty()) name = "attachment";
    std::string shown = html_escape(path_basename(name));
    if (quote) {
        put("Attachment: " + shown + line_end);
        return;
    }
    std::string clean = cleaned_name(name);
    put(part_link(part_url(PART_WHOLE_BODY, clean, slash, true), shown) + request_state.br);
}

// ---- the multipart walk

bool display::skip_test() const
{
    bool wml = !html_mode;
    return (wml && p.html && alternative) || (quote && p.html) ||
           (html_mode && p.plain && alternative && !quote);
}

void display::multipart()
{
    std::string line;
    room = 3;
    while (!stopped && next_line(line)) {
        if (mime_boundary_add(line)) line_mixed = true;
        if (mime_boundary_match(line)) {
            line_mixed = true;
            if (!boundary_line(line)) continue;
        }
        if (epilogue) continue;
        if (part < (int)reading_state.hidden.size() && reading_state.hidden[part]) continue;
        if (line.empty() && !p.in_body) {
            part_header_end();
            continue;
        }
        if (p.link_waits) attachment_link_line(line);
        if (skip_test()) {
            skipped = true;
            continue;
        }
        if (!p.in_body) {
            part_header_line(line);
            continue;
        }
        part_body_line(line);
        // the lines of a file that is not shown pass unread
        if (p.in_body && p.base64 && !p.text64 && !(p.html && user_info.v_inline && html_mode) &&
            src.skip_base64)
            src.skip_base64();
    }
    mark_line_close();
    if (stopped) return;
    attachment_link_end();
    part_end();
    // a message cut before its closing boundary still closes its last part
    if (p.opened) {
        put(tpl_item_post(p.html));
        put("\n");
    }
}

// boundary_line - a part ends here; true when a new part begins, whose
// first header line the boundary line then is
bool display::boundary_line(const std::string&)
{
    attachment_link_end();
    part_end();
    if (p.opened) {
        put(tpl_item_post(p.html));
        put("\n");
    }
    p = part_flags{};
    epilogue = mime_boundary_end();
    if (epilogue) return false;
    if (log_word("mime")) emsg_debug("Boundary found\n");
    ++part;
    if (skipped) alternative = skipped = false;
    return true;
}

void display::part_header_line(const std::string& line)
{
    std::string l = line;
    lower_text(l);
    auto has = [&](const char* t) { return l.find(t) != std::string::npos; };
    if (has("content-type:")) p.shown = false;
    if (has("multipart/alternative")) alternative = true;
    if (has("text/plain")) p.plain = true;
    if (has("text/")) p.shown = true;
    if (has("message/")) p.shown = p.message = true;
    if (has("jpg") || has("jpeg")) p.jpeg = true;
    if (has("audio/wav")) p.sound = true;
    if (has("image/")) p.image = true;
    if (has("text/html") && (html_mode || alternative)) p.html = true;
    if (has("base64")) p.base64 = true;
    if (has("attachment")) p.attachment = true;
    if (has("quoted-printable")) p.qp = true;
    header_name(l, line, p.name);
}

void display::part_header_end()
{
    line_mixed = true;
    if (log_word("mime"))
        emsg_debug("End of MIME header, part %d, ishtml %d alt=%d gwml=%d", part, p.html, alternative,
                   !html_mode);
    p.in_body = true;
    bool wml = !html_mode;
    if ((p.plain && alternative && html_mode) || (p.html && alternative && wml) || (p.html && quote)) {
        skipped = true;
        return;
    }
    // a base64 text part that nobody named is the message text, not a file
    p.text64 = p.base64 && !p.attachment && p.name.empty() && (p.plain || p.html) && !p.image;
    if (p.shown && !quote && !spell) {
        if (p.html && alternative) {
            put(tpl_item_pre(1));
            put("\n");
            p.opened = true;
        } else if (p.html) {
            put("<hr>");
        } else if (!alternative) {
            put(tpl_item_pre(0));
            put("\n");
            p.opened = true;
        }
    }
    if (((p.base64 && !p.text64) || p.attachment) && user_info.v_inline && html_mode) {
        // A sent copy keeps an attachment's header only: whether there is
        // anything to link is known at the part's first line of contents.
        if (quote || p.html) attachment_display();
        else p.link_waits = true;
    }
    if (skip_test()) {
        skipped = true;
        return;
    }
    part_body_line("");
}

// attachment_display - an attachment of a multipart message as a link, an
// inline image or a sound, with `v_inline` on
void display::attachment_display()
{
    bool slash = !ini_bool(INI_NO_SLASH_FILENAME);
    if (quote) {
        put("Attachment: " + html_escape(path_basename(p.name)) + line_end);
        return;
    }
    if (p.image) {
        part_name_default(p.name, p.jpeg);
        put("<img src=\"" + part_url(part, cleaned_name(p.name), slash, false) + "\" alt=\"" +
            html_escape(path_basename(p.name)) + "\">" + request_state.br);
    } else if (p.sound && !p.html) {
        if (p.name.empty()) p.name = "sound.wav";
        put("<audio controls src=\"" + part_url(part, cleaned_name(p.name), false, true) + "\">" +
            "</audio>" + request_state.br);
    } else if (!p.html) {
        if (p.name.empty()) p.name = p.message ? "message" : "attachment";
        put(part_link(part_url(part, cleaned_name(p.name), slash, true), html_escape(path_basename(p.name))) +
            request_state.br);
    }
}

// attachment_link_line - a line of the part that waits for its link: the
// first one with contents brings the link
void display::attachment_link_line(std::string_view line)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    p.link_waits = false;
    attachment_display();
}

// attachment_link_end - the part ended with its link still waiting: it has
// no contents, so it is named as not kept
void display::attachment_link_end()
{
    if (!p.link_waits) return;
    p.link_waits = false;
    std::string name = p.name.empty() ? (p.message ? "message" : "attachment") : path_basename(p.name);
    put(part_not_kept(html_escape(name)) + request_state.br);
}

void display::part_body_line(std::string line)
{
    if ((p.base64 && !p.text64) || p.attachment) {
        if (p.html && user_info.v_inline && html_mode) {
            std::string back;
            if (single(true, &back) && !stopped) {
                // the boundary that ended the inline part: walk on from it
                mime_boundary_match(back);
                if (boundary_line(back) && !skip_test()) part_header_line(back);
            }
        }
        return;
    }
    reading_state.body_shown = true;
    std::string end = request_state.wml_mode ? "<br/>\n" : line_end;
    if (p.text64) {
        b64_decode(line, gathered);
        gathering_text = true;
        return;
    }
    if (p.qp) {
        line = qp_decode_line(line);
        end = qp_line_end();
    }
    if (quote) {
        if (line == "This is a multi-part message in MIME format.") return;
        put((mid_line ? "" : prefix) + escaped_for_quote(line) + end);
        mid_line = end.empty();
        return;
    }
    if ((p.html && html_mode) || asis()) {
        gathered += line;
        gathered += end;
        gathering_html = true;
        return;
    }
    std::string text = plain_to_html(line);
    mark_paged(text.size());
    page_text(std::move(text), "", end, false);
}

// part_end - a gathered part is written now that it is whole
void display::part_end()
{
    if (gathering_text && !gathering_html && !(p.html && html_mode) && !asis()) {
        std::string text;
        text.swap(gathered);
        gathering_text = false;
        std::string end = request_state.wml_mode ? "<br/>\n" : line_end;
        size_t pos = 0;
        while (pos < text.size() && !stopped) {
            size_t nl = text.find('\n', pos);
            std::string_view l(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            if (quote)
                put(prefix + escaped_for_quote(l) + end);
            else
                page_text(plain_to_html(l), "", end, false);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        return;
    }
    if (gathering_html || gathering_text) {
        std::string html;
        html.swap(gathered);
        gathering_html = gathering_text = false;
        html_out(html);
    }
}

// html_out - sanitised HTML, its content ids turned into part links
void display::html_out(std::string_view html)
{
    cid_link_fn link = [](std::string_view cid, bool hide) {
        int n = part_find_cid(cid);
        if (n < 0) {
            emsg_debug("can't find part (%s)\n", std::string(cid).c_str());
            return std::string();
        }
        if (hide) {
            if ((int)reading_state.hidden.size() <= n) reading_state.hidden.resize(n + 1);
            reading_state.hidden[n] = true;
        }
        return part_url(n, "", false, false);
    };
    put(html_cid_src_replace(html_memo_strip(html), link));
}

// ---- the single-part display

// single - one text from the line cursor to the end (or, inline, to the
// next boundary, which goes back to the walk); false when the budget ended it
bool display::single(bool inline_mode, std::string* handed_back)
{
    bool html = inline_mode ? true : is_html_message();
    const std::string& cte = msg_headers.content_transfer_encoding;
    bool base64_msg = !inline_mode && cte.find("base64") != std::string::npos;
    emsg_debug("Normal file, israw=%d isimage=%d ishtml=%d isbase64=%d\n", 0, 0, html, base64_msg);
    if (!quote && !spell) {
        put(tpl_item_pre(html));
        put("\n");
    }
    bool in_block = false, handed = false;
    std::string line;
    std::string decoded;  // a base64 message is decoded whole first
    if (!inline_mode) room = 4;
    while (!stopped && (inline_mode ? src.next_line(line) : next_line(line))) {
        if (inline_mode) {
            mime_boundary_add(line);
            if (mime_boundary_match(line)) {
                *handed_back = line;
                handed = true;
                break;
            }
            // the part is decoded by its own transfer encoding
            if (p.base64) {
                b64_decode(line, gathered);
            } else if (p.qp) {
                gathered += qp_decode_line(line);
                gathered += qp_line_end();
            } else {
                gathered += line;
                gathered += '\n';
            }
            reading_state.body_shown = true;
            continue;
        }
        reading_state.body_shown = true;
        if (base64_msg) {
            b64_decode(line, decoded);
            continue;
        }
        if (uu_line(line, in_block)) continue;
        if (!single_text_line(line, html, false)) break;
    }
    if (!inline_mode) mark_line_close();
    if (base64_msg && !stopped) {
        size_t pos = 0;
        while (pos < decoded.size() && !stopped) {
            size_t nl = decoded.find('\n', pos);
            std::string l = decoded.substr(pos, nl == std::string::npos ? nl : nl - pos);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (!single_text_line(l, html, true)) break;
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
    }
    if (gathering_html || inline_mode) {
        std::string h;
        h.swap(gathered);
        gathering_html = false;
        html_out(h);
    }
    if (!stopped && !quote && !spell) {
        put(tpl_item_post(html));
        put("\n");
    }
    emsg_debug("Search item done\n");
    return handed;
}

// uu_line - a uuencoded block in a plain message: its link instead of its
// lines; true when the line was taken
bool display::uu_line(const std::string& line, bool& in_block)
{
    if (in_block) {
        if (line.compare(0, 3, "end") == 0 || line.find("-----END PGP") != std::string::npos)
            in_block = false;
        return true;
    }
    std::string name;
    if (!uu_block_start(line, name)) return false;
    in_block = true;
    int n = uu_next++;
    std::string shown = html_escape(path_basename(name)), clean = cleaned_name(name);
    bool image = name.find(".wav") != std::string::npos || name.find(".jpg") != std::string::npos ||
                 name.find(".jpeg") != std::string::npos || name.find(".gif") != std::string::npos ||
                 (name.find(".tif") != std::string::npos && ini_bool(INI_SHOW_TIFF));
    if (quote || (image && request_state.wml_mode)) {
        put("Attachment: " + shown + (quote ? line_end : std::string("<br/>\n")));
    } else if (image && user_info.v_inline && name.find(".wav") == std::string::npos) {
        put("<img src=\"" + part_url(n, clean, false, false) + "\" alt=\"" + shown + "\">");
    } else {
        put(part_link(part_url(n, clean, false, true),
                      std::string(" Click for UUencoded ") + (image ? "Image " : "Attachment ") + shown));
    }
    return true;
}

// single_text_line - one line of a single-part text; false when the budget
// ended the display
bool display::single_text_line(std::string line, bool html, bool base64_msg)
{
    std::string pre = quote && html_mode && !mid_line ? prefix : "";
    std::string end = request_state.wml_mode && !quote ? "<br/>\n" : line_end;
    if (base64_msg) end = line_end;
    if (msg_headers.content_transfer_encoding.find("quoted-printable") != std::string::npos) {
        line = qp_decode_line(line);
        if (*qp_line_end() == '\0') end.clear();
    }
    if (html) {
        gathered += line;
        gathered += end.empty() ? "" : "\n";
        gathering_html = true;
        return true;
    }
    std::string text = quote || spell ? escaped_for_quote(line) : plain_to_html(line);
    if (first_line) {
        first_line = false;
        text = first_line_check(text);
    } else if (!base64_msg) {
        mark_paged(text.size());
    }
    mid_line = end.empty() && !base64_msg;
    return page_text(text, pre, end, true);
}

// first_line_check - the first line of a headers-only stub that the index
// does not mark as one: the index is repaired and a note shown instead
std::string display::first_line_check(std::string text)
{
    if (!stub) return text;
    std::string note = lang_get("I9: This message was too large to cache (%d kbytes) so it has been left on the server.");
    if (text.compare(0, 20, note.substr(0, 20)) != 0) return text;
    if (!item_stub_repair()) return text;
    return lang_get("Message was cached but not flagged. Repairing");
}

// ---- resume marks

// marks_setup - the kept marks of this message, when the display is one
// that pages plain text and the message is a file of the cache
void display::marks_setup()
{
    const struct stat* st = src.stamp;
    if (!src.tell || !src.seek || !st || spell || stub || log_word("body_limit")) return;
    if (budget == 0 && roffset == 0) return;  // a page that is never cut
    uint64_t view = page_view_print();
    if (!view) return;
    // the kind of display goes into the view too: quoted or not, its line end
    side_sum_state kind;
    std::string k = std::to_string(quote) + "," + std::to_string(html_mode) + "," + line_end;
    k.append((8 - k.size() % 8) % 8 + 8, '\0');
    kind.h = view;
    kind.take(k.data(), k.size());
    pm_path = user_file_path("page.pos");
    page_marks_load(pm, pm_path, page_marks_key(*st, user_info.fld, item_request_number(), kind.h));
    pm_settled = side_settled(*st);
    marking = true;
}

// next_line - the next line of the walk, resumed at a mark when one serves
bool display::next_line(std::string& line)
{
    mark_line_begin();
    return src.next_line(line);
}

// mark_line_begin - a line starts: the one before is done; from a mark the
// walk may go on at a later one
void display::mark_line_begin()
{
    if (!marking) return;
    if (line_open) mark_line_done();
    uint64_t pos = src.tell();
    mark_resume(pos);
    line_open = true;
    line_pos = pos;
    line_sent = sent;
    line_mid = mid_line;
    line_paged = line_mixed = false;
    line_n = 0;
}

// mark_resume - at a kept mark, on to the furthest mark of its run that
// lies wholly before the offset, when every line between would only have
// been counted (none reaches the byte budget). True when the walk moved
bool display::mark_resume(uint64_t& pos)
{
    const std::vector<page_mark>& m = pm.marks;
    while (mark_at < m.size() && m[mark_at].pos < pos) mark_at++;
    if (mark_at >= m.size() || m[mark_at].pos != pos || m[mark_at].sent != sent) return false;
    size_t from = mark_at, to = from;
    long long written = page_bytes_written();
    uint32_t maxn = 0;
    for (size_t k = from + 1; k < m.size() && m[k].run == m[from].run; k++) {
        maxn = std::max(maxn, m[k].maxn);
        if (m[k].sent >= roffset) break;
        if (budget != 0 && (written > budget || written + (long long)maxn + room >= budget)) break;
        to = k;
    }
    if (to == from) return false;
    src.seek(m[to].pos);
    pos = m[to].pos;
    sent = m[to].sent;
    mid_line = m[to].mid != 0;
    reading_state.body_shown = true;
    mark_at = to;
    in_run = true;
    run = m[to].run;
    run_mark_pos = pos;
    run_maxn = 0;
    return true;
}

// mark_paged - the line went through the paging, converted to n characters
void display::mark_paged(size_t n)
{
    line_paged = true;
    line_n = (uint32_t)std::min<size_t>(n, UINT32_MAX);
}

// mark_add - a mark of the run at a line start; where one stands already,
// the walk goes on in that one's run
void display::mark_add(uint64_t pos, long long at_sent, uint32_t maxn, bool mid)
{
    if (page_marks_add(pm, page_mark{pos, (int64_t)at_sent, maxn, run, mid ? 1u : 0u, 0})) return;
    for (const page_mark& have : pm.marks)
        if (have.pos == pos) run = have.run;
}

// mark_line_done - the line just walked: a run goes on over lines that only
// counted and gets a mark every PAGE_MARK_STEP bytes; any other line ends
// it. A line where the budget ended the page gets a mark of its own, the
// one the next page resumes from.
void display::mark_line_done()
{
    line_open = false;
    bool counted = line_paged && !line_mixed;
    if (stopped) {
        if (counted && in_run) mark_add(line_pos, line_sent, run_maxn, line_mid);
        return;
    }
    if (!counted) {
        in_run = false;
        return;
    }
    if (!in_run) {
        in_run = true;
        run = ++pm.runs;
        mark_add(line_pos, line_sent, 0, line_mid);
        run_mark_pos = line_pos;
        run_maxn = 0;
    }
    run_maxn = std::max(run_maxn, line_n);
    uint64_t next = src.tell();
    if (next - run_mark_pos >= PAGE_MARK_STEP) {
        mark_add(next, sent, run_maxn, mid_line);
        run_mark_pos = next;
        run_maxn = 0;
    }
}

// mark_line_close - the walk of lines ended
void display::mark_line_close()
{
    if (marking && line_open) mark_line_done();
}

// marks_finish - the marks kept for the next page: when this page was cut
// or is a later one, by a request that may write, for a message that stood
// still long enough to be told apart
void display::marks_finish()
{
    if (!marking || !pm.changed || !pm_settled || user_info.read_only) return;
    if (stopped || roffset > 0) page_marks_store(pm, pm_path);
}

// ---- paging

// safe_cut - the largest position at or below n that stands outside every
// tag, entity and link of a converted text
size_t safe_cut(std::string_view t, size_t n)
{
    size_t best = 0;
    bool in_tag = false, in_link = false;
    size_t i = 0;
    for (; i < t.size() && i <= n; ++i) {
        if (!in_tag && !in_link && i <= n) best = i;
        char c = t[i];
        if (in_tag) {
            if (c == '>') in_tag = false;
            continue;
        }
        if (c == '<') {
            if (t.compare(i, 3, "<a ") == 0) in_link = true;
            if (t.compare(i, 4, "</a>") == 0) in_link = false;
            in_tag = true;
        } else if (c == '&') {
            size_t e = html_entity_len(t, i);
            if (e > 0) {
                if (i + e > n) break;
                i += e - 1;
            }
        }
    }
    if (i > n && !in_tag && !in_link && n <= t.size()) best = n;
    return best;
}

// page_text - writes a converted text line within the byte budget and from
// the resume offset on; false when the budget ended the display
bool display::page_text(std::string text, std::string_view pre, std::string_view end, bool second)
{
    long long n = (long long)text.size();
    long long written = page_bytes_written();
    long long room = second ? 4 : 3;
    if (log_word("body_limit"))
        emsg_debug("%sbody_limit=%d roffset=%d sent=%d gsent=%d", second ? "++" : "+", (int)budget,
                   (int)roffset, (int)sent, (int)written);
    auto finish = [&] {
        stopped = true;
        if (second && !quote && !spell) {
            put(tpl_item_post(0));
            put("\n");
        }
        return false;
    };
    if (budget != 0 && written > budget) {
        emsg_debug("%sitem page too big or body_limit too small no room for body", second ? "++" : "+");
        var_set("roffset", std::to_string(sent + 1));
        return finish();
    }
    if (budget != 0 && written + n + room >= budget) {
        long long keep = std::max(0LL, budget - written - room);
        size_t cut = safe_cut(text, (size_t)keep);
        text.resize(cut);
        if (second) put(pre);
        put(text);
        put("...");
        var_set("roffset", std::to_string(sent + (long long)cut));
        return finish();
    }
    if (sent + n >= roffset) {
        size_t start = 0;
        if (roffset > sent && roffset - sent < n) {
            start = (size_t)(roffset - sent);
            // back to a blank for a whole first word, never into markup
            size_t s = start;
            for (int k = 0; k < RESUME_BACK_MAX && s > 0 && text[s] != ' '; ++k) --s;
            if (text[s] != ' ') s = start;
            start = safe_cut(text, s);
        }
        put(pre);
        put(std::string_view(text).substr(start));
        put(end);
    }
    sent += n;
    return true;
}

}  // namespace

// body_display - the body of a message into the page
void body_display(const body_source& src, int quote, const char* line_end)
{
    display d(src, quote, line_end);
    d.setup();
    d.marks_setup();
    if (d.spell) quote = d.quote = 0;
    if (quote || d.spell) user_info.v_font = 0, text_view.font = false;
    std::string ct = content_type_lower();
    if (d.quote && ct.find("text/html") != std::string::npos) d.quote = 0;
    emsg_debug("tpl_show_item - content={%s} quote_body=%d", msg_headers.content_type_copy.c_str(), d.quote);
    d.alternative = ct.find("multipart/alternative") != std::string::npos;
    if (user_info.v_headers && d.html_mode && !d.quote && !d.spell) d.header_display();
    bool multipart = d.is_multipart();
    if (!multipart && msg_headers.content_transfer_encoding.find("base64") != std::string::npos &&
        !is_html_message() && !is_text_message()) {
        d.file_message();
        return;
    }
    if (multipart)
        d.multipart();
    else
        d.single(false, nullptr);
    d.marks_finish();
}

// tpl_show_item - the message body hook of the template engine
void tpl_show_item(int quote, const char* line_end)
{
    if (reading_state.body_shown && !reload_message()) return;
    body_source src = loaded_message_source();
    body_display(src, quote, line_end);
}

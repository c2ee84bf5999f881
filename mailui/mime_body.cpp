// mime_body.cpp - the MIME body of an outgoing message
//
// mime_body_write writes everything after the header lines of a send: the
// MIME structure, the text part (wrapped, quoted-printable when it is not
// plain text), the signature, the `body_add` text, the HTML part, the
// attachments of a forwarded message, the uploads in base64 and the key
// block. An HTML part with attachments is an alternative part nested inside
// a mixed one, so every part stays inside the structure. Attachments come
// only from this request's upload slots, never from a path a form names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "framework/lib/socket_lines.h"
#include "framework/lib/spawn.h"
#include "mailstore/mailstore.h"
#include "mailui/send.h"
#include "mailstore/folder_index.h"
#include "mailstore/msgbuf.h"
#include "mailui/header_vars.h"
#include "mailui/send_seams.h"

namespace {

// Input bytes of one base64 line (60 characters out).
constexpr size_t B64_LINE_IN = B64_FILE_LINE / 4 * 3;
// Bytes an attachment is read in.
constexpr size_t ATTACH_READ_CHUNK = B64_LINE_IN * 1456;
// Bytes of one line kept from a forwarded message's part header.
constexpr size_t FWD_HEADER_LINE_MAX = 900;
// Header lines held while a forwarded part's name is not yet seen.
constexpr int FWD_HELD_MAX = 30;

// lines_of - the text cut at CR LF, CR or LF; no empty last line after a
// final line end; an empty text is one empty line
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find_first_of("\r\n", i);
        if (e == std::string_view::npos) {
            out.push_back(text.substr(i));
            break;
        }
        out.push_back(text.substr(i, e - i));
        i = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
    }
    if (out.empty()) out.push_back({});
    return out;
}

// text_lines - each line with the suffix, quoted-printable when asked
void text_lines(smtp_data& out, std::string_view text, bool qp, const std::string& suffix, bool copy)
{
    for (std::string_view l : lines_of(text)) {
        std::string line = std::string(l) + suffix;
        out.line(qp ? qp_encode(line) : line, copy);
    }
}

// boundary_make - a boundary no text of this system writes by chance
std::string boundary_make()
{
    return text_format("-=_%s%lx", tcp_hostname().c_str(), (unsigned long)std::time(nullptr));
}

// part_type_line - the content type of the text part: the form's, else
// plain text in the send charset
std::string part_type_line(const send_body& b)
{
    if (!b.content_type.empty()) return "Content-Type: " + b.content_type;
    return "Content-Type: text/plain; charset=\"" + send_charset() + "\"";
}

// encoding_line - quoted-printable, or 7bit (8bit when such bytes stay)
std::string encoding_line(bool qp, std::string_view text)
{
    if (qp) return "Content-Transfer-Encoding: quoted-printable";
    return text_is_plain(text) ? "Content-Transfer-Encoding: 7bit" : "Content-Transfer-Encoding: 8bit";
}

// signature - the user's signature (not in the sent copy)
void signature(smtp_data& out, const send_body& b, bool qp)
{
    if (!user_info.addsig) return;
    if (request_state.send_log) emsg_debug("r_send: add signature\n");
    if (b.content_type == "text/html") out.line(request_state.br);
    text_lines(out, user_info.sig, qp, "", false);
}

// body_add - the text the setting `body_add` appends
void body_add(smtp_data& out, const send_body& b, bool qp)
{
    const std::string& add = ini_get(INI_BODY_ADD);
    if (add.empty()) return;
    if (request_state.send_log) emsg_debug("r_send: body_add\n");
    if (b.content_type == "text/html") out.line(request_state.br);
    if (add[0] == '@') body_add_file(out, std::string_view(add).substr(1));
    else if (add[0] == '~') body_add_spawn(out, std::string_view(add).substr(1));
    else if (add == "from_template") text_lines(out, form_get("body_add"), qp, "", true);
    else text_lines(out, add, qp, "", true);
}

// text_part - the message text, signature and appended text
void text_part(smtp_data& out, send_body& b)
{
    std::string text = b.encrypt ? b.encrypted : form_get("message");
    if (!b.encrypt) send_wrap_text(text);
    text_lines(out, text, b.qp, b.suffix, true);
    signature(out, b, b.qp);
    body_add(out, b, b.qp);
}

// html_part - the HTML alternative and its close
void html_part(smtp_data& out, send_body& b, const std::string& boundary)
{
    const std::string& html = *form_find("message_html");
    bool qp = !ini_bool(INI_NO_QUOTED_PRINTABLE) && !text_is_plain(html);
    if (request_state.send_log) emsg_debug("r_send: msg_html\n");
    out.line("\r\n--" + boundary);
    out.line("Content-Type: text/html; charset=\"" + send_charset() + "\"");
    out.line(encoding_line(qp, html));
    out.line("");
    text_lines(out, html, qp, b.suffix, true);
    if (user_info.addsig) out.line(request_state.br);
    signature(out, b, qp);
    if (!ini_get(INI_BODY_ADD).empty()) out.line(request_state.br);
    body_add(out, b, qp);
    out.line("\r\n--" + boundary + "--");
}

// base64_file - an upload's bytes in base64 lines (not in the sent copy)
bool base64_file(smtp_data& out, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        f_error("temp attach file problem %s %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::string chunk(ATTACH_READ_CHUNK, '\0'), word, lines;
    size_t n;
    while (out.ok() && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        lines.clear();
        for (size_t i = 0; i < n; i += B64_LINE_IN) {
            b64_encode(std::string_view(chunk).substr(i, std::min(B64_LINE_IN, n - i)), word);
            lines += word;
            lines += "\r\n";
        }
        out.put(lines, false);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) f_error("temp attach file problem %s %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

// attachment_parts - one part per accepted upload; false when a file could
// not be read (the send then fails without its final ".")
bool attachment_parts(smtp_data& out, const send_body& b, const std::string& boundary)
{
    for (const send_attachment& a : b.files) {
        out.line("\r\n--" + boundary);
        std::string name = a.name.substr(a.name.find_last_of("/\\:") + 1);
        for (char& c : name)
            if (c == '"' || c == '\r' || c == '\n') c = '_';
        if (a.armored) {
            out.line("Content-Type: application/octet-stream; name=\"" + mime_name_encode(name) + "\"");
            out.line("Content-Transfer-Encoding: 7bit");
            out.line("");
            std::string text;
            fd_owner f(::open(a.path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!f || !read_whole(f.get(), text)) {
                f_error("temp attach file problem %s %s\n", a.path.c_str(), std::strerror(errno));
                return false;
            }
            out.put(text, false);
            continue;
        }
        std::string type = hdr_value_clean(a.type.empty() ? std::string("text/plain") : a.type);
        // the name once more as the file name, which readers take whole
        out.line("Content-Type: " + type + "; name=\"" + mime_name_encode(name) + "\"");
        out.line("Content-Disposition: attachment; filename=\"" + mime_name_encode(name) + "\"");
        out.line("Content-Transfer-Encoding: base64");
        out.line("");
        if (!base64_file(out, a.path)) return false;
        if (request_state.send_log) emsg_debug("Removing %s %d\n", a.path.c_str(), a.slot);
    }
    return true;
}

// key_block - the signature key block the engine left, when asked
void key_block(smtp_data& out, const send_body& b, const std::string& boundary)
{
    if (!b.addpgp) return;
    FILE* f = std::fopen(user_file_path("pgp.sig").c_str(), "rb");
    if (!f) return;
    if (!boundary.empty()) {
        out.line("\r\n--" + boundary, false);
        out.line("Content-Type: application/pgp-keys\r\n", false);
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.put(std::string_view(buf, n), false);
    out.put("\r\n", false);
    std::fclose(f);
}

}  // namespace

// text_is_plain - only 7-bit bytes, and no controls but CR, LF, TAB, ESC
bool text_is_plain(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != 0x1b)) return false;
    return true;
}

// qp_encode - one line in quoted-printable, soft breaks keeping every
// output line within QP_LINE_MAX
std::string qp_encode(std::string_view line)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    size_t col = 0;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        bool last = i + 1 == line.size();
        char piece[4] = {(char)c, 0, 0, 0};
        size_t len = 1;
        if (c == '=' || c < 0x20 || c > 0x7e || ((c == ' ' || c == '\t') && last)) {
            piece[0] = '=';
            piece[1] = hex[c >> 4];
            piece[2] = hex[c & 15];
            len = 3;
        }
        // room for the piece, and for a soft break after it unless it ends the line
        if (col + len > QP_LINE_MAX - (last ? 0 : 1)) {
            out += "=\r\n";
            col = 0;
        }
        out.append(piece, len);
        col += len;
    }
    return out;
}

// send_wrap_text - long lines broken at blanks past the wrap width
void send_wrap_text(std::string& text)
{
    int width = send_wrap_width();
    if (width < 1) return;
    int count = 0;
    for (char& c : text) {
        if (c == '\x1b') break;
        if (c == '\r' || c == '\n') {
            count = 0;
        } else if (count > width && (c == ' ' || c == '\t' || c == '\v' || c == '\f')) {
            c = '\n';
            count = 0;
        }
        count++;
    }
}

// attach_check_sizes - the uploads of this request that go out
std::vector<send_attachment> attach_check_sizes()
{
    std::vector<send_attachment> files;
    long long total = 0;
    for (int field = 0; field < SEND_ATTACH_SLOTS; field++) {
        const std::string& value = field == 0 ? form_get("attach") : form_get_n("attach", field + 1);
        if (value.empty()) continue;
        int slot = -1;
        for (int s = 0; s < UPLOAD_SLOTS && slot < 0; s++)
            if (!upload_name(s).empty() && upload_temp_path(s) == value) slot = s;
        if (slot < 0) {  // a path of the form's own, not an upload of this request
            emsg_debug("attach field %d names no upload of this request\n", field);
            continue;
        }
        struct stat st {};
        long long size = ::stat(value.c_str(), &st) == 0 ? (long long)st.st_size : 0;
        total += size;
        if (size <= ATTACH_MIN_BYTES) continue;
        if (user_info.umax_attach > 0 && total / 1024 > user_info.umax_attach) {
            emsg(lang_get("E19: Attach file %d (%s) %d kbytes too large to send\n"), field, value.c_str(),
                 (int)(size / 1024));
            std::remove(value.c_str());
            continue;
        }
        emsg_debug("attach file %d (%s) %d bytes\n", field, value.c_str(), (int)size);
        files.push_back({slot, value, upload_type(slot), upload_name(slot)});
    }
    return files;
}

// attach_remove - the upload files of this request are gone after a send
void attach_remove(const std::vector<send_attachment>& files)
{
    for (const send_attachment& a : files) std::remove(a.path.c_str());
    for (int s = 0; s < UPLOAD_SLOTS; s++)
        if (!upload_name(s).empty()) std::remove(upload_temp_path(s).c_str());
}

// mime_body_write - the MIME lines and every part after the headers
void mime_body_write(smtp_data& out, send_body& b)
{
    bool html = form_find("message_html") != nullptr;
    bool fwd = !form_get("fwdedit_attachments").empty();
    bool mixed = !b.files.empty() || fwd;
    const std::string& message = b.encrypt ? b.encrypted : form_get("message");
    out.line("MIME-Version: 1.0");
    if (!html && !mixed) {
        out.line(part_type_line(b));
        out.line(encoding_line(b.qp, message));
        out.line("");
        text_part(out, b);
        key_block(out, b, "");
        return;
    }
    std::string outer = boundary_make();
    std::string alt = mixed && html ? outer + "_alt" : outer;
    out.line(std::string("Content-Type: multipart/") + (mixed ? "mixed" : "alternative") + ";\r\n\tboundary=\"" +
             outer + "\"");
    out.line("");
    out.line("This is a multi-part message in MIME format.");
    out.line("");
    out.line("--" + outer);
    if (mixed && html) {
        out.line("Content-Type: multipart/alternative;\r\n\tboundary=\"" + alt + "\"");
        out.line("");
        out.line("--" + alt);
    }
    out.line(part_type_line(b));
    out.line(encoding_line(b.qp, message));
    out.line("");
    text_part(out, b);
    if (html) html_part(out, b, alt);
    if (!mixed) {
        key_block(out, b, "");
        return;
    }
    if (fwd) forward_attachments(out, outer, form_get("fld"), form_get("item"));
    if (!attachment_parts(out, b, outer)) {
        out.abort();  // a part that could not be read: the message is not ended
        return;
    }
    key_block(out, b, outer);
    out.line("\r\n--" + outer + "--");
}

// body_add_file - the lines of a file of the template directory
void body_add_file(smtp_data& out, std::string_view name)
{
    if (name.find('\\') != std::string_view::npos) {
        emsg_debug("body_add_file: \\ not allowed in body_add @");
        return;
    }
    if (name.find('/') != std::string_view::npos) {
        emsg_debug("body_add_file: / not allowed in body_add @");
        return;
    }
    if (name.find("..") != std::string_view::npos) {
        emsg_debug("body_add_file: .. not allowed in body_add @");
        return;
    }
    std::string path = tpl_dir() + "/" + std::string(name);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        emsg_debug("body_add_file: unable to open body_add file (%.200s) (%.200s)\n", path.c_str(),
                   std::strerror(errno));
        return;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    text_lines(out, text, false, "", true);
}

// body_add_spawn - the output lines of a command
void body_add_spawn(smtp_data& out, std::string_view command)
{
    sp_init(emsg_debug, emsg_debug, emsg_debug);
    std::string cmd(command);
    sp* h = sp_do(cmd.c_str());
    if (!h) {
        emsg("body_add_spawn: spawn (%.200s) failed: %.200s", cmd.c_str(), sp_errmsg(nullptr));
        return;
    }
    std::string line;
    int wait = BODY_ADD_WAIT, n;
    while ((n = sp_gets(h, line, wait)) >= 0) {
        wait = 0;
        out.line(line.substr(0, line.find_first_of("\r\n")), true);
    }
    if (n == -2) emsg_debug("body_add_spawn: Timeout waiting for output from (%.200s)", cmd.c_str());
    else emsg_debug("body_add_spawn: pipe closed=109/err %.200s reading from (%.200s)", sp_errmsg(h), cmd.c_str());
    sp_close(&h);
}

// pgp_encrypt_body - the text as the engine encrypts (and signs) it; empty
// when the engine failed, so that nothing goes out in its place
std::string pgp_encrypt_body(std::string_view text, std::string_view recipients, std::string_view signing)
{
    std::string in = user_file_path("tmp.tmp");
    std::string out_path = user_file_path("tmp_pgp.out");
    {
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) {
            f_error("Cannot write temp file %s", std::strerror(errno));
            return {};
        }
        for (std::string_view l : lines_of(text)) {
            std::fwrite(l.data(), 1, l.size(), f);
            std::fputc('\n', f);
        }
        std::fclose(f);
    }
    std::string error;
    if (!seam_pgp_encrypt(recipients, signing, in, out_path, error))
        f_error("Unable to encrypt message %s\n", error.c_str());
    std::remove(in.c_str());
    FILE* f = std::fopen(out_path.c_str(), "rb");
    if (!f) {
        f_error("%s", "Encrypted message was blank?\n");
        emsg_debug("Could not read encrypted file %s\n", out_path.c_str());
        return {};
    }
    std::string body;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.append(buf, n);
    std::fclose(f);
    std::remove(out_path.c_str());
    return body;
}

// pgp_encrypt_files - the uploads as the engine encrypts them
bool pgp_encrypt_files(std::vector<send_attachment>& files, std::string_view recipients, std::string_view signing)
{
    for (send_attachment& a : files) {
        std::string out = a.path + ".pgp", error;
        if (!seam_pgp_encrypt(recipients, signing, a.path, out, error)) {
            f_error("Unable to encrypt data %s\n", error.c_str());
            std::remove(out.c_str());
            return false;
        }
        std::remove(a.path.c_str());
        a.path = out;
        a.armored = true;
    }
    return true;
}

// forward_attachments - the named parts of the stored message `item`
int forward_attachments(smtp_data& out, const std::string& boundary, std::string_view fld, std::string_view item)
{
    if (!get_item(fld, item)) {
        emsg_debug("forward_attachments: get_item failed for original item (fld=%.200s,item=%.200s)\n",
                   std::string(fld).c_str(), std::string(item).c_str());
        return 0;
    }
    bool in_header = true, first_block = true, named = false, part_start = false;
    std::vector<std::string> held;
    std::string line;
    while (msgbuf_getline(line)) {
        if (line.empty() && in_header) {
            in_header = false;
            if (named) out.line("", true);
            continue;
        }
        if (in_header) {
            mime_boundary_add(line);
            if (first_block) continue;
            std::string kept = line.substr(0, FWD_HEADER_LINE_MAX);
            if (part_start) {
                part_start = false;
                held.assign(1, "\r\n--" + boundary);
            }
            if (named) {
                out.line(kept, true);
                continue;
            }
            if (line.find("name=") != std::string::npos) {
                named = true;
                for (const std::string& h : held) out.line(h, true);
                held.clear();
                out.line(kept, true);
            } else if ((int)held.size() <= FWD_HELD_MAX) {
                held.push_back(kept);
            } else {
                emsg_debug("forward_attachments: too many headers, filename not found, skipping attachment (%.300s)\n",
                           kept.c_str());
            }
            continue;
        }
        if (mime_boundary_match(line)) {
            in_header = true;
            first_block = false;
            part_start = true;
            named = false;
            held.clear();
            continue;
        }
        if (named && !first_block) out.line(line, true);
    }
    return 1;
}

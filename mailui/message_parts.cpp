// message_parts.cpp - the attachment list, content-id lookup and part download
//
// Part numbers count the opening boundaries of the message from 1 (nested
// ones included); 99 is the whole body, 100 and up the uuencoded blocks of
// a plain message, recognised by the same test as the display's. A part is
// sent decoded and byte-exact: its size is counted in a first pass over its
// lines and its bytes written in a second, so nothing of it is held twice.
#include "mailui/message_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/format.h"
#include "framework/lib/io.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/body_display.h"
#include "mailstore/msgbuf.h"
#include "mailui/header_vars.h"
#include "mailui/html_sanitize.h"
#include "mailui/item_page.h"
#include "mailui/pgp_engine.h"

// msg_buf_next_view - the next line of a walk as a view into the text
bool msg_buf_next_view(part_walk& walk, std::string_view& line)
{
    std::string_view t = walk.text;
    if (walk.pos >= t.size()) {
        if (walk.ended) return false;
        walk.ended = true;
        line = {};
        return true;
    }
    size_t nl = t.find('\n', walk.pos);
    size_t stop = nl == std::string_view::npos ? t.size() : nl;
    if (stop > walk.pos && t[stop - 1] == '\r') --stop;
    line = t.substr(walk.pos, stop - walk.pos);
    walk.pos = nl == std::string_view::npos ? t.size() : nl + 1;
    if (nl == std::string_view::npos) walk.ended = true;
    if (t.data() == msgbuf_text().data()) msgbuf_give_back(walk.pos);
    return true;
}

// walk_skip_inert - a walk past the lines that neither begin with "-" nor
// hold "=": a walk splits lines at LF alone, so none of them can be or
// declare a boundary
void walk_skip_inert(part_walk& walk)
{
    if (walk.pos < walk.text.size()) walk.pos = msg_inert_lines_end(walk.text, walk.pos);
}

// base64_header - a part header line that names the base64 encoding
bool base64_header(std::string_view line)
{
    return text_find_nocase(line, "base64") != std::string_view::npos;
}

// msg_buf_next_line - the next line from a walk's cursor, without its line
// end; at the end of the text one empty line, then none
bool msg_buf_next_line(part_walk& walk, std::string& line)
{
    std::string_view v;
    if (!msg_buf_next_view(walk, v)) return false;
    line.assign(v);
    return true;
}

// path_basename - the last component of a name with any kind of separator
std::string path_basename(std::string_view name)
{
    size_t at = name.find_last_of("/\\:");
    return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

// cid_strip_brackets - a content id without its angle brackets
void cid_strip_brackets(std::string& text)
{
    if (text.empty() || text[0] != '<') return;
    size_t close = text.find('>', 1);
    text = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (text.size() > PART_NAME_MAX) text.resize(PART_NAME_MAX);
}

// b64_line - one base64 line decoded, blanks around it ignored
void b64_line(std::string_view line, std::string& out)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (b64_decode(line, out) < 0) emsg_debug("Base 64 encoding is corrupt {%s} \n", std::string(line).c_str());
}

// part_next_name - walks on to the next part that has a name
int part_next_name(part_walk& walk, std::string& name, int n)
{
    if (n == 0) walk.message_parts = 0;
    name.clear();
    bool in_header = false, body = false;
    int counted = 0;
    std::string line;
    while (msg_buf_next_line(walk, line)) {
        if (line.empty()) {
            if (in_header && name.empty() && counted > 0)
                name = "message " + std::to_string(walk.message_parts);
            if (in_header) body = true;
            in_header = false;
            if (!name.empty()) return n;
            continue;
        }
        // a body's lines matter here only when they begin with "-" or hold
        // "=" (a boundary, or one declared): the walk passes the others
        if (!in_header && body && line[0] != '-' && line.find('=') == std::string::npos) {
            walk_skip_inert(walk);
            continue;
        }
        mime_boundary_add(line);
        if (mime_boundary_match(line)) {
            body = mime_boundary_end();  // after the end: an epilogue
            if (!body) {
                in_header = true;
                ++n;
                name.clear();
                counted = 0;
            }
        }
        if (!in_header) continue;
        size_t at = line.find("name=");
        if (at != std::string::npos) {
            name = path_basename(mime_param_value(std::string_view(line).substr(at + 5)));
            if (name.size() > PART_NAME_MAX) name.resize(PART_NAME_MAX);
        } else if (line.find("message/") != std::string::npos) {
            ++walk.message_parts;
            ++counted;
        }
    }
    return -1;
}

namespace {

// part_body_empty - whether the part the walk stands at has no contents
// (a sent copy keeps an attachment's header only): nothing to download
bool part_body_empty(part_walk walk)
{
    std::string line;
    while (msg_buf_next_line(walk, line)) {
        if (line.starts_with("--") && mime_boundary_match(line)) return true;
        if (line.find_first_not_of(" \t\r") != std::string::npos) return false;
    }
    return true;
}

}  // namespace

// part_not_kept - a part with no contents is named, never linked: its link
// would download nothing
std::string part_not_kept(std::string_view shown)
{
    return std::string(shown) + " (" + html_escape(lang_get("not kept")) + ")";
}

// part_list - the attachment links of the item page (a part whose contents
// were not kept by name only)
std::string part_list(std::string& names)
{
    part_walk walk{loaded_message_text()};
    names.clear();
    std::string list, name;
    bool slash_free = ini_bool(INI_NO_SLASH_FILENAME);
    for (int n = 0; (n = part_next_name(walk, name, n)) >= 0;) {
        std::string clean = attach_name_clean(path_basename(name));
        if (names.size() + clean.size() + 1 <= ATTACH_NAMES_MAX) names += clean + " ";
        std::string shown = html_escape(hdr_decode(name));
        if (part_body_empty(walk))
            list += part_not_kept(shown) + " ";
        else if (request_state.wml_mode && !slash_free)
            list += html_escape(clean) + " ";
        else
            list += part_link(part_url(n, clean, !slash_free, true), shown) + " ";
    }
    return list;
}

// part_find_cid - the part an HTML part shows by its content id
int part_find_cid(std::string_view cid)
{
    std::string id(cid.substr(0, PART_NAME_MAX));
    cid_strip_brackets(id);
    emsg_debug("part find\n");
    part_walk walk{loaded_message_text()};
    int part = 0;
    bool in_header = false, base64 = false;
    std::string line;
    while (msg_buf_next_line(walk, line)) {
        if (!in_header && base64 && !line.empty() && line[0] != '-' && line.find('=') == std::string::npos) {
            walk_skip_inert(walk);
            continue;
        }
        mime_boundary_add(line);
        if (mime_boundary_match(line)) {
            base64 = false;
            in_header = !mime_boundary_end();
            if (in_header) ++part;
            continue;
        }
        if (line.empty()) in_header = false;
        if (in_header && base64_header(line)) base64 = true;
        if (line.size() < 11 || nocase_ncmp(line, "content-id:", 11) != 0) continue;
        std::string value = line.size() > 12 ? line.substr(12) : "";
        cid_strip_brackets(value);
        if (value == id) {
            emsg_debug("part found %d\n", part);
            return part;
        }
    }
    emsg_debug("part not found \n");
    return -1;
}

namespace {

// The bytes of one part, as the download decodes them.
struct part_reader {
    explicit part_reader(int n) : want(n) {}
    int want;                    // part number (0 the whole body)
    std::string type = "text/unknown";
    std::string name;            // a uuencoded block's file name
    bool base64 = false, qp = false;

    // decode - walks the message and hands each decoded piece to `put`
    template <class Put>
    void decode(std::string_view text, Put put);
};

// uu_type - the content type of a uuencoded block by its file name
std::string uu_type(const std::string& name)
{
    if (name.find(".gif") != std::string::npos) return "image/GIF";
    if (name.find(".tif") != std::string::npos) return "image/TIFF";
    if (name.find(".jpeg") != std::string::npos || name.find(".jpg") != std::string::npos) return "image/JPEG";
    return "application/octet-stream";
}

// header_value - the value of a "name: value" line
std::string header_value(std::string_view line)
{
    size_t start = line.find(':') + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    return std::string(line.substr(start));
}

template <class Put>
void part_reader::decode(std::string_view text, Put put)
{
    part_walk walk{text};
    std::string_view line;
    std::string piece;
    // the message header
    while (msg_buf_next_view(walk, line) && !line.empty()) {
        mime_boundary_add(line);
        if (line.size() >= 13 && nocase_ncmp(line, "content-type:", 13) == 0) type = header_value(line);
        if (line.find("base64") != std::string_view::npos) base64 = true;
        if (line.find("quoted-printable") != std::string_view::npos) qp = true;
    }
    int part = 0, uu_next = UU_PART_FIRST;
    bool in_body = want == 0, in_block = false, collecting = false, epilogue = false;
    bool other_body = false;  // in the body of a part that is not sent
    while (msg_buf_next_view(walk, line)) {
        bool passed = epilogue || other_body;  // lines of no part that is sent
        if (passed && want < UU_PART_FIRST && !line.empty() && line[0] != '-' &&
            line.find('=') == std::string_view::npos) {
            walk_skip_inert(walk);
            continue;
        }
        // every boundary parameter holds "=", every boundary line begins "--"
        if (line.find('=') != std::string_view::npos) mime_boundary_add(line);
        bool dashes = line.size() >= 2 && line[0] == '-' && line[1] == '-';
        if (in_block) {
            if (!collecting) {
                if (line.substr(0, 3) == "end") in_block = false;
                continue;
            }
            if (line.substr(0, 3) == "end" || line == "`") return;
            piece.clear();
            uu_decode_line(line, piece);
            put(piece);
            continue;
        }
        std::string uu_name;
        if (want >= UU_PART_FIRST && uu_block_start(line, uu_name)) {
            emsg_debug("Found uuencoded file %s\n", uu_name.c_str());
            in_block = true;
            collecting = uu_next++ == want;
            if (collecting) {
                type = uu_type(uu_name);
                name = uu_name;
            }
            continue;
        }
        if (dashes && mime_boundary_match(line)) {
            base64 = qp = false;
            if (mime_boundary_end()) {
                epilogue = true;  // text after a closing boundary is no part's
                continue;
            }
            in_body = epilogue = other_body = false;
            ++part;
            continue;
        }
        if (!epilogue && part != want && line.empty()) other_body = true;
        if (epilogue || part != want || want >= UU_PART_FIRST) continue;
        if (!in_body) {
            if (line.empty()) {
                in_body = true;
                continue;
            }
            std::string l(line);
            emsg_debug("check head %s\n", l.c_str());
            if (l.size() >= 13 && nocase_ncmp(l, "content-type:", 13) == 0) type = header_value(l);
            lower_text(l);
            if (l.find("base64") != std::string::npos) base64 = true;
            if (l.find("quoted-printable") != std::string::npos) qp = true;
            size_t at = l.find("name=");
            if (at != std::string::npos) name = mime_param_value(line.substr(at + 5));
            continue;
        }
        piece.clear();
        if (base64) {
            b64_line(line, piece);
        } else if (qp) {
            piece = qp_decode_line(line);
            piece += qp_line_end();
        } else {
            piece = line;
            piece += '\n';
        }
        put(piece);
    }
}

// mime_token_len - the length of the RFC 2045 token at the start of text
size_t mime_token_len(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = (unsigned char)text[i];
        if (c <= ' ' || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?=", c)) break;
        ++i;
    }
    return i;
}

// skip_blanks - text without its leading blanks
std::string_view skip_blanks(std::string_view text)
{
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
    return text;
}

// Answer types of a part, as fendra writes them.
struct part_answer {
    std::string type;       // the Content-type value
    bool in_place = false;  // a browser may show it: no Content-Disposition
};

// part_answer_of - what a part of the message's type is sent as. Only a
// type that parses whole as one type and its parameters counts, so a list
// of types (which a browser may read by its last entry) is a file to save;
// the line is written from the parsed words, never copied.
part_answer part_answer_of(std::string_view raw)
{
    static constexpr std::string_view shown[] = {"text/plain", "image/gif", "image/jpeg", "image/png"};
    part_answer a{"application/octet-stream", false};
    std::string_view t = skip_blanks(raw);
    size_t n = mime_token_len(t);
    if (n == 0 || n >= t.size() || t[n] != '/') return a;
    size_t m = mime_token_len(t.substr(n + 1));
    if (m == 0) return a;
    std::string type(t.substr(0, n + 1 + m));
    lower_text(type);
    std::string charset;
    for (t = skip_blanks(t.substr(n + 1 + m)); !t.empty();) {
        if (t[0] != ';') return a;
        t = skip_blanks(t.substr(1));
        if (t.empty()) break;
        size_t k = mime_token_len(t);
        if (k == 0 || k >= t.size() || t[k] != '=') return a;
        std::string attr(t.substr(0, k));
        lower_text(attr);
        t = t.substr(k + 1);
        std::string value;
        if (!t.empty() && t[0] == '"') {
            size_t i = 1;
            for (; i < t.size() && t[i] != '"'; ++i) {
                if (t[i] == '\\' && i + 1 < t.size()) ++i;
                value += t[i];
            }
            if (i >= t.size()) return a;
            t = t.substr(i + 1);
        } else {
            size_t v = mime_token_len(t);
            if (v == 0) return a;
            value = t.substr(0, v);
            t = t.substr(v);
        }
        if (attr == "charset") charset = value;
        t = skip_blanks(t);
    }
    if (type == "image/jpg" || type == "image/pjpeg") type = "image/jpeg";
    a.type = type;
    for (std::string_view s : shown)
        if (type == s) a.in_place = true;
    if (type == "text/plain" && charset_acceptable(charset)) a.type += "; charset=" + charset;
    return a;
}

// write_fd - the bytes to a descriptor, whole
bool write_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix((size_t)w);
    }
    return true;
}

// write_all - the bytes to standard output, whole, after the page text
bool write_all(std::string_view bytes)
{
    fflush(stdout);
    if (write_fd(STDOUT_FILENO, bytes)) return true;
    emsg_debug("write failed: %s", std::strerror(errno));
    return false;
}

// Decoded bytes held in memory before the rest goes to a file.
constexpr size_t PART_SPOOL_MEMORY = 1u << 20;

// part_spool - the decoded bytes of a part, counted as they are made, so
// the length sent is that of the bytes sent; past a few megabytes they wait
// in an unnamed file of the user's directory instead of memory
struct part_spool {
    std::string mem;
    fd_owner file;
    long long length = 0;
    bool ok = true;
    int error = 0;

    void add(std::string_view piece)
    {
        if (!ok) return;
        length += (long long)piece.size();
        mem.append(piece);
        if (mem.size() >= PART_SPOOL_MEMORY) spill();
    }
    // spill - the bytes in memory to the file
    void spill()
    {
        if (!file) {
            std::string dir = user_file_path("");
            int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd < 0) {  // no unnamed files here: a unique name, removed at once
                std::string name = user_file_path("partXXXXXX");
                fd = mkostemp(name.data(), O_CLOEXEC);
                if (fd >= 0) std::remove(name.c_str());
            }
            if (fd < 0) return fail();
            file.reset(fd);
        }
        if (!write_fd(file.get(), mem)) return fail();
        mem.clear();
    }
    void fail()
    {
        error = errno;
        ok = false;
        mem.clear();
        mem.shrink_to_fit();
    }
    // send - the bytes to standard output, from the file first
    void send()
    {
        if (file) {
            if (lseek(file.get(), 0, SEEK_SET) != 0) return;
            fflush(stdout);
            std::string block(256u << 10, '\0');
            ssize_t got;
            while ((got = ::read(file.get(), block.data(), block.size())) > 0)
                if (!write_all(std::string_view(block.data(), (size_t)got))) return;
        }
        write_all(mem);
    }
};

}  // namespace

// pgp_section_decode - encrypted section s of the message, decrypted by
// the PGP engine, as the whole answer (a file in key-save mode)
int pgp_section_decode(int s)
{
    std::string in = user_file_path("tmp.in"), out = user_file_path("tmp.out");
    emsg_debug("fin will be %s\n", in.c_str());
    emsg_debug("fout will be %s\n", out.c_str());
    std::remove(in.c_str());
    int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        f_error("Could not write (%s) (%s) \n", in.c_str(), std::strerror(errno));
        return 0;
    }
    part_walk walk{loaded_message_text()};
    std::string line, copy;
    int count = 0;
    bool copying = false;
    while (msg_buf_next_line(walk, line)) {
        if (line.find("--BEGIN PGP") != std::string::npos) {
            ++count;
            emsg_debug("Found pgp section %d=%d\n", count, s);
            if (count == s) copying = true;
        }
        bool end = line.find("-----END PGP") != std::string::npos;
        if (copying) copy += line + "\n";
        if (end) copying = false;
    }
    bool written = write_fd(fd, copy);
    ::close(fd);
    if (!written) {
        f_error("Could not write (%s) (%s) \n", in.c_str(), std::strerror(errno));
        return 0;
    }
    const std::string& pass = form_get("keypass");
    std::string error;
    if (pass.empty()) {
        f_error("Password Phrase must be specified to read encrypted messages\n");
    } else if (!pgp_decrypt(user_file_path("pgp"), pass, in, out, error)) {
        f_error(lang_get("Unable to decode message %s"), error.c_str());
    } else if (FILE* f = std::fopen(out.c_str(), "rb")) {
        long size = file_size_of_stream(f);
        std::string head = reading_state.key_save
                               ? "Content-type: application/octet-stream\nContent-Disposition: attachment\n"
                               : "Content-type: text/plain\n";
        long length = reading_state.key_save ? size : size + (long)error.size() + 2;
        head += "Content-length: " + std::to_string(length) + "\nX-Content-Type-Options: nosniff\n\n";
        request_state.header_written = true;
        gputs(head);
        std::string block(511, '\0');
        size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) write_all(std::string_view(block.data(), got));
        std::fclose(f);
        if (!reading_state.key_save) write_all("\n\n" + error);
    } else {
        f_error("Unable to decode message, bad format or passphrase incorrect\n");
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 1;
}

// show_part - one part of the message as the whole answer
int show_part(int n)
{
    emsg_debug("show article part %d\n", n);
    if (n == PART_WHOLE_BODY) n = 0;
    emsg_debug("Show sec %d \n", std::atoi(form_get("sec").c_str()));
    if (!form_get("sec").empty()) return pgp_section_decode(std::atoi(form_get("sec").c_str()));
    std::string_view text = loaded_message_text();
    part_reader r(n);
    part_spool spool;
    r.decode(text, [&](const std::string& piece) { spool.add(piece); });
    if (!spool.ok) {
        f_error(lang_get("Could not write (%s) (%s) \n"), "part", std::strerror(spool.error));
        return 0;
    }
    long long length = spool.length;
    if (r.type.empty()) r.type = "text/plain";
    part_answer answer = part_answer_of(r.type);
    emsg_debug("Send content\n");
    emsg_debug("Content-type: %s\n", answer.type.c_str());
    std::string head = "Content-type: " + answer.type + "\n";
    head += "Content-length: " + std::to_string(length) + "\n";
    head += "X-Content-Type-Options: nosniff\nCache-Control: no-store\n";
    head += "Referrer-Policy: no-referrer\nContent-Security-Policy: ";
    head += MAIL_PAGE_CSP;
    head += "\n";
    if (!answer.in_place) {
        std::string file = attach_name_clean(path_basename(r.name));
        head += "Content-Disposition: attachment";
        if (!r.name.empty()) head += "; filename=\"" + file + "\"";
        head += "\n";
    }
    head += "\n";
    request_state.header_written = true;
    gputs(head);
    emsg_debug("content length %d\n", (int)length);
    spool.send();
    return 1;
}

// cmd_dogif - an image of the template directory named by the extra path
int cmd_dogif(std::string_view path)
{
    emsg_debug("fcmd=dogif %s", std::string(path).c_str());
    size_t slash = path.find_last_of('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    auto ends_with = [&](std::string_view e) {
        return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    bool jpg = ends_with(".jpg");
    if (!(ends_with(".gif") || jpg) || name.size() > 200 || !tpl_name_ok(name)) return 0;
    std::string full = tpl_file_path(name);
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) {
        emsg_debug("E20: no template image %s", full.c_str());
        emsg(lang_get("E20: No such GIF file %s\n"), name.c_str());
        return 1;
    }
    emsg_debug("Sending gif %s \n", full.c_str());
    std::string head = std::string("Content-type: ") + (jpg ? "image/jpeg" : "image/gif") +
                       "\nX-Content-Type-Options: nosniff\n\n";
    request_state.header_written = true;
    gputs(head);
    std::string block(4000, '\0');
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(block.data(), 1, block.size(), f)) > 0)
        ok = write_all(std::string_view(block.data(), got));
    std::fclose(f);
    emsg_debug("Finished cmd=dogif\n\n");
    return 1;
}

// file_size_of_stream - the size of an open file
long file_size_of_stream(FILE* f)
{
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) return 0;
    return (long)st.st_size;
}

// file_size - the size of a file by its path
long file_size(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    long size = file_size_of_stream(f);
    std::fclose(f);
    return size;
}

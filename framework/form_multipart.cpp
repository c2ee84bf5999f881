// form_multipart.cpp - "multipart/form-data" bodies and the upload slots
//
// The body is read as a stream of lines (a line longer than the reading
// buffer comes in pieces). The line end before each delimiter belongs to
// the delimiter, so every line end is held back until the next line shows
// it is not followed by one: a file lands in its temporary file exactly as
// sent, text values arrive exactly as sent. A request has four upload
// slots; each file goes to a temporary file of its own ("atXXXXXX" in
// `temp_area` or the work area, created exclusively with mode 0600), and
// its form field holds that path. A fifth file is not stored.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/entry.h"
#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/request_body.h"
#include "framework/request_vars.h"
#include "framework/settings.h"

namespace {

// Longest line piece handed over at once, and the longest header line
// kept (the rest of an over-long header line is ignored).
constexpr size_t MP_SEGMENT_MAX = 1 << 16;
constexpr size_t MP_HEADER_LINE_MAX = 1 << 16;
// File bytes are written in batches of this size.
constexpr size_t MP_WRITE_BATCH = 1 << 16;
// Lines of a part shown by the "form" trace, in bytes.
constexpr size_t MP_TRACE_BYTES = 99;

struct upload_slot {
    std::string path, type, name;
    bool made = false;
    bool taken = false;  // a handler keeps the file
};
upload_slot slots[UPLOAD_SLOTS];
const std::string empty_text;

int slot_index(int slot) { return slot < 0 || slot >= UPLOAD_SLOTS ? 0 : slot; }

// slot_make - the slot's temporary file, created exclusively; its
// descriptor (or -1 when none could be made)
int slot_make(upload_slot& s, int slot)
{
    s.made = true;
    const std::string& area = ini_get(INI_TEMP_AREA);
    std::string tmpl = area.empty() ? work_file_path("", "atXXXXXX") : area + "/atXXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) {
        s.path = tmpl;
        return fd;
    }
    s.path = "attach" + std::to_string(slot) + ".tmp";
    return ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

struct mp_parser {
    std::string delim;
    int slot = 0;
    int files = 0;  // files opened in this request
    bool in_headers = true;
    bool line_start = true;
    std::string field, text, held, header_line, part_type;
    bool is_text = true;  // the part's body goes to `text`
    bool discard = false;  // a file beyond the slots: its body is dropped
    bool refused = false;  // a text value outgrew FORM_VALUE_MAX
    int fd = -1;
    std::string out;  // file bytes not yet written
    size_t traced = 0;
    bool write_failed = false;

    void flush();
    void file_close();
    void store_pending();
    void header(const std::string& line);
    void file_start(const std::string& sent_name);
    void body_line(std::string_view seg, bool full);
    long left = 0;  // bytes of the body still to come
    void trace(std::string_view seg);
};

// flush - writes the batched file bytes
void mp_parser::flush()
{
    if (fd >= 0 && !write_all(fd, out)) {
        if (!write_failed) emsg_debug("Write failed for upload %s", upload_temp_path(slot).c_str());
        write_failed = true;
    }
    out.clear();
}

// file_close - the open upload file finished
void mp_parser::file_close()
{
    flush();
    ::close(fd);
    fd = -1;
}

// store_pending - the finished part's field into the form store
void mp_parser::store_pending()
{
    if (fd >= 0) {
        file_close();
        if (!field.empty()) form_store(field, std::string(upload_temp_path(slot)));
        slot = (slot + 1) % UPLOAD_SLOTS;
    } else if (!field.empty() && !discard) {
        form_store(field, std::move(text));
    }
    field.clear();
    text = std::string();
    held.clear();
    part_type.clear();
    is_text = true;
    discard = false;
    traced = 0;
}

// param_after - the value of a parameter (`key` with its '=') in a header
// line, found only where the key starts a word
bool param_after(const std::string& line, const std::string& low, const char* key, std::string& value)
{
    size_t klen = std::strlen(key);
    for (size_t at = low.find(key); at != std::string::npos; at = low.find(key, at + 1)) {
        if (at > 0 && (std::isalnum((unsigned char)low[at - 1]) || low[at - 1] == '_')) continue;
        value = mime_param_value(std::string_view(line).substr(at + klen));
        value = value.substr(0, value.find_first_of("\r\n"));
        return true;
    }
    return false;
}

// file_start - the part is a file: open its slot's temporary file
void mp_parser::file_start(const std::string& sent_name)
{
    is_text = false;
    if (files >= UPLOAD_SLOTS) {
        discard = true;
        f_error("Too many files in one form, %s was not stored\n", sent_name.c_str());
        return;
    }
    files++;
    upload_slot_set(slot, "", sent_name, false);
    if (!part_type.empty()) upload_slot_set(slot, part_type, "", true);
    upload_slot& s = slots[slot];
    fd = s.made ? ::open(s.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC) : slot_make(s, slot);
    if (fd < 0) {
        emsg(lang_get("Can't open temp file for attachment %s (%s)"), s.path.c_str(), std::strerror(errno));
        is_text = true;
    }
}

// header - one whole header line of a part
void mp_parser::header(const std::string& line)
{
    if (line == "\r\n" || line == "\n" || line.starts_with("\r\r")) {
        in_headers = false;
        return;
    }
    if (log_word("form")) emsg_debug("Mime Headers %s", line.c_str());
    std::string low = line;
    for (char& c : low) c = (char)std::tolower((unsigned char)c);
    if (!std::isspace((unsigned char)line[0])) {
        if (low.find("content-type: ") != std::string::npos && line.size() > 14) {
            std::string t = line.substr(14);
            part_type = t.substr(0, t.find_first_of(";\r\n"));
            if (fd >= 0) upload_slot_set(slot, part_type, "", true);
        }
        if (low.find("content-disposition:") == std::string::npos) return;
    }
    std::string v;
    if (param_after(line, low, "name=", v)) field = v;
    if (param_after(line, low, "filename=", v) && !v.empty() && fd < 0 && !discard) file_start(v);
}

// body_line - a line (or a piece of one) of a part's body
void mp_parser::body_line(std::string_view seg, bool full)
{
    if (discard) return;
    std::string_view end;
    if (full) {
        size_t cut = seg.ends_with("\r\n") ? 2 : 1;
        // A doubled CR before the line end in a text value is one CR.
        if (is_text && seg.size() > 2 && seg.ends_with("\r\r\n")) seg.remove_suffix(1);
        end = seg.substr(seg.size() - cut);
        seg.remove_suffix(cut);
    }
    if (fd >= 0) {
        out += held;
        out += seg;
        if (out.size() >= MP_WRITE_BATCH) flush();
    } else if (!field.empty()) {
        // refused before a byte past the limit is held
        if (text.size() + held.size() + seg.size() > FORM_VALUE_MAX) {
            refused = true;
            f_error(lang_get("Form value %s too large: more than %ld kbytes"), field.substr(0, 80).c_str(),
                    (long)(FORM_VALUE_MAX / 1024));
            return;
        }
        form_value_room(text, held.size() + seg.size(), left);
        text += held;
        text += seg;
    }
    held = end;
}

// trace - the "form" trace of the first bytes after a delimiter
void mp_parser::trace(std::string_view seg)
{
    if (!log_word("form") || traced > MP_TRACE_BYTES) return;
    traced += seg.size();
    bool hide = !in_headers && (!is_text || request_var_secret(field));
    std::string shown = hide ? "*****" : std::string(seg);
    emsg_debug("Line length %d %s", (int)seg.size(), shown.c_str());
}

// boundary_of - the boundary parameter of the content type, or "none"
std::string boundary_of(const std::string& content_type)
{
    size_t at = content_type.find("boundary=");
    if (at != std::string::npos) {
        std::string b = mime_param_value(std::string_view(content_type).substr(at + 9));
        if (log_word("form")) emsg_debug("Got boundary (%s) \n", b.c_str());
        return b;
    }
    emsg(lang_get("E9: Can't find boundary in mime contents %s"), content_type.c_str());
    for (char** e = environ; e && *e; e++) {
        std::string_view kv = *e;
        std::string_view key = kv.substr(0, kv.find('='));
        std::string shown = request_var_secret(key) ? std::string(key) + "=*****" : env_line_masked(kv);
        emsg_debug("%s\n", shown.c_str());
    }
    return "none";
}

// delimiter_kind - 2 for the closing delimiter line, 1 for a delimiter
// line, 0 for any other (after the boundary only blanks may follow)
int delimiter_kind(std::string_view seg, const std::string& delim)
{
    if (!seg.starts_with(delim)) return 0;
    std::string_view rest = seg.substr(delim.size());
    int kind = 1;
    if (rest.starts_with("--")) {
        kind = 2;
        rest.remove_prefix(2);
    }
    for (char c : rest)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return 0;
    return kind;
}

// text_stdin_line - a line whose CR LF ending became LF
std::string_view text_stdin_line(std::string_view seg, std::string& keep)
{
    if (!seg.ends_with("\r\n")) return seg;
    keep.assign(seg.substr(0, seg.size() - 2));
    keep += '\n';
    return keep;
}

}  // namespace

// form_parse_multipart - the parts of a multipart body
bool form_parse_multipart(body_reader& body, const std::string& content_type)
{
    mp_parser p;
    std::string b = boundary_of(content_type);
    p.delim = "--" + b;
    bool text_stdin = ini_bool(INI_TEXT_STDIN);
    std::string_view seg;
    std::string keep;
    while (body.segment(MP_SEGMENT_MAX, seg)) {
        if (text_stdin) seg = text_stdin_line(seg, keep);
        bool full = seg.ends_with('\n');
        p.trace(seg);
        int kind = p.line_start ? delimiter_kind(seg, p.delim) : 0;
        if (kind == 2) {
            p.store_pending();
            p.line_start = full;
            break;
        }
        if (kind == 1) {
            if (log_word("form")) emsg_debug("Found Boundary %s", p.delim.c_str());
            p.store_pending();
            p.in_headers = true;
            p.traced = 0;
        } else if (p.in_headers) {
            if (p.header_line.size() < MP_HEADER_LINE_MAX)
                p.header_line += seg.substr(0, MP_HEADER_LINE_MAX - p.header_line.size());
            if (full) {
                p.header(p.header_line);
                p.header_line.clear();
            }
        } else {
            p.left = body.left();
            p.body_line(seg, full);
            if (p.refused) break;
        }
        p.line_start = full;
    }
    if (p.fd >= 0) p.file_close();
    if (log_word("form")) emsg_debug("cl = %d\n", (int)body.left());
    return !p.refused;
}

// upload_slot_set - the content type or sent file name of a slot
void upload_slot_set(int slot, std::string_view type, std::string_view name, bool set_type)
{
    upload_slot& s = slots[slot_index(slot)];
    if (set_type) s.type = std::string(type.substr(0, UPLOAD_TEXT_MAX));
    else s.name = std::string(name.substr(0, UPLOAD_TEXT_MAX));
}

// upload_temp_path - the slot's temporary file, made on first use
const std::string& upload_temp_path(int slot)
{
    upload_slot& s = slots[slot_index(slot)];
    if (!s.made) {
        int fd = slot_make(s, slot_index(slot));
        if (fd >= 0) ::close(fd);
    }
    return s.path;
}

// upload_type / upload_name - the slot's content type and sent file name
const std::string& upload_type(int slot) { return slots[slot_index(slot)].type; }
const std::string& upload_name(int slot) { return slots[slot_index(slot)].name; }

// upload_take - the slot's file stays after the request
void upload_take(int slot) { slots[slot_index(slot)].taken = true; }

// uploads_remove - the upload files of this request that no handler took
void uploads_remove()
{
    for (upload_slot& s : slots) {
        if (!s.made || s.taken || s.path.empty()) continue;
        if (::unlink(s.path.c_str()) == 0) emsg_debug("Removed upload %s", s.path.c_str());
        s.path.clear();
        s.made = false;
    }
}

// uploads_reset - no slot made yet (tests)
void uploads_reset()
{
    for (auto& s : slots) s = upload_slot{};
}

// folder_index.cpp - index.dat of a folder: read, append, rewrite, sort,
// count, and the flag words of its records
//
// See folder_index.h. A read makes one pass over the file (in pieces, so
// memory does not grow with the folder) that notes where each record line
// stands; a record is split into its tab fields when first asked for, and
// every operation that needs them all (a sort, a rewrite, an append's
// duplicate test) parses the rest first. A rewrite goes through a temporary
// file renamed over the old one, so a reader meets either the old index or
// the new one, never a gap; a loaded index keeps the file it was read from
// open, so later parses read the same bytes.
#include "mailstore/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/cache_io.h"
#include "mailstore/index_side.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

const char* const fld_names[FLD_FIELDS] = {
    "_id",        "x-uidl",       "_flags",   "message-id:",  "subject:",
    "from:",      "lines:",       "to:",      "date:",        "cc:",
    "x-priority:", "_pophost",    "_remote",  "_popuser",     "bytes:",
    "content-type:", "content-disposition", "sender:", "reply-to:", "hbflags:",
    "resent-from:", "x-child-to", "pop_port", "status:"};

fld_index_t fld_index;
int fld_index_folder = -1;

namespace {

// The one saved second index.
struct fld_saved_rec {
    fld_index_t index;
    int folder = -1;
} fld_saved;

const std::string empty_text;
// Tries of the rename over the old index, 0.1 s apart.
constexpr int INDEX_RENAME_TRIES = 5;

long long id_of(const fld_record& rec) { return std::atoll(rec[FLD_ID].c_str()); }

// record_parse - a record from its line: the first 24 of its tab parts,
// the missing ones empty
void record_parse(std::string_view line, fld_record& rec)
{
    size_t start = 0;
    bool ended = false;
    for (int i = 0; i < FLD_FIELDS; i++) {
        if (ended) {
            rec[i].clear();
            continue;
        }
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            rec[i].assign(line.substr(start));
            ended = true;
            continue;
        }
        rec[i].assign(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// slot_line - the line of the open index file a slot was read from
bool slot_line(fld_index_t& ix, const fld_slot& s, std::string_view& line)
{
    return ix.src && index_source_read(*ix.src, s.off, s.len, line);
}

// slot_rec - the record of a slot, parsed from its line when first asked for
fld_record& slot_rec(fld_index_t& ix, size_t pos)
{
    fld_slot& s = ix.recs.at(pos);
    if (!s.rec) {
        s.rec = std::make_unique<fld_record>();
        std::string_view line;
        if (slot_line(ix, s, line)) {
            record_parse(line, *s.rec);
        } else {
            emsg_debug("Index line at %llu of folder %d could not be read again", (unsigned long long)s.off,
                       fld_index_folder);
            (*s.rec)[FLD_ID] = std::to_string(s.id);
        }
    }
    return *s.rec;
}

// index_full - every record of an index parsed (the operations that need
// them all); what the pass found of the order no longer holds after it
void index_full(fld_index_t& ix)
{
    for (size_t i = 0; i < ix.recs.size(); i++)
        if (!ix.recs[i].rec) slot_rec(ix, i);
    if (ix.src) ix.src->order_known = false;
}

// index_push - a record at the end, no capacity test (reading keeps every line)
void index_push(fld_index_t& ix, fld_record rec)
{
    ix.allocated = true;
    ix.max_id = std::max(ix.max_id, id_of(rec));
    if (ix.by_msgid_ok && !rec[FLD_MSGID].empty())
        ix.by_msgid.emplace(rec[FLD_MSGID], (int)ix.recs.size());
    fld_slot s;
    s.id = id_of(rec);
    s.rec = std::make_unique<fld_record>(std::move(rec));
    ix.recs.push_back(std::move(s));
    if (ix.src) ix.src->order_known = false;
}

// msgid_table - the message-id lookup of an index, built when first needed
void msgid_table(fld_index_t& ix)
{
    if (ix.by_msgid_ok) return;
    index_full(ix);
    ix.by_msgid.clear();
    ix.by_msgid.reserve(ix.recs.size() * 2 + 16);
    for (size_t i = 0; i < ix.recs.size(); i++)
        if (!(*ix.recs[i].rec)[FLD_MSGID].empty()) ix.by_msgid.emplace((*ix.recs[i].rec)[FLD_MSGID], (int)i);
    ix.by_msgid_ok = true;
}

// line_parts - the tab parts of one index line (n values give n+1 parts)
int line_parts(std::string_view line, std::vector<std::string_view>& parts)
{
    parts.clear();
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            parts.push_back(line.substr(start));
            break;
        }
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    if ((int)parts.size() > FLD_PARTS_MAX) {
        emsg("E40: Too many tokens in this header line\n");
        parts.resize(FLD_PARTS_MAX);
    }
    return (int)parts.size();
}

// index_text_each - every record line of an index file text, with its parts
template <class Fn>
void index_text_each(const std::string& text, const char* too_few, Fn fn)
{
    std::vector<std::string_view> parts;
    bool logged = false;
    size_t pos = 0;
    std::string_view line;
    // a last line without its line end is an append still being written
    size_t whole = text.rfind('\n');
    std::string_view done(text.data(), whole == std::string::npos ? 0 : whole + 1);
    while (next_line(done, pos, line)) {
        int n = line_parts(line, parts);
        if (n < FLD_FIELDS && !logged) {
            logged = true;
            if (std::strstr(too_few, "cf"))
                emsg_debug(too_few, n, FLD_FIELDS);
            else
                emsg_debug(too_few, n);
        }
        if (n < FLD_PARTS_MIN) continue;
        fn(parts);
    }
}

// index_open_text - index.dat of a folder, with the retries a reader makes:
// the file again, this process's temporary, the file once more; 1 read,
// 0 missing, -1 another error (errno set)
int index_open_text(int folder, std::string& text)
{
    const std::string path = fld_file_path(folder, "index.dat");
    if (cache_read_file(path, text)) return 1;
    if (errno != ENOENT) return -1;
    if (cache_read_file(path, text)) return 1;
    if (cache_read_file(fld_index_tmp_path(folder), text)) return 1;
    if (cache_read_file(path, text)) return 1;
    return errno == ENOENT ? 0 : -1;
}

// index_open_fd - index.dat of a folder opened, with the same retries as
// index_open_text; 1 open, 0 missing, -1 another error (errno set)
int index_open_fd(int folder, fd_owner& fd)
{
    const std::string path = fld_file_path(folder, "index.dat");
    for (const std::string& p : {path, path, fld_index_tmp_path(folder), path}) {
        fd.reset(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd) return 1;
        if (errno != ENOENT) return -1;
    }
    return 0;
}

// index_create_empty - an empty index.dat; 1, or 0 with errno set
int index_create_empty(const std::string& path)
{
    dir_create_parents(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

// read_error - the user error of an index that cannot be read
int read_error(const std::string& path)
{
    int err = errno;
    f_error(lang_get("Error %d reading index for folder %s:%s"), err, path.c_str(), std::strerror(err));
    return 0;
}

// record_line - one record as a line of n cleaned values, each tab-ended
void record_line(std::string& out, const fld_record& rec, int n)
{
    for (int i = 0; i < n; i++) {
        const std::string& v = rec[i];
        size_t at = out.size();
        out.append(v);
        char* p = out.data() + at;
        for (size_t k = 0; k < v.size(); k++)
            if ((unsigned char)p[k] <= '\r' && (p[k] == '\t' || p[k] == '\r' || p[k] == '\n')) p[k] = ' ';
        out += '\t';
    }
    out += '\n';
}

// Sort keys: which column and in which direction.
struct sort_spec {
    int field = -1;          // -1 unknown
    bool datetime = false;
    bool ascending = false;
};

sort_spec sort_column(std::string_view column)
{
    sort_spec s;
    if (!column.empty() && column[0] == '-') {
        s.ascending = true;
        column.remove_prefix(1);
    }
    if (column == "datetime") {
        s.datetime = true;
        s.field = FLD_DATE;
        return s;
    }
    for (int i = 0; i < FLD_FIELDS; i++)
        if (column == fld_names[i]) s.field = i;
    return s;
}

// text_order - the order of two field texts: one leading quote skipped,
// A-Z as a-z, other bytes by their unsigned value, a prefix first
int text_order(std::string_view a, std::string_view b)
{
    if (!a.empty() && a[0] == '"') a.remove_prefix(1);
    if (!b.empty() && b[0] == '"') b.remove_prefix(1);
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool numeric_column(const sort_spec& s) { return s.datetime || s.field == FLD_BYTES; }

// number_key - the numeric key of a value (bytes, or a time; an unreadable
// date counts as 0)
long long number_key(const sort_spec& s, const std::string& v)
{
    long long k = s.datetime ? (long long)date_parse(v) : std::atoll(v.c_str());
    return s.datetime && k < 0 ? 0 : k;
}

// Numeric keys of a column (bytes or times), one per record (all parsed).
std::vector<long long> number_keys(const fld_index_t& ix, const sort_spec& s)
{
    std::vector<long long> keys(ix.recs.size());
    for (size_t i = 0; i < ix.recs.size(); i++) keys[i] = number_key(s, (*ix.recs[i].rec)[s.field]);
    return keys;
}

// order_of - <0 when record a belongs before b under the column
int order_of(const fld_index_t& ix, const sort_spec& s, const std::vector<long long>& keys,
             size_t a, size_t b)
{
    int c;
    if (numeric_column(s))
        c = keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0;
    else
        c = text_order((*ix.recs[a].rec)[s.field], (*ix.recs[b].rec)[s.field]);
    return s.ascending ? c : -c;
}

// pos_ok - a position inside the loaded index (E38 past its end)
bool pos_ok(int pos)
{
    if (pos < 0) return false;
    if (pos >= (int)fld_index.recs.size()) {
        emsg(lang_get("E38: Delete past end of folder %d\n"), pos);
        return false;
    }
    return true;
}

// tab_count - the tabs of a line (a vector compare where the machine has one)
size_t tab_count(std::string_view line)
{
    size_t n = 0, i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= line.size(); i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(line.data() + i));
        n += (size_t)__builtin_popcount((unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)));
    }
#endif
    for (; i < line.size(); i++) n += line[i] == '\t';
    return n;
}

// line_field - part k of a line, empty when the line has fewer parts
std::string_view line_field(std::string_view line, int k)
{
    size_t start = 0;
    for (int i = 0; i < k; i++) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return {};
        start = tab + 1;
    }
    size_t end = line.find('\t', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// order_track - whether the records of a pass stand in a column's order,
// record after record, by the rules of the sort
struct order_track {
    sort_spec s;
    bool first = true, in_order = true;
    long long last_key = 0;
    std::string last_text, value;
    explicit order_track(std::string_view column) : s(sort_column(column))
    {
        if (s.field < 0) in_order = false;
    }
    void take(std::string_view line)
    {
        if (s.field < 0 || !in_order) return;
        value.assign(line_field(line, s.field));
        int c = 0;
        if (numeric_column(s)) {
            long long k = number_key(s, value);
            if (!first) c = k < last_key ? -1 : k > last_key ? 1 : 0;
            last_key = k;
        } else {
            if (!first) c = text_order(value, last_text);
            last_text.swap(value);
        }
        if ((s.ascending ? c : -c) < 0) in_order = false;
        first = false;
    }
};

// scan_line - one line of the pass: a record when it has enough parts
void scan_line(std::string_view line, uint64_t off, index_scan& scan, order_track& order)
{
    size_t parts = tab_count(line) + 1;
    if (parts > (size_t)FLD_PARTS_MAX) {
        scan.cut++;
        parts = FLD_PARTS_MAX;
    }
    if (parts < (size_t)FLD_FIELDS && scan.too_few < 0) scan.too_few = (int)parts;
    if (parts < (size_t)FLD_PARTS_MIN) return;
    fld_slot slot;
    slot.off = off;
    slot.len = (uint32_t)line.size();
    slot.id = std::atoll(std::string(line.substr(0, line.find('\t'))).c_str());
    slot.unread = line_field(line, FLD_FLAGS).find("read,") == std::string_view::npos;
    scan.max_id = std::max(scan.max_id, slot.id);
    scan.lines.push_back(std::move(slot));
    order.take(line);
}

// Bytes of the index file read at a time by the pass.
constexpr size_t SCAN_CHUNK = 262144;

// index_scan_fd - the one pass over an open index file: every line split at
// LF (a CR before it not part of it); a cut last line is not read;
// 1, or 0 with errno set
int index_scan_fd(int fd, std::string_view column, index_scan& scan)
{
    scan = index_scan{};
    scan.column = std::string(column);
    order_track order(column);
    std::string buf(SCAN_CHUNK, '\0');
    size_t have = 0, pos = 0;
    uint64_t base = 0;  // file offset of buf[0]
    bool eof = false;
    for (;;) {
        const char* lf = (const char*)std::memchr(buf.data() + pos, '\n', have - pos);
        if (!lf) {
            // a last line without its line end is an append still being written
            if (eof) break;
            {
                std::memmove(buf.data(), buf.data() + pos, have - pos);
                base += pos;
                have -= pos;
                pos = 0;
                if (have == buf.size()) buf.resize(buf.size() * 2);
                ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return 0;
                if (n == 0) eof = true;
                have += (size_t)n;
                continue;
            }
        }
        size_t end = lf ? (size_t)(lf - buf.data()) : have;
        std::string_view line(buf.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        scan_line(line, base + pos, scan, order);
        pos = lf ? end + 1 : have;
    }
    scan.in_order = order.in_order;
    return 1;
}

// next_free_id - the user's next id, above every id the index holds and
// not the name of a message file already in the folder
long long next_free_id(int folder)
{
    long long id = std::max(user_info.nextid, fld_index.max_id + 1);
    if (id < 1) id = 1;
    while (cache_file_size(msg_file_path(folder, id)) >= 0) id++;
    return id;
}

// append_end_repair - an index file ending in a cut line (an append a
// kill or a full disk interrupted, which readers skip) is cut back to its
// last whole line, so the next line does not continue the cut one; runs
// under the user lock, as every append does. 1, or 0 with errno set
int append_end_repair(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) < 0) return 0;
    if (st.st_size == 0) return 1;
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) != 1) return 0;
    if (last == '\n') return 1;
    // look back for the last line end, in pieces
    off_t end = st.st_size, keep = 0;
    char buf[4096];
    while (end > 0 && keep == 0) {
        off_t from = end > (off_t)sizeof buf ? end - (off_t)sizeof buf : 0;
        ssize_t n = ::pread(fd, buf, (size_t)(end - from), from);
        if (n <= 0) return 0;
        for (ssize_t i = n - 1; i >= 0; i--)
            if (buf[i] == '\n') {
                keep = from + i + 1;
                break;
            }
        end = from;
    }
    emsg_debug("Index append: cut last line of %d bytes dropped", (int)(st.st_size - keep));
    return ::ftruncate(fd, keep) == 0;
}

// index_file_holds - the loaded index's own file, still the one at path,
// holds text already: a rewrite would change nothing but its stamp (and so
// drop its side file), so none is made. Lines this process appended to it
// are made durable here, as the rewrite would have made them (a fetch's
// QUIT may follow and delete their server copies).
std::set<std::string> unsynced_appends;  // index files of such lines

bool index_file_holds(const std::string& path, std::string_view text)
{
    if (!fld_index.src || fld_index.src->fd.get() < 0) return false;
    int fd = fld_index.src->fd.get();
    struct stat open_st, path_st;
    if (::fstat(fd, &open_st) != 0 || ::lstat(path.c_str(), &path_st) != 0) return false;
    if (open_st.st_dev != path_st.st_dev || open_st.st_ino != path_st.st_ino ||
        (uint64_t)open_st.st_size != text.size())
        return false;
    char buf[65536];
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::pread(fd, buf, std::min(sizeof buf, text.size() - done), (off_t)done);
        if (n <= 0 || std::memcmp(buf, text.data() + done, (size_t)n) != 0) return false;
        done += (size_t)n;
    }
    if (unsynced_appends.count(path) && ::fdatasync(fd) != 0) return false;
    unsynced_appends.erase(path);
    emsg_debug("Folder index unchanged: not rewritten");
    return true;
}

}  // namespace

// msg_file_path - the message file "m_<id>.dat" of a folder
std::string msg_file_path(int folder, long long id)
{
    return fld_file_path(folder, "m_" + std::to_string(id) + ".dat");
}

// fld_rec_clear - a field array with every value missing
void fld_rec_clear(fld_record& rec)
{
    for (auto& v : rec) v.clear();
}

// fld_value_clean - a value as a line of the index may carry it
std::string& fld_value_clean(std::string& value)
{
    for (char& c : value)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return value;
}

// fld_folder_ok - a folder number a request may name: the held folder (-1),
// the inbox, or a slot of the folder table that has a name
bool fld_folder_ok(int folder)
{
    if (folder == -1 || folder == FLD_INBOX) return true;
    return folder > 0 && folder < FOLDERS_MAX && !user_info.folders[folder].empty();
}

// index_load_fd - the pass over an open index file (or the pass its side
// file kept) as the current index; 1, or 0 with errno set
int index_load_fd(int folder, fd_owner fd)
{
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return 0;
    const std::string side = fld_file_path(folder, "index.pos");
    const std::string& column = user_info.sort_on;
    index_scan scan;
    // a record line has at least 14 bytes: a smaller file keeps no side file
    bool kept = (size_t)st.st_size >= FLD_SIDE_MIN * FLD_PARTS_MIN && index_side_load(side, st, column, scan);
    if (!kept) {
        if (!index_scan_fd(fd.get(), column, scan)) return 0;
        if (!user_info.read_only) index_side_store(side, st, scan);
    }
    if (scan.too_few >= 0)
        emsg_debug("Error: Too few headers(%d cf %d) in rec may need rebuid indexes.\n", scan.too_few, FLD_FIELDS);
    for (int i = 0; i < scan.cut; i++) emsg("E40: Too many tokens in this header line\n");
    auto src = std::make_shared<fld_source>();
    src->fd = std::move(fd);
    src->column = scan.column;
    src->in_order = scan.in_order;
    src->order_known = true;
    fld_index.recs = std::move(scan.lines);
    fld_index.max_id = scan.max_id;
    fld_index.allocated = !fld_index.recs.empty();
    fld_index.src = std::move(src);
    return 1;
}

// index_loaded - the read's log line; 1
int index_loaded(int folder, const std::string& path)
{
    if (log_word("index"))
        emsg_debug("Read index %d %s, %d lines\n", folder, path.c_str(), fld_index_count());
    return 1;
}

// fld_index_read - load a folder's index as the current one
int fld_index_read(int folder)
{
    fld_index_free(fld_index);
    fld_index_folder = folder;
    const std::string path = fld_file_path(folder, "index.dat");
    if (!fld_folder_ok(folder)) {
        errno = EINVAL;
        return read_error(path);
    }
    fd_owner fd;
    int got = index_open_fd(folder, fd);
    if (got < 0) return read_error(path);
    if (got == 0) {
        // a read-only request changes no file: the missing index reads empty
        if (user_info.read_only) return 1;
        dir_create_parents(path);
        const std::string dir = fld_file_path(folder, "");
        if (dir_wild_any(dir, "m_*.dat")) {
            emsg_debug("No index but some messages %s so rebuilding", dir.c_str());
            rebuild_index(folder);
            if (cache_file_size(path) >= 0) {
                if (log_word("index"))
                    emsg_debug("Read index %d %s, %d lines\n", folder, path.c_str(), fld_index_count());
                return 1;
            }
            emsg_debug("Rebuild index failed for %s", dir.c_str());
            fld_index_free(fld_index);
        }
        if (!index_create_empty(path)) return read_error(path);
        return index_loaded(folder, path);
    }
    return index_load_fd(folder, std::move(fd)) ? index_loaded(folder, path) : read_error(path);
}

// fld_index_write - rewrite a folder's index.dat from the loaded index
int fld_index_write(int folder)
{
    int n = ini_bool(INI_EXTENDED_INDEX) ? FLD_FIELDS : FLD_FIELDS_SHORT;
    emsg_debug("Folder index write fld=%d %d", folder, n);
    if (user_info.read_only) {
        emsg_debug("Folder index write refused: the request is read-only");
        return 0;
    }
    if (folder != fld_index_folder || !fld_folder_ok(folder)) {
        emsg_debug("Folder index write refused: folder %d is not the loaded one (%d)", folder,
                   fld_index_folder);
        return 0;
    }
    index_full(fld_index);
    std::string text;
    text.reserve(fld_index.recs.size() * 256);
    for (const fld_slot& slot : fld_index.recs)
        if (slot.rec->at(FLD_FLAGS).find("deleted,") == std::string::npos) record_line(text, *slot.rec, n);
    const std::string path = fld_file_path(folder, "index.dat");
    if (index_file_holds(path, text)) return 1;
    const std::string tmp = fld_index_tmp_path(folder);
    replace_spec spec;
    spec.tmp = tmp;
    spec.rename_tries = INDEX_RENAME_TRIES;
    switch (file_replace(path, text, spec)) {
    case REPLACE_DONE:
        unsynced_appends.erase(path);
        return 1;
    case REPLACE_NO_TEMP:
        emsg(lang_get("E35: Could not create %s %s\n"), tmp.c_str(), std::strerror(errno));
        return 0;
    case REPLACE_WRITE_FAILED:
        f_error("Could not write index %s", std::strerror(errno));
        return 0;
    default:
        emsg_debug("rename of index file %s failed", path.c_str());
        f_error("Could not write index %s", std::strerror(errno));
        return 0;
    }
}

// fld_index_append - one new record: a line at the end of index.dat
long long fld_index_append(fld_record& rec, const std::function<bool(long long)>& file_make)
{
    const std::string& mid = rec[FLD_MSGID];
    if (!mid.empty()) {
        msgid_table(fld_index);
        auto range = fld_index.by_msgid.equal_range(mid);
        for (auto it = range.first; it != range.second; ++it) {
            const fld_record& old = *fld_index.recs[it->second].rec;
            bool same = true;
            for (int f : {FLD_UIDL, FLD_POPHOST, FLD_POPUSER})
                if (!rec[f].empty() && rec[f] != old[f]) same = false;
            if (!same) continue;
            fld_index_mark_rkeep(old);
            return -1;
        }
    }
    if (user_info.read_only) {
        emsg_debug("Index append refused: the request is read-only");
        return -1;
    }
    if ((int)fld_index.recs.size() >= FLD_RECORDS_MAX) {
        emsg(lang_get("E34: Folder size exceeded %d  %d"), (int)fld_index.recs.size() + 3, FLD_CAPACITY);
        return -1;
    }
    const std::string path = fld_file_path(fld_index_folder, "index.dat");
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        dir_create_parents(path);
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        emsg(lang_get("E35: Could not create %s %s\n"), path.c_str(), std::strerror(errno));
        return -1;
    }
    if (!append_end_repair(fd)) {
        int err = errno;
        ::close(fd);
        emsg(lang_get("E35: Could not create %s %s\n"), path.c_str(), std::strerror(err));
        return -1;
    }
    long long id = next_free_id(fld_index_folder);
    if (file_make && !file_make(id)) {
        int err = errno;
        ::close(fd);
        errno = err ? err : EIO;
        return -1;
    }
    user_info.nextid = id + 1;
    user_info.changed = 1;
    rec[FLD_ID] = std::to_string(id);
    std::string line;
    record_line(line, rec, FLD_FIELDS);
    // one write: a process killed here leaves the whole line or none of it
    int ok = write_all(fd, line);
    int err = errno;
    if (ok) unsynced_appends.insert(path);
    ::close(fd);
    if (!ok) {
        emsg(lang_get("E35: Could not create %s %s\n"), path.c_str(), std::strerror(err));
        return -1;
    }
    fld_record copy = rec;
    for (auto& v : copy) fld_value_clean(v);
    index_push(fld_index, std::move(copy));
    return id;
}

// fld_index_add - a record into an index in memory only
int fld_index_add(fld_index_t& ix, const fld_record& rec)
{
    if ((int)ix.recs.size() >= FLD_RECORDS_MAX) {
        emsg(lang_get("E34: Folder size exceeded %d  %d"), (int)ix.recs.size() + 3, FLD_CAPACITY);
        return -1;
    }
    index_push(ix, rec);
    return (int)ix.recs.size() - 1;
}

// fld_index_sort - order the records by a column
void fld_index_sort(fld_index_t& ix, std::string_view column)
{
    if (!ix.allocated || column.empty()) return;
    sort_spec s = sort_column(column);
    if (s.field < 0) return;
    index_full(ix);
    std::vector<long long> keys;
    if (numeric_column(s)) keys = number_keys(ix, s);
    std::vector<size_t> order(ix.recs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return order_of(ix, s, keys, a, b) < 0; });
    std::vector<fld_slot> sorted;
    sorted.reserve(ix.recs.size());
    for (size_t i : order) sorted.push_back(std::move(ix.recs[i]));
    ix.recs = std::move(sorted);
    ix.by_msgid_ok = false;
}

namespace {

// order_known - whether the pass's finding of the order still holds: made
// for this column, and no parsed record's value of it changed since
bool order_known(fld_index_t& ix, std::string_view column, int field)
{
    if (!ix.src || !ix.src->order_known || ix.src->column != column) return false;
    for (const fld_slot& slot : ix.recs) {
        if (!slot.rec) continue;
        std::string_view line;
        if (!slot_line(ix, slot, line)) return false;
        if (line_field(line, field) != (*slot.rec)[field]) return false;
    }
    return true;
}

}  // namespace

// fld_index_is_sorted - whether the records already stand in a column's order
int fld_index_is_sorted(fld_index_t& ix, std::string_view column)
{
    if (!ix.allocated || column.empty()) return 1;
    sort_spec s = sort_column(column);
    if (s.field < 0) return 0;
    if (order_known(ix, column, s.field)) return ix.src->in_order;
    index_full(ix);
    std::vector<long long> keys;
    if (numeric_column(s)) keys = number_keys(ix, s);
    for (size_t i = 0; i + 1 < ix.recs.size(); i++)
        if (order_of(ix, s, keys, i + 1, i) < 0) return 0;
    return 1;
}

// fld_index_find_id - the position of the record with that id
int fld_index_find_id(long long id)
{
    for (size_t i = 0; i < fld_index.recs.size(); i++) {
        const fld_slot& slot = fld_index.recs[i];
        if ((slot.rec ? id_of(*slot.rec) : slot.id) == id) return (int)i;
    }
    return -1;
}

// fld_index_count - records of the loaded index
int fld_index_count() { return (int)fld_index.recs.size(); }

// fld_index_rec - the record at a position
fld_record& fld_index_rec(int pos) { return slot_rec(fld_index, (size_t)pos); }

// fld_index_peek - the head of a record, from its line while unparsed
void fld_index_peek(int pos, fld_head& head)
{
    fld_slot& s = fld_index.recs.at((size_t)pos);
    std::string_view line;
    if (s.rec || !slot_line(fld_index, s, line)) {
        const fld_record& rec = slot_rec(fld_index, (size_t)pos);
        for (size_t k = 0; k < head.size(); k++) head[k] = rec[k];
        return;
    }
    // the parts a parse would give them, no further: a value holds no tab.
    // The tabs are found in one pass (a vector compare where the machine
    // has one) rather than a search per value.
    size_t tabs[FLD_PARTS_MIN];
    size_t k = 0, i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    for (; k < head.size() && i + 16 <= line.size(); i += 16) {
        __m128i bytes = _mm_loadu_si128((const __m128i*)(line.data() + i));
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab));
        for (; m && k < head.size(); m &= m - 1) tabs[k++] = i + (size_t)__builtin_ctz(m);
    }
#endif
    for (; k < head.size() && i < line.size(); i++)
        if (line[i] == '\t') tabs[k++] = i;
    size_t start = 0;
    for (size_t j = 0; j < head.size(); j++) {
        if (j < k) {
            head[j] = line.substr(start, tabs[j] - start);
            start = tabs[j] + 1;
        } else {
            head[j] = j == k ? line.substr(start) : std::string_view();
        }
    }
}

// fld_index_rec_id - its id as a number
long long fld_index_rec_id(int pos)
{
    const fld_slot& slot = fld_index.recs.at((size_t)pos);
    return slot.rec ? id_of(*slot.rec) : slot.id;
}

// fld_index_unread - the records without "read,"
long fld_index_unread()
{
    long n = 0;
    for (const fld_slot& slot : fld_index.recs)
        n += slot.rec ? !flag_has((*slot.rec)[FLD_FLAGS], "read,") : slot.unread;
    return n;
}

// fld_index_rec_remote - a copy is still on the POP server
int fld_index_rec_remote(int pos) { return fld_index_rec(pos)[FLD_REMOTE].rfind('1', 0) == 0; }

// fld_index_rec_uidl - its identifier on the POP server
const std::string& fld_index_rec_uidl(int pos) { return fld_index_rec(pos)[FLD_UIDL]; }

// fld_index_rec_pophost - the host it was fetched from
const std::string& fld_index_rec_pophost(int pos) { return fld_index_rec(pos)[FLD_POPHOST]; }

// fld_index_rec_popuser - the POP user it was fetched for
const std::string& fld_index_rec_popuser(int pos) { return fld_index_rec(pos)[FLD_POPUSER]; }

// fld_index_mark_deleted - the record is dropped at the next rewrite
int fld_index_mark_deleted(int pos)
{
    if (!pos_ok(pos)) return 0;
    fld_index_rec(pos)[FLD_FLAGS] = "deleted,";
    return 1;
}

// fld_index_delete - the record out of the loaded index
int fld_index_delete(int pos)
{
    if (!fld_index_mark_deleted(pos)) return 0;
    fld_index.recs.erase(fld_index.recs.begin() + pos);
    fld_index.by_msgid_ok = false;
    return 1;
}

// fld_index_mark_rkeep - every record of that Message-ID was seen on the server
void fld_index_mark_rkeep(const fld_record& rec)
{
    const std::string mid = rec[FLD_MSGID];
    if (mid.empty()) return;
    msgid_table(fld_index);
    auto range = fld_index.by_msgid.equal_range(mid);
    for (auto it = range.first; it != range.second; ++it)
        flag_add((*fld_index.recs[it->second].rec)[FLD_FLAGS], "rkeep,");
}

// fld_index_save - park the loaded index; an empty one is current
void fld_index_save()
{
    fld_saved.index = std::move(fld_index);
    fld_saved.folder = fld_index_folder;
    fld_index = fld_index_t{};
}

// fld_index_restore - the parked index is current again
void fld_index_restore()
{
    fld_index = std::move(fld_saved.index);
    fld_index_folder = fld_saved.folder;
    fld_saved = fld_saved_rec{};
}

// fld_index_free - an index empty and unallocated
void fld_index_free(fld_index_t& ix) { ix = fld_index_t{}; }

// fld_stats - the counts of a folder from its index.dat, not loading it
int fld_stats(int folder, fld_counts& counts)
{
    counts = fld_counts{};
    const std::string path = fld_file_path(folder, "index.dat");
    std::string text;
    int got = fld_folder_ok(folder) ? index_open_text(folder, text) : (errno = EINVAL, -1);
    if (got < 0 || (got == 0 && !user_info.read_only && !index_create_empty(path))) {
        int err = errno;
        f_error(lang_get("Error %d reading index for folder %s"), err, path.c_str());
        return 0;
    }
    long long bytes = 0;
    index_text_each(text, "Error: Too few headers(%d) in rec may need rebuid indexes.\n",
                    [&](const std::vector<std::string_view>& parts) {
                        // only the values the line has: a short one has no size
                        std::string_view flags = parts[FLD_FLAGS];
                        counts.records++;
                        if (flags.find("unseen,") != std::string_view::npos) counts.unseen++;
                        if (flags.find("read,") == std::string_view::npos) counts.unread++;
                        // a damaged size must not wrap the total: each is read as a
                        // non-negative count no larger than any disk holds
                        if ((int)parts.size() > FLD_BYTES) {
                            long long b = std::atoll(std::string(parts[FLD_BYTES]).c_str());
                            const long long most = 1LL << 50;
                            if (b > 0) bytes = std::min(most, bytes + std::min(b, most));
                        }
                    });
    counts.kbytes = bytes / 1024;
    return 1;
}

// fld_clear_unseen - no record of the loaded index is new since the login
int fld_clear_unseen()
{
    int any = 0;
    for (size_t i = 0; i < fld_index.recs.size(); i++) {
        fld_slot& slot = fld_index.recs[i];
        std::string_view line;
        // a line still unparsed that lacks the word cannot hold the flag
        if (!slot.rec && slot_line(fld_index, slot, line) && line.find("unseen,") == std::string_view::npos)
            continue;
        any |= flag_remove(slot_rec(fld_index, i)[FLD_FLAGS], "unseen,");
    }
    if (any && fld_index.src) fld_index.src->order_known = false;
    return any;
}

// fld_remote_set - whether a copy stays on the server (assigned as one
// character: g++ 12 misreads a one-letter literal here at -O3, -Wrestrict)
void fld_remote_set(fld_record& rec, bool remote) { rec[FLD_REMOTE].assign(1, remote ? '1' : '0'); }

// flag_add - a flag word in front, once
void flag_add(std::string& flags, std::string_view word)
{
    if (flags.find(word) != std::string::npos) return;
    std::string text(word);
    text += flags;
    if (text.size() > FLAGS_MAX) text.resize(FLAGS_MAX);
    flags = std::move(text);
}

// flag_remove - the first occurrence of a flag word out
int flag_remove(std::string& flags, std::string_view word)
{
    size_t at = word.empty() ? std::string::npos : flags.find(word);
    if (at == std::string::npos) return 0;
    flags.erase(at, word.size());
    return 1;
}

// flag_has - the flags hold the word
bool flag_has(const std::string& flags, std::string_view word)
{
    return flags.find(word) != std::string::npos;
}

// flagnum_set - bits into a numeric flag text
void flagnum_set(std::string& value, long bits)
{
    value = std::to_string(std::atol(value.c_str()) | bits);
}

// flagnum_clear - a numeric flag text cleared, or kept to its bit 1
void flagnum_clear(std::string& value, bool all)
{
    value = all ? "0" : std::to_string(std::atol(value.c_str()) & 1);
}

// fld_header_take - one header line into the field of its name; 1 when
// the line was a header line, 0 from the empty line on
int fld_header_take(fld_record& rec, std::string_view line, fld_header_state& st)
{
    if (st.body) return 0;
    if (line.empty()) {
        st.body = true;
        return 0;
    }
    if (line[0] == ' ' || line[0] == '\t') {
        if (st.last >= 0 && rec[st.last].size() + line.size() < FLD_VALUE_MAX + 1)
            rec[st.last] += line;
        return 1;
    }
    st.last = -1;
    for (int i = 1; i < FLD_FIELDS; i++) {
        // sizes and line counts come from the stored message, and the
        // cache's own fields from the cache, never from a sender
        if (i == FLD_LINES || i == FLD_BYTES || i == FLD_POP_PORT || fld_names[i][0] == '_') continue;
        size_t n = std::strlen(fld_names[i]);
        if (line.size() < n || nocase_ncmp(line, fld_names[i], n) != 0) continue;
        rec[i] = line.size() > n + 1 ? line.substr(n + 1, FLD_VALUE_MAX) : std::string_view();
        st.last = i;
        break;
    }
    constexpr std::string_view prio = "priority:";
    if (line.size() >= prio.size() && nocase_ncmp(line, prio, prio.size()) == 0) {
        rec[FLD_PRIORITY] = line.size() > prio.size() + 1 ? line.substr(prio.size() + 1, FLD_VALUE_MAX)
                                                          : std::string_view();
        st.last = FLD_PRIORITY;
    }
    return 1;
}

// dir_create - one directory of the cache
int dir_create(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// fld_index_reset - no index loaded or saved
void fld_index_reset()
{
    fld_index_free(fld_index);
    fld_index_folder = -1;
    fld_saved = fld_saved_rec{};
}

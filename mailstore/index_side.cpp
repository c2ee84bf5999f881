// index_side.cpp - the side file of a large folder's index, and the lines
// of an open index read back
//
// See index_side.h. The side file is binary and private to this program: a
// header naming the index file it describes and what the pass found, then
// one fixed-size entry per record line, then a checksum of all of it. It is
// only ever a shortcut: one that does not match in every stamp and in its
// own checksum is ignored and made again.
#include "mailstore/index_side.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char SIDE_MAGIC[16] = {'f', 'e', 'n', 'd', 'r', 'a', '-', 'i', 'd', 'x', 'p', 'o', 's', '\n', '2', '\n'};
constexpr size_t SIDE_COLUMN_MAX = 48;
// Bytes read ahead when a line is asked for.
constexpr size_t SOURCE_WINDOW = 65536;

struct side_header {
    char magic[16];
    side_stamp stamp;
    uint64_t count;
    int64_t max_id;
    int32_t too_few, cut;
    char column[SIDE_COLUMN_MAX];
    uint32_t in_order;
    uint32_t pad;
};

struct side_entry {
    uint64_t off;
    int64_t id;
    uint32_t len;
    uint32_t unread;
};
static_assert(sizeof(side_entry) % 8 == 0 && sizeof(side_header) % 8 == 0);

}  // namespace

// side_stamp::of - the stamp of a file's status
side_stamp side_stamp::of(const struct stat& st)
{
    return side_stamp{(uint64_t)st.st_dev, (uint64_t)st.st_ino, (uint64_t)st.st_size, st.st_mtim.tv_sec,
                      st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// side_sum_state::take - the words of one piece into the checksum
void side_sum_state::take(const void* data, size_t n)
{
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ULL;
    }
}

// side_settled - whether a file has stood unchanged long enough that any
// later change shows in its stamp: every change (a write, a rename over it)
// sets the change time to the clock of that moment, so once the clock is
// past that tick a change cannot keep the stamp
bool side_settled(const struct stat& st)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long since_ms = (long long)(now.tv_sec - st.st_ctim.tv_sec) * 1000 + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
    return since_ms >= FLD_SIDE_SETTLE_MS;
}

// side_file_put - a side file's bytes through a unique temporary file
// renamed over the old one (no flush: a side file is a cache)
void side_file_put(const std::string& path, const std::string& data)
{
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return;
    fd_owner own(fd);
    bool ok = write_all(fd, data) && own.reset() == 0;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

// side_print_start - the running program's stamp, the start of a fingerprint
bool side_print_start(std::string& blob)
{
    struct stat self;
    if (::stat("/proc/self/exe", &self) != 0) return false;
    side_stamp program = side_stamp::of(self);
    blob.assign((const char*)&program, sizeof program);
    return true;
}

// side_put_text - a text into a fingerprint's blob, its length first,
// padded to whole words
void side_put_text(std::string& blob, std::string_view text)
{
    uint64_t n = text.size();
    blob.append((const char*)&n, sizeof n);
    blob.append(text);
    blob.append((8 - text.size() % 8) % 8, '\0');
}

// side_read - exactly n bytes at an offset of the side file
bool side_read(int fd, void* to, size_t n, off_t at)
{
    char* p = (char*)to;
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= (size_t)got;
        at += got;
    }
    return true;
}

// index_side_load - the kept pass of an index file, when it is that file's
// (read in pieces straight into the records, the checksum taken on the way)
bool index_side_load(const std::string& path, const struct stat& st, std::string_view column,
                     index_scan& scan)
{
    if (column.size() >= SIDE_COLUMN_MAX) return false;
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat side;
    if (!fd || ::fstat(fd.get(), &side) != 0) return false;
    side_header h;
    if ((size_t)side.st_size < sizeof h + 8 || !side_read(fd.get(), &h, sizeof h, 0)) return false;
    if (std::memcmp(h.magic, SIDE_MAGIC, sizeof SIDE_MAGIC) != 0 || !(h.stamp == side_stamp::of(st))) return false;
    if (h.count > (uint64_t)st.st_size || (uint64_t)side.st_size != sizeof h + h.count * sizeof(side_entry) + 8)
        return false;
    h.column[SIDE_COLUMN_MAX - 1] = '\0';
    if (column != h.column) return false;
    side_sum_state sum;
    sum.take(&h, sizeof h);
    scan.lines.clear();
    scan.lines.reserve(h.count);
    constexpr size_t PIECE = 2048;
    static side_entry piece[PIECE];
    uint64_t next = 0;
    off_t at = sizeof h;
    for (uint64_t done = 0; done < h.count;) {
        size_t n = (size_t)std::min<uint64_t>(PIECE, h.count - done);
        if (!side_read(fd.get(), piece, n * sizeof(side_entry), at)) return false;
        sum.take(piece, n * sizeof(side_entry));
        for (size_t i = 0; i < n; i++) {
            const side_entry& e = piece[i];
            // every line inside the file, in file order
            if (e.off < next || e.off + e.len > h.stamp.size) return false;
            next = e.off + e.len;
            fld_slot& s = scan.lines.emplace_back();
            s.off = e.off;
            s.len = e.len;
            s.id = e.id;
            s.unread = e.unread != 0;
        }
        done += n;
        at += (off_t)(n * sizeof(side_entry));
    }
    uint64_t kept;
    if (!side_read(fd.get(), &kept, 8, at) || kept != sum.h) return false;
    scan.max_id = h.max_id;
    scan.too_few = h.too_few;
    scan.cut = h.cut;
    scan.column = std::string(column);
    scan.in_order = h.in_order != 0;
    return true;
}

// index_side_store - a pass kept beside the index it was made from
void index_side_store(const std::string& path, const struct stat& st, const index_scan& scan)
{
    if (scan.lines.size() < FLD_SIDE_MIN || scan.column.size() >= SIDE_COLUMN_MAX) return;
    if (!side_settled(st)) return;
    side_header h{};
    std::memcpy(h.magic, SIDE_MAGIC, sizeof SIDE_MAGIC);
    h.stamp = side_stamp::of(st);
    h.count = scan.lines.size();
    h.max_id = scan.max_id;
    h.too_few = scan.too_few;
    h.cut = scan.cut;
    std::memcpy(h.column, scan.column.data(), scan.column.size());
    h.in_order = scan.in_order;
    std::string data((const char*)&h, sizeof h);
    data.reserve(sizeof h + scan.lines.size() * sizeof(side_entry) + 8);
    for (const fld_slot& s : scan.lines) {
        side_entry e{s.off, s.id, s.len, s.unread ? 1u : 0u};
        data.append((const char*)&e, sizeof e);
    }
    side_sum_state sum;
    sum.take(data.data(), data.size());
    data.append((const char*)&sum.h, 8);
    side_file_put(path, data);
}

// index_source_read - a line of the open index file
bool index_source_read(fld_source& src, uint64_t off, uint32_t len, std::string_view& line)
{
    if (off < src.window_off || off + len > src.window_off + src.window.size()) {
        size_t size = std::max<size_t>(SOURCE_WINDOW, len);
        // the list walks its rows newest first, from the end of the file
        // backwards: a window that ends at the line serves the rows before it
        uint64_t from = off;
        if (off < src.window_off) from = off + len > size ? off + len - size : 0;
        src.window.resize(size);
        ssize_t got;
        do
            got = ::pread(src.fd.get(), src.window.data(), src.window.size(), (off_t)from);
        while (got < 0 && errno == EINTR);
        src.window.resize(got > 0 ? (size_t)got : 0);
        src.window_off = from;
        if (src.window.size() < off - from + len) return false;
    }
    line = std::string_view(src.window).substr(off - src.window_off, len);
    return true;
}

// msgbuf.cpp - the message buffer and get_item
//
// See msgbuf.h. A message file is mapped, not copied: the pages read are
// those the page shows, and walks over long parts give theirs back as they
// pass, so a request holds about the same memory whatever the message's
// size. Text appended by the pages is one growing string. Lines are handed
// out whole, however long; a CR counts as a line end with an LF after it
// taken along only when it is there.
#include "mailstore/msgbuf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"

namespace {

// Bytes a walk passes before the pages behind it are given back.
constexpr size_t MSGBUF_GIVE_BACK = 2u << 20;

// The buffer of this request.
struct msg_buffer_rec {
    std::string text;            // appended text
    const char* map = nullptr;   // or the mapped message file
    size_t map_size = 0;
    struct stat map_stat {};     // the mapped file as it was mapped
    size_t given_back = 0;       // pages below this were last given back here
    size_t cursor = 0;
    bool end = false;
    bool held = false;  // something was appended or loaded
} msg_buffer;

// decimal_of - a whole decimal text as a number; false for anything else
bool decimal_of(std::string_view text, long long& n)
{
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); k++)
        if (text[k] < '0' || text[k] > '9') return false;
    n = std::atoll(std::string(text).c_str());
    return true;
}

// unmap - the mapped file is let go
void unmap()
{
    if (msg_buffer.map) munmap(const_cast<char*>(msg_buffer.map), msg_buffer.map_size);
    msg_buffer.map = nullptr;
    msg_buffer.map_size = 0;
}

// map_file - the message file mapped for reading; false with errno set
bool map_file(const std::string& path)
{
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (st.st_size > 0) {
        void* p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p == MAP_FAILED) return false;
        madvise(p, (size_t)st.st_size, MADV_SEQUENTIAL);
        msg_buffer.map = static_cast<const char*>(p);
        msg_buffer.map_size = (size_t)st.st_size;
        msg_buffer.map_stat = st;
    }
    msg_buffer.held = true;
    return true;
}

}  // namespace

// msgbuf_add - text at the end of the buffer
int msgbuf_add(std::string_view text)
{
    try {
        std::string& t = msg_buffer.text;
        if (msg_buffer.map) {  // appending to a loaded file: it becomes text
            std::string copy(msg_buffer.map, msg_buffer.map_size);
            unmap();
            t.swap(copy);
        }
        if (t.capacity() < MSGBUF_FIRST_SIZE) t.reserve(MSGBUF_FIRST_SIZE);
        if (t.size() + text.size() + 4 > t.capacity()) {
            size_t size = t.capacity();
            while (t.size() + text.size() + 4 > size) size = size * 2 + MSGBUF_FIRST_SIZE;
            t.reserve(size);
        }
        t.append(text);
        msg_buffer.held = true;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// msgbuf_getline - the next line of the buffer
bool msgbuf_getline(std::string& line)
{
    if (msg_buffer.end || !msg_buffer.held) return false;
    std::string_view t = msgbuf_text();
    size_t at = std::min(msg_buffer.cursor, t.size());
    size_t e = msg_line_end(t, at);
    if (e == t.size()) {
        line.assign(t.substr(at));
        msg_buffer.cursor = t.size();
        msg_buffer.end = true;
        return true;
    }
    line.assign(t.substr(at, e - at));
    msg_buffer.cursor = e + 1;
    if (t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') msg_buffer.cursor++;
    msgbuf_give_back(msg_buffer.cursor);
    return true;
}

// msg_line_end - where the line from at ends: its first CR or LF, or the
// end of the text (two scans at memory speed instead of a test per byte)
size_t msg_line_end(std::string_view t, size_t at)
{
    const char* base = t.data();
    size_t n = t.size();
    if (at >= n) return n;
    const void* lf = std::memchr(base + at, '\n', n - at);
    size_t e = lf ? (size_t)(static_cast<const char*>(lf) - base) : n;
    const void* cr = std::memchr(base + at, '\r', e - at);
    return cr ? (size_t)(static_cast<const char*>(cr) - base) : e;
}

// msg_inert_lines_end - from the line start pos, the start of the first
// line that begins with "-" (a boundary) or holds "=" (a boundary declared,
// or base64 padding): the lines before it, split at LF, mean nothing to a
// MIME walk and pass unread
size_t msg_inert_lines_end(std::string_view t, size_t pos)
{
    const char* base = t.data();
    size_t n = t.size();
    if (pos >= n || base[pos] == '-') return std::min(pos, n);
    const void* eq = std::memchr(base + pos, '=', n - pos);
    size_t e = eq ? (size_t)(static_cast<const char*>(eq) - base) : n;
    const void* dash = memmem(base + pos, e - pos, "\n-", 2);
    if (dash) return (size_t)(static_cast<const char*>(dash) - base) + 1;
    if (e == n) return n;
    while (e > pos && base[e - 1] != '\n') --e;  // the start of the line with "="
    return e;
}

// msgbuf_skip_base64 - the line cursor past the base64 lines before the
// next line a MIME walk must look at
void msgbuf_skip_base64()
{
    if (msg_buffer.end || !msg_buffer.held) return;
    msg_buffer.cursor = msg_inert_lines_end(msgbuf_text(), msg_buffer.cursor);
    msgbuf_give_back(msg_buffer.cursor);
}

// msgbuf_give_back - the pages of the mapped file that lie well behind a
// walk at pos are given back: a later read maps them again from the file
void msgbuf_give_back(size_t pos)
{
    if (!msg_buffer.map) return;
    static const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (pos < msg_buffer.given_back) msg_buffer.given_back = pos / page * page;  // a new walk
    if (pos - msg_buffer.given_back < MSGBUF_GIVE_BACK) return;
    size_t upto = (pos - page) / page * page;
    if (upto <= msg_buffer.given_back) return;
    madvise(const_cast<char*>(msg_buffer.map) + msg_buffer.given_back, upto - msg_buffer.given_back,
            MADV_DONTNEED);
    msg_buffer.given_back = upto;
}

// msgbuf_tell - where the next line starts
size_t msgbuf_tell() { return msg_buffer.end ? msgbuf_text().size() : msg_buffer.cursor; }

// msgbuf_seek - the next line is the one that starts at pos
void msgbuf_seek(size_t pos)
{
    if (!msg_buffer.held) return;
    size_t size = msgbuf_text().size();
    msg_buffer.cursor = std::min(pos, size);
    msg_buffer.end = false;
    msgbuf_give_back(msg_buffer.cursor);
}

// msgbuf_file_stat - the mapped message file's status, null for other text
const struct stat* msgbuf_file_stat() { return msg_buffer.map ? &msg_buffer.map_stat : nullptr; }

// msgbuf_rewind - read from the first line again
void msgbuf_rewind()
{
    msg_buffer.cursor = 0;
    msg_buffer.end = false;
}

// msgbuf_free - nothing held
void msgbuf_free()
{
    unmap();
    msg_buffer = msg_buffer_rec{};
}

// msgbuf_text - the buffer's text
std::string_view msgbuf_text()
{
    if (msg_buffer.map) return {msg_buffer.map, msg_buffer.map_size};
    return msg_buffer.text;
}

// get_item - a message file into the buffer, after the session check
int get_item(std::string_view fld, std::string_view id)
{
    msgbuf_free();
    if (!user_check()) return 0;
    long long folder = 0, item = 0;
    std::string path;
    if (!decimal_of(fld, folder) || !decimal_of(id, item) || folder < -1 ||
        folder >= FOLDERS_MAX || item < 0 || !fld_folder_ok((int)folder)) {
        f_error(lang_get("Can't read item file (%s) (%s) \n"), std::string(id).c_str(),
                std::strerror(EINVAL));
        return 0;
    }
    path = msg_file_path((int)folder, item);
    if (!map_file(path)) {
        int err = errno;
        msgbuf_free();
        f_error(lang_get("Can't read item file (%s) (%s) \n"), path.c_str(), std::strerror(err));
        return 0;
    }
    emsg_debug("Read message %d bytes\n", (int)msgbuf_text().size());
    return 1;
}

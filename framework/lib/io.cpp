// io.cpp - the file toolkit (see io.h)
#include "framework/lib/io.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/lib/pause.h"

fd_owner& fd_owner::operator=(fd_owner&& o) noexcept
{
    if (this != &o) reset(o.release());
    return *this;
}

// fd_owner::release - the descriptor handed over, no longer closed here
int fd_owner::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// fd_owner::reset - closes the descriptor held and takes another
int fd_owner::reset(int fd)
{
    int r = 0;
    if (fd_ >= 0 && fd_ != fd) r = ::close(fd_);
    fd_ = fd;
    return r;
}

// file_open - a FILE* in an owner; empty when it did not open
file_owner file_open(const std::string& path, const char* mode) { return file_owner(std::fopen(path.c_str(), mode)); }

// write_all - the one write loop: every byte, whatever the kernel takes at once
int write_all(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return 0;
        }
        done += (size_t)n;
    }
    return 1;
}

// file_write_all - the same on a stream
int file_write_all(FILE* f, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        size_t n = std::fwrite(data.data() + done, 1, data.size() - done, f);
        if (n == 0) {
            if (errno == EINTR) {
                std::clearerr(f);
                continue;
            }
            return 0;
        }
        done += n;
    }
    return 1;
}

// file_append - one append on a file opened and closed for it
int file_append(const std::string& path, std::string_view data, mode_t mode, int flags)
{
    fd_owner fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | flags, mode));
    if (!fd) return 0;
    if (!write_all(fd.get(), data)) return 0;
    return fd.reset() == 0;
}

namespace {

// temp_create - the temporary file of a replace, created afresh (never an
// existing file or a link)
int temp_create(const std::string& path, replace_spec& spec)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (spec.tmp.empty()) {
        std::string name = path + ".XXXXXX";
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            spec.tmp = name;
            ::fchmod(fd, spec.mode);
        }
        return fd;
    }
    int fd = ::open(spec.tmp.c_str(), flags, spec.mode);
    if (fd < 0 && errno == EEXIST) {
        // A temporary file left by an earlier process of the same number
        // (the caller owns the name): it is no one's now.
        ::unlink(spec.tmp.c_str());
        fd = ::open(spec.tmp.c_str(), flags, spec.mode);
    }
    if (fd >= 0) ::fchmod(fd, spec.mode);
    return fd;
}

// temp_fill - the data in the temporary file and on disk
bool temp_fill(fd_owner& fd, std::string_view data)
{
    if (!write_all(fd.get(), data) || ::fsync(fd.get()) != 0) return false;
    return fd.reset() == 0;
}

// drop_temp - the temporary file of a failed replace removed, errno kept
void drop_temp(const std::string& tmp)
{
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
}

}  // namespace

// file_replace - the one safe way to rewrite a file
int file_replace(const std::string& path, std::string_view data, const replace_spec& given)
{
    replace_spec spec = given;
    fd_owner fd(temp_create(path, spec));
    if (!fd) return REPLACE_NO_TEMP;
    if (!temp_fill(fd, data)) {
        drop_temp(spec.tmp);
        return REPLACE_WRITE_FAILED;
    }
    if (!spec.rename) return REPLACE_DONE;
    for (int i = 1; i <= spec.rename_tries; i++) {
        if (::rename(spec.tmp.c_str(), path.c_str()) == 0) return REPLACE_DONE;
        if (i < spec.rename_tries) lib_pause_ms(spec.retry_ms);
    }
    drop_temp(spec.tmp);
    return REPLACE_RENAME_FAILED;
}

namespace {
// line_end_trim - the one CR rule: a CR right before the line's end goes
void line_end_trim(std::string_view& line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
}
}  // namespace

// read_line - the next whole line of a stream
bool read_line(FILE* f, std::string& line, bool* had_end)
{
    line.clear();
    int c;
    while ((c = getc_unlocked(f)) != EOF && c != '\n') line += (char)c;
    if (had_end) *had_end = c == '\n';
    if (c == EOF && line.empty()) return false;
    std::string_view v(line);
    line_end_trim(v);
    line.resize(v.size());
    return true;
}

// next_line - the next whole line of a text in memory
bool next_line(std::string_view text, size_t& pos, std::string_view& line)
{
    if (pos >= text.size()) return false;
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    line = text.substr(pos, end - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    line_end_trim(line);
    return true;
}

// read_whole - everything left on a descriptor
int read_whole(int fd, std::string& text)
{
    struct stat st;
    // A file's size is known: one read takes it, one more sees its end.
    size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0 ? (size_t)st.st_size + 1 : 65536;
    for (;;) {
        size_t have = text.size();
        text.resize(have + room);
        ssize_t n = ::read(fd, text.data() + have, room);
        text.resize(have + (n > 0 ? (size_t)n : 0));
        if (n == 0) return 1;
        if (n < 0 && errno != EINTR) return 0;
    }
}

namespace {
// unlink_one - removes one entry of a tree walked depth first
int unlink_one(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
}  // namespace

// dir_remove_tree - a directory and its whole contents gone
int dir_remove_tree(const std::string& dir)
{
    return nftw(dir.c_str(), unlink_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

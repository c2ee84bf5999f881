// cache_io.cpp - whole-file reads and writes of the mail cache
//
// See cache_io.h. The index and the message files are read and written
// whole, by one call each where the system allows, so a process killed in
// the middle leaves either the old file or the new one.
#include "mailstore/cache_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/framework.h"
#include "mailstore/user_identity.h"

namespace {
// Tries of the rename over the old file, 0.1 s apart.
constexpr int RENAME_TRIES = 5;
}

// cache_read_file - a whole file into a string
int cache_read_file(const std::string& path, std::string& text)
{
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve((size_t)st.st_size);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            errno = err;
            return 0;
        }
        if (n == 0) break;
        text.append(buf, (size_t)n);
    }
    ::close(fd);
    return 1;
}

// cache_write_all - every byte of a text to a descriptor
int cache_write_all(int fd, std::string_view text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += (size_t)n;
    }
    return 1;
}

// cache_open_new - a cache file for writing, its folder made when missing
int cache_open_new(const std::string& path, bool excl)
{
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (excl ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT) {
        dir_create_parents(path);
        fd = ::open(path.c_str(), flags, 0600);
    }
    return fd;
}

// cache_replace - the safe replace: temporary file, flush, rename over
int cache_replace(const std::string& path, const std::string& tmp, std::string_view text)
{
    int fd = cache_open_new(tmp, false);
    if (fd < 0) return CACHE_OPEN_FAILED;
    if (!cache_write_all(fd, text) || ::fdatasync(fd) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return CACHE_WRITE_FAILED;
    }
    if (::close(fd) != 0) return CACHE_WRITE_FAILED;
    for (int i = 0; i < RENAME_TRIES; i++) {
        if (std::rename(tmp.c_str(), path.c_str()) == 0) return CACHE_OK;
        int err = errno;
        emsg_debug("rename of index file %s failed", path.c_str());
        if (i + 1 < RENAME_TRIES) usleep(100000);
        errno = err;
    }
    return CACHE_RENAME_FAILED;
}

// cache_file_size - the size of a file, -1 when it cannot be read
long long cache_file_size(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

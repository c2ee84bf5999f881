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
#include "framework/lib/io.h"
#include "mailstore/user_identity.h"


// cache_sync - everything written to the mail cache made durable: one
// syncfs of the file system that holds the user's inbox (a sync of every
// file system where there is no syncfs); 1, or 0 with errno set
int cache_sync()
{
    fd_owner fd(::open(fld_file_path(0, "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return 0;
#ifdef __linux__
    return ::syncfs(fd.get()) == 0;
#else
    ::sync();
    return 1;
#endif
}

// cache_read_file - a whole file into a string
int cache_read_file(const std::string& path, std::string& text)
{
    text.clear();
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    return read_whole(fd.get(), text);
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

// cache_file_size - the size of a file, -1 when it cannot be read
long long cache_file_size(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return (long long)st.st_size;
}

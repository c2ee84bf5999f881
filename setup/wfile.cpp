// wfile.cpp - exclusive creation and the replace-by-rename of the wizard
//
// See wfile.h.
#include "setup/wfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// wfile_open_log - a log or answer file: created 0600, never through a link
FILE* wfile_open_log(const std::string& path, bool truncate)
{
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, truncate ? "w" : "a");
    if (!f) close(fd);
    return f;
}

// wfile_open_read - a file for reading, never through a symbolic link
FILE* wfile_open_read(const char* path)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

// wfile_temp - a new, exclusively created file beside path; "" on failure
std::string wfile_temp(const std::string& path, int& fd)
{
    // The suffix keeps the temporary name from matching the target's own
    // pattern ("*.tpl", "*.ini"), so a listing never picks it up.
    std::string temp = path + ".tmpXXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return "";
    return temp;
}

// wfile_commit - finish a temporary and rename it over path; 1, or 0
int wfile_commit(int fd, const std::string& temp, const std::string& path, mode_t mode,
                 uid_t uid, gid_t gid)
{
    bool ok = fchmod(fd, mode) == 0;
    if (ok && (uid != WFILE_KEEP_UID || gid != WFILE_KEEP_GID)) ok = fchown(fd, uid, gid) == 0;
    if (ok) ok = fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return 0;
    }
    return 1;
}

// wfile_replace - the whole new content of a file, put in place by rename
int wfile_replace(const std::string& path, std::string_view text, mode_t mode, uid_t uid,
                  gid_t gid)
{
    int fd = -1;
    std::string temp = wfile_temp(path, fd);
    if (temp.empty()) return 0;
    if (!write_all(fd, text)) {
        int saved = errno;
        close(fd);
        unlink(temp.c_str());
        errno = saved;
        return 0;
    }
    return wfile_commit(fd, temp, path, mode, uid, gid);
}

// wfile_read_line - one whole line, however long, with its line end
bool wfile_read_line(FILE* f, std::string& line)
{
    line.clear();
    int ch;
    while ((ch = getc(f)) != EOF) {
        line += static_cast<char>(ch);
        if (ch == '\n') break;
    }
    return !line.empty();
}

// file_readable - whether a file can be opened for reading
int file_readable(const char* path)
{
    if (!path) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

// dir_exists - whether a path, without one trailing "/", is a directory
int dir_exists(const char* path)
{
    if (!path || !*path) return 0;
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

// wfile.cpp - exclusive creation and the replace-by-rename of the wizard
//
// See wfile.h.
#include "setup/wfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

namespace {

// trusted_link - whether a link may be followed: root's, in a directory of
// root's that nobody else may write
bool trusted_link(int dirfd, const char* name)
{
    struct stat link, dir;
    if (fstatat(dirfd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return false;
    if (fstat(dirfd, &dir) != 0) return false;
    return link.st_uid == 0 && dir.st_uid == 0 && (dir.st_mode & 022) == 0;
}

// enter - one name of a walk: the directory below dirfd, never through a
// planted link; creates it (mode 0700 until it is set) when asked
int enter(int dirfd, const std::string& name, bool create, bool& made)
{
    made = false;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = openat(dirfd, name.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if ((errno == ELOOP || errno == ENOTDIR) && trusted_link(dirfd, name.c_str()))
        return openat(dirfd, name.c_str(), flags);
    if (errno != ENOENT || !create) return -1;
    if (mkdirat(dirfd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    made = true;
    return openat(dirfd, name.c_str(), flags | O_NOFOLLOW);
}

// walk - the directory of a path, created as far as asked
int walk(const char* path, bool create, mode_t mode, uid_t uid, gid_t gid)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd = open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string p = path;
    size_t at = 0;
    bool made = false, entered = false;
    while (at < p.size()) {
        size_t slash = p.find('/', at);
        std::string name = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? p.size() : slash + 1;
        if (name.empty() || name == ".") continue;
        int next = enter(fd, name, create, made);
        int saved = errno;
        close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
        entered = true;
        // A parent the wizard makes is root's and lets the web server through.
        bool last = p.find_first_not_of('/', at) == std::string::npos;
        if (made && !last) fchmod(fd, 0755);
    }
    // The root or the working directory itself is never handed to anyone.
    if (create && entered &&
        ((uid != WFILE_KEEP_UID && fchown(fd, uid, gid) != 0) || fchmod(fd, mode) != 0)) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

}  // namespace

// wfile_dir_open - a directory entered without following a planted link
int wfile_dir_open(const char* path)
{
    return walk(path, false, 0, WFILE_KEEP_UID, WFILE_KEEP_GID);
}

// wfile_dir_make - a directory and its missing parents, mode and owner set
int wfile_dir_make(const char* path, mode_t mode, uid_t uid, gid_t gid)
{
    return walk(path, true, mode, uid, gid);
}

// wfile_split - the directory part ("." for none) and the last name of a path
void wfile_split(const std::string& path, std::string& dir, std::string& name)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
        return;
    }
    dir.assign(path, 0, slash == 0 ? 1 : slash);
    name.assign(path, slash + 1, std::string::npos);
}

// wfile_temp_at - a new, exclusively created file beside a name; -1 on failure
int wfile_temp_at(int dirfd, const std::string& name, std::string& temp)
{
    // The suffix keeps the temporary name from matching the target's own
    // pattern ("*.tpl", "*.ini"), so a listing never picks it up.
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < 100; tries++) {
        unsigned char r[6];
        if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
        temp = name + ".tmp";
        for (unsigned char c : r) temp += digits[c % 36];
        int fd = openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// wfile_commit_at - finish a temporary and rename it over name; 1, or 0
int wfile_commit_at(int dirfd, int fd, const std::string& temp, const std::string& name,
                    mode_t mode, uid_t uid, gid_t gid)
{
    bool ok = true;
    if (uid != WFILE_KEEP_UID || gid != WFILE_KEEP_GID) ok = fchown(fd, uid, gid) == 0;
    if (ok) ok = fchmod(fd, mode) == 0;
    if (ok) ok = fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlinkat(dirfd, temp.c_str(), 0);
        errno = saved;
        return 0;
    }
    return 1;
}

// wfile_replace - the whole new content of a file, put in place by rename
int wfile_replace(const std::string& path, std::string_view text, mode_t mode, uid_t uid,
                  gid_t gid)
{
    std::string dir, name, temp;
    wfile_split(path, dir, name);
    fd_owner d(wfile_dir_open(dir.c_str()));
    if (!d) return 0;
    int fd = wfile_temp_at(d.get(), name, temp);
    if (fd < 0) return 0;
    if (!write_all(fd, text)) {
        int saved = errno;
        close(fd);
        unlinkat(d.get(), temp.c_str(), 0);
        errno = saved;
        return 0;
    }
    return wfile_commit_at(d.get(), fd, temp, name, mode, uid, gid);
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

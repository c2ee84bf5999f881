// wfile.h - how the wizard creates and replaces files
//
// The wizard runs as root in directories that other users may write to, so
// every file it makes is created without following a symbolic link, and
// every file it rewrites is written to a fresh temporary name in the same
// directory (created exclusively), given its mode and owner on the
// descriptor, flushed to disk and renamed over the target: the old file
// stays whole until the new one is complete.
//
// Directories are entered one name at a time from the root (or from the
// working directory for a relative path), each opened as a directory
// without following a link: a link is followed only where nobody but root
// could have put it (owned by root, in a directory of root's that nobody
// else may write), so what another user plants never leads a write,
// a listing or a removal elsewhere.
//
//   wfile_dir_open(path)             the directory, entered safely: a
//                                    descriptor, or -1 with errno
//   wfile_dir_make(path, mode, uid, gid)
//                                    the same, creating what is missing:
//                                    parents root's and traversable (0755),
//                                    the last one given mode and owner on
//                                    its descriptor (also when it existed)
//   wfile_split(path, dir, name)     a path's directory and last name
//   wfile_open_log(path, truncate)   FILE for appending (or emptied), 0600
//   wfile_replace(path, text, mode, uid, gid)
//                                    the safe replace; 1, or 0 with errno
//   wfile_open_read(path)            FILE for reading a file that is not
//                                    a symbolic link
//   wfile_temp_at(dirfd, name, temp) create a temporary beside a name of an
//                                    open directory: its descriptor, or -1
//   wfile_commit_at(dirfd, fd, temp, name, mode, uid, gid)
//                                    mode, owner, flush, close, rename
//   wfile_read_line(f, line)        one whole line with its LF; false at
//                                    the end of the file
//   file_readable(path)              1 when the file opens for reading
//   dir_exists(path)                 1 when the path (without one trailing
//                                    "/") opens as a directory
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "framework/lib/io.h"

// Owner ids that mean "leave the owner as the creating process made it".
constexpr uid_t WFILE_KEEP_UID = static_cast<uid_t>(-1);
constexpr gid_t WFILE_KEEP_GID = static_cast<gid_t>(-1);

int wfile_dir_open(const char* path);
int wfile_dir_make(const char* path, mode_t mode, uid_t uid, gid_t gid);
void wfile_split(const std::string& path, std::string& dir, std::string& name);
int wfile_temp_at(int dirfd, const std::string& name, std::string& temp);
int wfile_commit_at(int dirfd, int fd, const std::string& temp, const std::string& name,
                    mode_t mode, uid_t uid, gid_t gid);
FILE* wfile_open_log(const std::string& path, bool truncate);
FILE* wfile_open_read(const char* path);
int wfile_replace(const std::string& path, std::string_view text, mode_t mode,
                  uid_t uid = WFILE_KEEP_UID, gid_t gid = WFILE_KEEP_GID);
bool wfile_read_line(FILE* f, std::string& line);
int file_readable(const char* path);
int dir_exists(const char* path);

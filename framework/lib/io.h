// io.h - the file toolkit every module reads and writes files through
//
// Owners, so that every path closes what it opened:
//   fd_owner(fd)            closes a descriptor when it goes; get(),
//                           release(), reset(fd), bool when open
//   file_owner              a FILE* closed when it goes (std::unique_ptr)
//   file_open(path, mode)   std::fopen into an owner
// Writing:
//   write_all(fd, data)     every byte written, retried after EINTR and short
//                           writes; 1, or 0 with errno set
//   file_write_all(f, data) the same on a FILE*
//   file_append(path, data, mode, flags)  one append on a file opened for
//                           it (created with mode; flags adds open flags
//                           such as O_NOFOLLOW) and closed again, so lines
//                           of concurrent processes never mix; 1, or 0
//                           with errno set
//   file_replace(path, data, spec)  the safe replace: the data goes into a
//                           temporary file in the target's directory, is
//                           flushed to disk (unless `flush` is off, for a
//                           file to do without), and is renamed over the target;
//                           the target is never removed or truncated first,
//                           and on any failure the old file stays and the
//                           temporary file is removed. REPLACE_DONE (1), or
//                           one of the failures below with errno set
//   replace_stage(job, data), replace_commit(jobs)  the same safe replace for
//                           many files at once: each job's temporary file is
//                           written first (its writeback started), then all
//                           are flushed to disk together, and only then is
//                           each renamed over its target; one disk flush
//                           serves the whole batch. Each job keeps its own
//                           result and errno
//   file_pair_replace(mark, a, da, b, db)  two files that must agree replaced
//                           together: both new texts flushed as "<file>.new",
//                           then the commit mark made, both renamed, the mark
//                           removed; 1, or 0 with errno set (old pair kept)
//   file_pair_recover(mark, a, b)  after a process died mid-way: with the mark
//                           the renames are finished, without it the staged
//                           texts are dropped; the pair agrees either way
// Reading, with one rule for line ends: a line ends at LF, and a single CR
// right before that LF (or before the end of the file) is not part of it;
// any other CR is text.
//   read_line(f, line, &had_end)  the next whole line of any length; false
//                           at the end of the file; had_end tells whether
//                           an LF ended it
//   next_line(text, pos, line)    the same over a text in memory, from pos
//   read_whole(fd, text)    the whole rest of a descriptor; 1, or 0 with
//                           errno set
// Trees:
//   dir_remove_tree(dir)    removes a directory and everything below it
//                           without following symbolic links, walking by
//                           descriptors so that no entry swapped for a link
//                           during the walk leads out of the tree (a link
//                           given as dir is itself removed); 1 when gone
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class fd_owner {
public:
    explicit fd_owner(int fd = -1) : fd_(fd) {}
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
    fd_owner(fd_owner&& o) noexcept : fd_(o.release()) {}
    fd_owner& operator=(fd_owner&& o) noexcept;
    ~fd_owner() { reset(); }
    int get() const { return fd_; }
    int release();
    // Closes what it holds and takes fd; the close's result (0, or -1 with
    // errno set), for writers that must know the data reached the file.
    int reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

struct file_closer {
    void operator()(FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using file_owner = std::unique_ptr<FILE, file_closer>;
file_owner file_open(const std::string& path, const char* mode);

int write_all(int fd, std::string_view data);
int file_write_all(FILE* f, std::string_view data);
int file_append(const std::string& path, std::string_view data, mode_t mode, int flags = 0);

// How a file is replaced.
struct replace_spec {
    // The temporary file; empty for a unique name made next to the target
    // ("<target>.XXXXXX"). A caller that names it must own the name (one
    // per process, under its lock).
    std::string tmp;
    mode_t mode = 0600;
    // false: the temporary file is written and kept under its own name, the
    // target left alone (a setting may ask that renames be avoided)
    bool rename = true;
    int rename_tries = 1;   // attempts of the rename ...
    int retry_ms = 100;     // ... this many milliseconds apart
    // false: not flushed to disk, for a file the next request can do
    // without (a crash may leave the old one in its place)
    bool flush = true;
};
enum replace_result {
    REPLACE_DONE = 1,
    REPLACE_NO_TEMP = 0,          // the temporary file could not be created
    REPLACE_WRITE_FAILED = -1,    // writing, flushing or closing it failed
    REPLACE_RENAME_FAILED = -2,   // the rename failed; the old file stays
};
int file_replace(const std::string& path, std::string_view data, const replace_spec& spec);
// Told each step of a pair replace as it is done (tests end the process there).
using pair_step_fn = void (*)(int step);
int file_pair_replace(const std::string& mark, const std::string& a, std::string_view da, const std::string& b,
                      std::string_view db, pair_step_fn step = nullptr);
void file_pair_recover(const std::string& mark, const std::string& a, const std::string& b);

// One replace of a batch: the target, how, and what came of it.
struct replace_job {
    std::string path;
    replace_spec spec;       // spec.tmp holds the temporary file's name once made
    int result = REPLACE_DONE;
    int err = 0;             // errno of a failure
    fd_owner fd;             // the temporary file, open while staged
};
int replace_stage(replace_job& job, std::string_view data);
void replace_commit(std::vector<replace_job>& jobs);

bool read_line(FILE* f, std::string& line, bool* had_end = nullptr);
bool next_line(std::string_view text, size_t& pos, std::string_view& line);
int read_whole(int fd, std::string& text);

int dir_remove_tree(const std::string& dir);

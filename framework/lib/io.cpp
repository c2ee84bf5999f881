// io.cpp - the file toolkit (see io.h)
#include "framework/lib/io.h"

#include <fcntl.h>
#include <dirent.h>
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

// drop_temp - the temporary file of a failed replace removed, errno kept
void drop_temp(const std::string& tmp)
{
    int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
}

// job_fail - a job given up: its temporary file closed and removed, the
// failure and its errno kept
void job_fail(replace_job& job, int result)
{
    job.err = errno;
    job.fd.reset();
    drop_temp(job.spec.tmp);
    job.result = result;
}

// job_rename - a flushed temporary file renamed over its target, retried
// as the job's spec asks
void job_rename(replace_job& job)
{
    for (int i = 1; i <= job.spec.rename_tries; i++) {
        if (::rename(job.spec.tmp.c_str(), job.path.c_str()) == 0) return;
        if (i < job.spec.rename_tries) lib_pause_ms(job.spec.retry_ms);
    }
    job_fail(job, REPLACE_RENAME_FAILED);
}

}  // namespace

// replace_stage - a job's temporary file made and written, its writeback
// started; not yet on disk nor renamed (replace_commit does both)
int replace_stage(replace_job& job, std::string_view data)
{
    job.fd.reset(temp_create(job.path, job.spec));
    if (!job.fd) {
        job.err = errno;
        return job.result = REPLACE_NO_TEMP;
    }
    if (!write_all(job.fd.get(), data)) {
        job_fail(job, REPLACE_WRITE_FAILED);
        return job.result;
    }
    // Started now, the writes of a whole batch reach the disk together and
    // the flushes of replace_commit mostly find them there already.
    if (job.spec.flush) ::sync_file_range(job.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return job.result = REPLACE_DONE;
}

namespace {
// staged - a job written and not yet flushed
bool staged(const replace_job& job) { return job.result == REPLACE_DONE && job.fd; }
// to_flush - a staged job whose file goes to disk before its rename
bool to_flush(const replace_job& job) { return staged(job) && job.spec.flush; }

// batch_flush - the staged jobs of a batch on disk: each one's data
// written and waited for (so that its own write errors are its own), then
// one sync of each file system they lie on for their metadata and the
// disk's cache, which a flush of every file would pay once per file. A
// sync that fails fails every job on its file system
void batch_flush(std::vector<replace_job>& jobs)
{
    const unsigned wait_all = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    std::vector<dev_t> devs(jobs.size());
    for (size_t i = 0; i < jobs.size(); i++) {
        replace_job& job = jobs[i];
        if (!to_flush(job)) continue;
        struct stat st;
        if (::sync_file_range(job.fd.get(), 0, 0, wait_all) != 0 || ::fstat(job.fd.get(), &st) != 0)
            job_fail(job, REPLACE_WRITE_FAILED);
        else devs[i] = st.st_dev;
    }
    for (size_t i = 0; i < jobs.size(); i++) {
        if (!to_flush(jobs[i])) continue;
        bool first = true;
        for (size_t j = 0; j < i && first; j++) first = !(to_flush(jobs[j]) && devs[j] == devs[i]);
        if (!first || ::syncfs(jobs[i].fd.get()) == 0) continue;
        int err = errno;
        for (size_t j = i; j < jobs.size(); j++)
            if (to_flush(jobs[j]) && devs[j] == devs[i]) errno = err, job_fail(jobs[j], REPLACE_WRITE_FAILED);
    }
}

}  // namespace

// replace_commit - every staged job flushed to disk, closed, then renamed
// over its target; a job that fails keeps its old file
void replace_commit(std::vector<replace_job>& jobs)
{
    // One job flushes its own file alone, the cheapest way for one.
    if (jobs.size() > 1) batch_flush(jobs);
    for (replace_job& job : jobs) {
        if (!staged(job)) continue;
        if ((jobs.size() == 1 && job.spec.flush && ::fsync(job.fd.get()) != 0) || job.fd.reset() != 0)
            job_fail(job, REPLACE_WRITE_FAILED);
    }
    // Only after every flush: a rename never puts a file on the target's
    // name whose data might still be lost.
    for (replace_job& job : jobs)
        if (job.result == REPLACE_DONE && job.spec.rename) job_rename(job);
}

// file_replace - the one safe way to rewrite a file
int file_replace(const std::string& path, std::string_view data, const replace_spec& spec)
{
    std::vector<replace_job> one(1);
    one[0].path = path;
    one[0].spec = spec;
    if (replace_stage(one[0], data) == REPLACE_DONE) replace_commit(one);
    if (one[0].result != REPLACE_DONE) errno = one[0].err;
    return one[0].result;
}

// file_pair_replace - two files replaced so that a reader never sees one
// new and the other old: the mark says both staged texts are whole
int file_pair_replace(const std::string& mark, const std::string& a, std::string_view da, const std::string& b,
                      std::string_view db, pair_step_fn step)
{
    auto seen = [&](int n) {
        if (step) step(n);
    };
    file_pair_recover(mark, a, b);
    for (const auto& [path, data] : {std::pair{&a, da}, std::pair{&b, db}}) {
        replace_spec spec;
        spec.tmp = *path + ".new";
        spec.rename = false;
        if (file_replace(*path, data, spec) != REPLACE_DONE) {
            int err = errno;
            ::unlink((a + ".new").c_str());
            ::unlink((b + ".new").c_str());
            errno = err;
            return 0;
        }
        seen(path == &a ? 1 : 2);
    }
    replace_spec spec;
    if (file_replace(mark, "pair\n", spec) != REPLACE_DONE) {
        int err = errno;
        ::unlink((a + ".new").c_str());
        ::unlink((b + ".new").c_str());
        errno = err;
        return 0;
    }
    seen(3);
    ::rename((a + ".new").c_str(), a.c_str());
    seen(4);
    ::rename((b + ".new").c_str(), b.c_str());
    seen(5);
    ::unlink(mark.c_str());
    return 1;
}

// file_pair_recover - an interrupted pair replace finished or undone
void file_pair_recover(const std::string& mark, const std::string& a, const std::string& b)
{
    struct stat st;
    if (::lstat(mark.c_str(), &st) != 0) {
        ::unlink((a + ".new").c_str());
        ::unlink((b + ".new").c_str());
        return;
    }
    for (const std::string* path : {&a, &b}) {
        std::string staged = *path + ".new";
        if (::lstat(staged.c_str(), &st) == 0) ::rename(staged.c_str(), path->c_str());
    }
    ::unlink(mark.c_str());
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
// Tries at removing one directory: entries made meanwhile, or missed by a
// listing that changed under the walk, get another pass.
constexpr int REMOVE_PASSES = 3;

bool tree_remove_at(int dfd, const char* name);

// entries_remove - everything inside the directory open as dfd removed
// (takes dfd over); what failed shows when the directory itself is removed
void entries_remove(int dfd)
{
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    while (struct dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        // The entry's type decides the first try; a wrong guess (no type
        // given, or the entry replaced since) is put right by the other.
        if (e->d_type != DT_DIR && ::unlinkat(dfd, n, 0) == 0) continue;
        if (e->d_type == DT_DIR || errno == EISDIR || errno == EPERM) tree_remove_at(dfd, n);
    }
    ::closedir(d);
}

// tree_remove_at - the entry name of the directory dfd (AT_FDCWD for a
// path) removed with everything below it. A directory is opened relative
// to its parent and never through a link, so the walk cannot leave the
// tree; a link or a file found in a directory's place goes itself. true
// when it is gone
bool tree_remove_at(int dfd, const char* name)
{
    for (int pass = 0; pass < REMOVE_PASSES; pass++) {
        int sub = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return (errno == ENOTDIR || errno == ELOOP) && ::unlinkat(dfd, name, 0) == 0;
        entries_remove(sub);
        if (::unlinkat(dfd, name, AT_REMOVEDIR) == 0) return true;
        if (errno != ENOTEMPTY && errno != EEXIST) return false;
    }
    return false;
}
}  // namespace

// dir_remove_tree - a directory and its whole contents gone
int dir_remove_tree(const std::string& dir) { return tree_remove_at(AT_FDCWD, dir.c_str()); }

// lock.cpp - the LOCK library: lock files in the standard and the NFS mode
//
// See lock.h. In the standard mode every change of a lock file (take,
// take-over, removal) happens under an flock of the lock's directory, so a
// check and the change that follows it cannot interleave with another
// process. The NFS mode cannot rely on that; in both modes the stale
// take-over runs under the break file, which one process at a time holds.
#include "framework/lib/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "framework/lib/io.h"
#include "framework/lib/pause.h"

lock_state lock_st;

namespace {

// Retries of a failing file removal, one second apart.
constexpr int LOCK_REMOVE_RETRIES = 3;

// lk_log - a trace line through the log callback, when there is one
template <class... A> void lk_log(const char* fmt, A... a)
{
    if (lock_st.log) lock_st.log(fmt, a...);
}

// lk_err - a failure through the error callback, when there is one
template <class... A> void lk_err(const char* fmt, A... a)
{
    if (lock_st.err) lock_st.err(fmt, a...);
}

// content_line - what a lock file holds: its owner and the caller's data,
// then the owner's host on a line of its own (readers of the first line
// see the line they always saw)
std::string content_line(const char* data)
{
    std::string line = "PID=" + std::to_string((int)getpid()) + ", DATA=";
    line += data ? std::string_view(data).substr(0, LOCK_DATA_MAX) : std::string_view("NULL");
    return line + "\n" + LOCK_HOST_TAG + lock_st.host + "\n";
}

// holder_dead - whether a lock file names a process of this host that no
// longer exists: such a lock is held by nobody (a kill, a crash), whatever
// its age. A file without the host line, of another host, or of a process
// that exists (or may: no permission to ask) is alive as far as we know.
bool holder_dead(const std::string& lockfile)
{
    if (lock_st.host.empty()) return false;
    file_owner f = file_open(lockfile, "rbe");
    std::string first, second;
    if (!f || !read_line(f.get(), first) || !read_line(f.get(), second)) return false;
    if (second.compare(0, std::strlen(LOCK_HOST_TAG), LOCK_HOST_TAG) != 0 ||
        std::string_view(second).substr(std::strlen(LOCK_HOST_TAG)) != lock_st.host)
        return false;
    if (first.size() <= 4 || first.compare(0, 4, "PID=") != 0) return false;
    int pid = std::atoi(first.c_str() + 4);
    if (pid <= 0 || pid == (int)getpid()) return false;
    return kill(pid, 0) < 0 && errno == ESRCH;
}

// lock_gone - a lock file no process holds any more: older than the stale
// age, or its holder dead (only while locks may go stale at all)
bool lock_gone(const std::string& lockfile, const struct stat& s, int old)
{
    return old != -1 && (s.st_ctime + old < time(nullptr) || holder_dead(lockfile));
}

// signals_held - signals wait while a lock file and the signal handler's
// list of lock files disagree (made but not yet listed, or listed but
// already removed); a signal in that gap left a lock behind
struct signals_held {
    sigset_t old;
    signals_held()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// dir_guard - an flock on the directory of a lock file (standard mode)
struct dir_guard {
    int fd = -1;
    explicit dir_guard(const std::string& file)
    {
        size_t slash = file.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            while (flock(fd, LOCK_EX) < 0 && errno == EINTR) {}
    }
    ~dir_guard()
    {
        if (fd >= 0) close(fd);  // closing releases the flock
    }
    dir_guard(const dir_guard&) = delete;
    dir_guard& operator=(const dir_guard&) = delete;
};

// same_file - whether two status records name one file
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// aside_remove - remove a stale helper file by renaming it aside to a name
// of this process, making sure it is the very file found stale, and only
// then deleting it; a fresh file that took its place meanwhile is put
// back. 1 gone, 0 alive after all, -1 not removable
int aside_remove(const std::string& file, const struct stat& seen)
{
    char seq[64];
    std::snprintf(seq, sizeof seq, "_stale_%s_%u", lock_st.unique_id.c_str(), ++lock_st.aside_seq);
    std::string aside = file + seq;
    if (rename(file.c_str(), aside.c_str()) < 0) return errno == ENOENT ? 1 : -1;
    struct stat now;
    if (lstat(aside.c_str(), &now) == 0 && !same_file(now, seen)) {
        link(aside.c_str(), file.c_str());
        unlink(aside.c_str());
        return 0;
    }
    return lock_remove_file(aside.c_str()) == 0 ? 1 : -1;
}

// stale_since - whether a file's status-change time lies more than old
// seconds back
bool stale_since(const struct stat& s, int old) { return s.st_ctime + old < time(nullptr); }

// break_name - the file a process holds while it removes a stale lock
std::string break_name(const std::string& lockfile) { return lockfile + "_break"; }

// break_take - the right to remove a stale lock, held by one process at a
// time: the break file made by an exclusive create (standard mode) or as a
// link to this process's own file (NFS mode, checked by inode since an NFS
// link may report failure after it worked). 1 held (*mine its status),
// 0 another process holds it
int break_take(const std::string& brk, const std::string& uniq, struct stat* mine)
{
    if (!lock_st.nfs) {
        int fd = open(brk.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return 0;
        int ok = fstat(fd, mine) == 0;
        close(fd);
        return ok;
    }
    if (link(uniq.c_str(), brk.c_str()) < 0 && errno != EEXIST) {}
    struct stat u;
    if (stat(uniq.c_str(), &u) < 0 || lstat(brk.c_str(), mine) < 0) return 0;
    return same_file(u, *mine) ? 1 : 0;
}

// break_drop - give the break file back, only when it is still our own
void break_drop(const std::string& brk, const struct stat& mine)
{
    struct stat now;
    if (lstat(brk.c_str(), &now) == 0 && same_file(now, mine)) unlink(brk.c_str());
}

// break_stale_clear - a break file whose holder died is itself taken over
// once it is older than the stale age
void break_stale_clear(const std::string& brk, int old)
{
    struct stat s;
    if (lstat(brk.c_str(), &s) == 0 && stale_since(s, old)) aside_remove(brk, s);
}

// take_over - remove a lock file found stale. Only the holder of the break
// file may remove a lock file, and it does so only when the lock file still
// is the very file found stale: while that file exists nobody can link or
// create a fresh lock in its place, so a fresh lock is never touched (a
// rename aside would free the name for a moment, and a process linking
// into that gap would hold the lock beside the one moved aside).
// 1 gone, 0 alive (or another process is taking it over), -1 not removable
int take_over(const std::string& lockfile, const struct stat& seen, int old, const std::string& uniq)
{
    std::string brk = break_name(lockfile);
    struct stat mine;
    if (!break_take(brk, uniq, &mine)) {
        break_stale_clear(brk, old);
        return 0;
    }
    struct stat now;
    int r;
    if (lstat(lockfile.c_str(), &now) < 0) r = errno == ENOENT ? 1 : -1;
    else if (!same_file(now, seen) || !lock_gone(lockfile, now, old)) r = 0;
    else r = lock_remove_file(lockfile.c_str()) == 0 ? 1 : -1;
    break_drop(brk, mine);
    return r;
}

// stale_check - whether a lock file stands in the way: 1 free (a stale one
// was removed), 0 alive, -3 a stale one could not be removed
int stale_check(const std::string& lockfile, int old, const std::string& uniq)
{
    struct stat s;
    if (old == -1 || lstat(lockfile.c_str(), &s) < 0) return 1;
    if (!lock_gone(lockfile, s, old)) return 0;
    int r = take_over(lockfile, s, old, uniq);
    if (r < 0) {
        lk_err("LOCK: Failed to remove link file on timeout {%s}.", lockfile.c_str());
        return -3;
    }
    return r;
}

// held_add - record a lock just taken. The lock is ours from the moment the
// exclusive create (or the checked link) succeeded: a pause after it would
// hold every locked request up and make nobody's view of the file surer.
int held_add(const char* path, int fd)
{
    lock_entry e;
    e.path = path;
    e.live = true;
    e.fd = fd;
    lock_st.held.push_back(std::move(e));
    if (lock_st.take) {
        lock_st.take(lock_file_name(path));
        if (lock_st.nfs) lock_st.take(unique_file_name(path));
    }
    lk_log("LOCK: File locked {%s} (wait 1 m-second)", path);
    return 1;
}

// try_std - one attempt in the standard mode
int try_std(const char* path, const char* data, int old)
{
    std::string lockfile = lock_file_name(path), line = content_line(data);
    int fd;
    {
        dir_guard guard(lockfile);
        if (guard.fd < 0 && errno == ENOENT) return -1;
        int free = stale_check(lockfile, old, "");
        if (free <= 0) return free;
        fd = open(lockfile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // held by another (EEXIST), no directory (ENOENT), or the lock file
        // cannot be written at all (a read-only or full file system)
        if (fd < 0) return errno == ENOENT ? -1 : errno == EEXIST ? 0 : -4;
        write_all(fd, line);
    }
    return held_add(path, fd);
}

// nfs_verify - whether the fresh link really is ours (1), 0 not, -2 own file gone
int nfs_verify(const std::string& lockfile, const std::string& uniq)
{
    struct stat u, l;
    if (stat(uniq.c_str(), &u) < 0) {
        lk_err("LOCK: Failed to create uid file {%s}.", uniq.c_str());
        return -2;
    }
    if (u.st_nlink != 2) {
        lk_err("LOCK: Detected %d links, on {%s} {%s}.", (int)u.st_nlink, lockfile.c_str(), uniq.c_str());
        return 0;
    }
    if (stat(lockfile.c_str(), &l) < 0) {
        lk_log("LOCK: Failed to generate Link file {%s} {%s}.", lockfile.c_str(), uniq.c_str());
        return 0;
    }
    if (!same_file(u, l)) {
        lk_err("LOCK: Error linked to incorrect file {%s=%s}", lockfile.c_str(), uniq.c_str());
        return 0;
    }
    int pid = lock_owner_pid(lockfile);
    if (pid != (int)getpid()) {
        lk_err("LOCK: process %d has this locked not me.{%s=%s}", pid, lockfile.c_str(), uniq.c_str());
        return 0;
    }
    return 1;
}

// write_unique - the NFS mode's own file with the content line; 1, 0, -1
int write_unique(const std::string& uniq, const std::string& line)
{
    int fd = open(uniq.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        int err = errno;
        lk_err("LOCK: Failed to create Unique file {%s} {%s}", uniq.c_str(), std::strerror(err));
        errno = err;
        return -4;  // no attempt can work while the file system refuses it
    }
    write_all(fd, line);
    close(fd);
    return 1;
}

// try_nfs - one attempt in the NFS mode
int try_nfs(const char* path, const char* data, int old)
{
    std::string lockfile = lock_file_name(path), uniq = unique_file_name(path);
    if (old == -1) lock_remove_file(uniq.c_str());
    int w = write_unique(uniq, content_line(data));
    if (w <= 0) return w;
    int r = stale_check(lockfile, old, uniq);
    if (r == 1 && link(uniq.c_str(), lockfile.c_str()) < 0) {
        lk_err("LOCK: Error linking to lock file {%s=%s} {%s}", lockfile.c_str(), uniq.c_str(),
               std::strerror(errno));
        r = 0;
    }
    if (r == 1) {
        r = nfs_verify(lockfile, uniq);
        if (r == 1) return held_add(path, -1);
    }
    unlink(uniq.c_str());
    return r;
}

}  // namespace

// lock_file_name - "P_lock" of a locked path
std::string lock_file_name(const char* path)
{
    return std::string(path, strnlen(path, LOCK_PATH_MAX)) + "_lock";
}

// unique_file_name - the NFS mode's file of this process for a path
std::string unique_file_name(const char* path)
{
    return std::string(path, strnlen(path, LOCK_UNIQUE_PATH_MAX)) + "_" + lock_st.unique_id;
}

// lock_owner_pid - the process id after "PID=" in the first line of a lock
// file, read whole however long it is; 0 when the file cannot be read
int lock_owner_pid(const std::string& lockfile)
{
    file_owner f = file_open(lockfile, "rbe");
    std::string line;
    if (!f || !read_line(f.get(), line) || line.size() <= 4) return 0;
    return std::atoi(line.c_str() + 4);
}

// lock_init - set up the library for this process
int lock_init(const char* lock_id, int nfs, int release_delay, lock_report_fn err, lock_report_fn log)
{
    char id[128];
    if (lock_id) std::snprintf(id, sizeof id, "%d_%.*s", (int)getpid(), (int)LOCK_ID_MAX, lock_id);
    else std::snprintf(id, sizeof id, "%d", (int)getpid());
    std::string u(id, strnlen(id, LOCK_UNIQUE_MAX));
    u = u.substr(0, u.find(':'));
    for (char& c : u)
        if (c == '.') c = '_';
    lock_st.unique_id = u;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) == 0) lock_st.host.assign(host, strnlen(host, sizeof host - 1));
    for (char& c : lock_st.host)
        if ((unsigned char)c < ' ') c = '_';
    lock_st.nfs = nfs != 0;
    lock_st.delay = release_delay;
    lock_st.err = err;
    lock_st.log = log;
    lock_st.initialised = true;
    if (lock_st.nfs) lk_log(release_delay ? "LOCK: Setup (NFS Server) (Forced)" : "LOCK: Setup (NFS Server)");
    else lk_log(release_delay ? "LOCK: Setup (STD Server) (Forced*)" : "LOCK: Setup (STD Server)");
    return 1;
}

// lock_files_hook - who is told the files of the locks this process holds;
// kept across lock_init, which a purge calls again per user
void lock_files_hook(lock_file_fn take, lock_file_fn drop)
{
    lock_st.take = take;
    lock_st.drop = drop;
}

// lock_find - 1-based place of a held path, 0 when not held
int lock_find(const char* path)
{
    if (!lock_st.initialised || !path) return 0;
    for (size_t i = 0; i < lock_st.held.size(); i++)
        if (lock_st.held[i].live && lock_st.held[i].path == path) {
            lk_log("LOCK: I have a lock for this File {%s}", path);
            return (int)i + 1;
        }
    lk_log("LOCK: I do not have this File locked {%s}", path);
    return 0;
}

// lock_try - one attempt at the lock of a path
int lock_try(const char* path, const char* data, int old)
{
    if (!lock_st.initialised || !path) return 0;
    signals_held quiet;
    return lock_st.nfs ? try_nfs(path, data, old) : try_std(path, data, old);
}

// lock_get - take the lock of a path, trying for up to `wait` seconds
int lock_get(const char* path, const char* data, int wait, int old, int force, int* got)
{
    if (!lock_st.initialised || !path) return 0;
    if (int at = lock_find(path)) return lock_st.held[at - 1].release < 1 ? 3 : 4;
    lk_log("Retry %d times", wait * 10);
    int attempts = wait > 0 ? wait * 10 + 1 : 1;
    for (int i = 0; i < attempts; i++) {
        int r = lock_try(path, data, old);
        if (r == 1) {
            lk_log("LOCK: Got lock on {%s}", path);
            return 1;
        }
        if (r == -2 || r == -3) return r;
        if (r == -4) {
            int err = errno;
            lk_err("LOCK: Cannot write the lock file {%s} {%s}", path, std::strerror(err));
            if (got) *got = 0;
            errno = err;
            return -4;
        }
        if (r == -1) {
            lk_err("LOCK: Directory does not exists. (New User?) {%s}", path);
            return -1;
        }
        if (force) {
            lk_log("LOCK: Force lock on {%s}", path);
            if (got) *got = 0;
            return 2;
        }
        // after the last attempt a pause would only delay the answer
        if (i + 1 < attempts) lib_pause_ms(LOCK_RETRY_MS);
    }
    if (got) *got = 0;
    lk_log("LOCK: Failed in getting lock on {%s}", path);
    return 0;
}

// lock_remove_file - remove a file, retrying a failure up to three times
int lock_remove_file(const char* name)
{
    int r = unlink(name);
    for (int i = 0; r != 0 && errno != ENOENT && i < LOCK_REMOVE_RETRIES; i++) {
        lk_log("LOCK: Failed removing file {%s}", name);
        lib_pause_ms(1000);
        r = unlink(name);
    }
    return r != 0 && errno == ENOENT ? 0 : r;
}

// lock_drop - remove the files of a held lock and empty its entry
int lock_drop(lock_entry& e)
{
    if (!e.live) return 0;
    signals_held quiet;
    lk_log("LOCK: Removal of Lock {%s}", e.path.c_str());
    std::string lockfile = lock_file_name(e.path.c_str());
    if (lock_st.drop) {
        lock_st.drop(lockfile);
        lock_st.drop(unique_file_name(e.path.c_str()));
    }
    // A lock held past the stale age may have been taken over: the lock
    // file is removed only while it still is this process's own file.
    struct stat own, now;
    bool mine;
    if (lock_st.nfs) {
        std::string uniq = unique_file_name(e.path.c_str());
        mine = stat(uniq.c_str(), &own) == 0;
        if (lock_remove_file(uniq.c_str()) != 0)
            lk_err("LOCK: Error removing unique file '%s', %s", uniq.c_str(), std::strerror(errno));
    } else {
        mine = e.fd >= 0 && fstat(e.fd, &own) == 0;
    }
    e.live = false;
    e.path.clear();
    int r = 0;
    {
        std::optional<dir_guard> guard;
        if (!lock_st.nfs) guard.emplace(lockfile);
        mine = mine && lstat(lockfile.c_str(), &now) == 0 && same_file(own, now);
        if (e.fd >= 0) close(e.fd);
        if (!mine) lk_log("LOCK: Lock file {%s} is no longer ours, left in place", lockfile.c_str());
        else r = lock_st.nfs ? unlink(lockfile.c_str()) : lock_remove_file(lockfile.c_str());
    }
    e.fd = -1;
    if (r != 0) {
        lk_err("LOCK: Error removing link '%s', %s", lockfile.c_str(), std::strerror(errno));
        return 0;
    }
    return 1;
}

// lock_expire - drop every released lock whose time has come
int lock_expire()
{
    if (!lock_st.initialised) return 0;
    time_t now = time(nullptr);
    auto& held = lock_st.held;
    for (size_t i = 0; i < held.size();) {
        lock_entry& e = held[i];
        if (e.release >= 0 && e.release <= now) {
            lk_log("LOCK: (%d){%s} Lock expired after %d secs", (int)i, e.path.c_str(), (int)(now - e.release));
            lock_drop(e);
            held.erase(held.begin() + (long)i);
            continue;
        }
        lk_log("LOCK: (%d){%s} Lock not expired yet (%d secs)", (int)i, e.path.c_str(), (int)(now - e.release));
        i++;
    }
    lk_log("LOCK: Finish Idle");
    return 1;
}

// lock_release - schedule the release of a held lock
int lock_release(const char* path)
{
    int at = lock_find(path);
    if (!at) {
        if (lock_st.initialised && path) lk_log("LOCK: lock for {%s} does not exist.", path);
        return 0;
    }
    lock_entry& e = lock_st.held[at - 1];
    e.release = time(nullptr) + lock_st.delay;
    lk_log("LOCK: Lock for (%d) {%s} expires in %d secs {%d}", at - 1, path, lock_st.delay, (int)e.release);
    lock_expire();
    return 1;
}

// lock_end - end of the run: every lock is removed before this returns
int lock_end()
{
    if (!lock_st.initialised) return 0;
    if (lock_st.delay <= 0) {
        lk_log("Clearing locking");
        for (lock_entry& e : lock_st.held) lock_drop(e);
        lock_st.held.clear();
        return 1;
    }
    lk_log("Clearing locking (Force Wait)");
    // A lock never released would never expire: release it now.
    time_t now = time(nullptr);
    for (lock_entry& e : lock_st.held)
        if (e.release < 0) e.release = now + lock_st.delay;
    lock_expire();
    for (int waited = 0; !lock_st.held.empty() && waited <= lock_st.delay + 1; waited++) {
        lib_pause_ms(1000);
        lock_expire();
    }
    for (lock_entry& e : lock_st.held) lock_drop(e);  // the clock went back
    lock_st.held.clear();
    return 1;
}

// lock_suffix - what the process adds to a path for its own lock file
const char* lock_suffix()
{
    if (!lock_st.initialised) return nullptr;
    return lock_st.nfs ? lock_st.unique_id.c_str() : "_lock";
}

// lock_reset - forget every lock of this process without touching files
void lock_reset()
{
    for (lock_entry& e : lock_st.held)
        if (e.fd >= 0) close(e.fd);
    lock_st = lock_state{};
}

// lock.h - LOCK, lock files that serialise fendra processes working on a path
//
// A process owns path P while the lock file "P_lock" exists and is its own.
// Standard mode takes it with an exclusive create; NFS mode writes a file of
// its own ("P_<unique id>") and hard-links the lock file to it, then checks
// the link count, the inode and the owner's process id. A lock file older
// than the stale age, or one whose holder (its second line names the host)
// is a process of this host that no longer exists, is taken over: one
// process at a time holds the break file "P_lock_break", checks that the
// lock file still is the very file found stale, and only then deletes it, so a fresh lock is never touched
// and two processes never both hold one lock. A lock is dropped by removing
// its lock file only while that file is still the process's own.
//
//   lock_init(id, nfs, delay, err, log)   once per process (again per user
//                                         of a purge); delay keeps released
//                                         locks that many seconds
//   lock_get(path, data, wait, old, force, &got)
//        1 taken, 2 forced (nothing taken), 3 held already, 4 held and its
//        release scheduled, 0 not had, -1 no such directory, -2 own file
//        not examinable (NFS), -3 stale lock not removable, -4 the lock
//        file cannot be written (a read-only or full file system; errno
//        tells which), answered at once
//   lock_release(path)     schedule the release (at once without a delay)
//   lock_expire()          drop every lock whose release time has come
//   lock_end()             end of run: every lock is gone when it returns
//   lock_owner_pid(lockfile)  the process id in the lock file's first line,
//                          read whole whatever its length (0 unreadable)
//   lock_files_hook(take, drop)  told each file of a lock this process
//                          holds, as it is taken and as it is removed (the
//                          signal handler must remove them and nothing else)
//
// Callbacks are printf-style and called with the library's own formats.
#pragma once

#include <ctime>
#include <string>
#include <vector>

using lock_report_fn = int (*)(const char* fmt, ...);

// Longest lock id kept in the unique id, and the unique id itself.
constexpr size_t LOCK_ID_MAX = 30;
constexpr size_t LOCK_UNIQUE_MAX = 40;
// Longest part of the path kept in the lock file name and the unique name.
constexpr int LOCK_PATH_MAX = 502;
constexpr int LOCK_UNIQUE_PATH_MAX = 300;
// Longest caller's data text written into the lock file.
constexpr int LOCK_DATA_MAX = 200;
// The lock file's second line names the holder's host.
constexpr const char* LOCK_HOST_TAG = "HOST=";
// Pause between two attempts of lock_get.
constexpr int LOCK_RETRY_MS = 100;

using lock_file_fn = void (*)(const std::string& file);

struct lock_entry {
    std::string path;
    bool live = false;   // false once dropped
    int fd = -1;         // standard mode: the open lock file
    time_t release = -1; // -1 while held; when it may be removed once released
};

struct lock_state {
    bool initialised = false;
    std::string unique_id;
    std::string host;    // this machine's name, as lock files record it
    bool nfs = false;
    int delay = 0;
    lock_report_fn err = nullptr;
    lock_report_fn log = nullptr;
    lock_file_fn take = nullptr;
    lock_file_fn drop = nullptr;
    std::vector<lock_entry> held;
    unsigned aside_seq = 0;
};
extern lock_state lock_st;

int lock_init(const char* lock_id, int nfs, int release_delay, lock_report_fn err, lock_report_fn log);
void lock_files_hook(lock_file_fn take, lock_file_fn drop);
int lock_get(const char* path, const char* data, int wait, int old, int force, int* got);
int lock_find(const char* path);
int lock_release(const char* path);
int lock_expire();
int lock_end();
int lock_try(const char* path, const char* data, int old);
int lock_drop(lock_entry& e);
int lock_remove_file(const char* name);
int lock_owner_pid(const std::string& lockfile);
const char* lock_suffix();
// The names of a path's lock file and of this process's own file (NFS mode),
// for code that must remove them without the library (a signal handler
// computes them in advance).
std::string lock_file_name(const char* path);
std::string unique_file_name(const char* path);
// Forgets the process's locks without touching files (a forked test child).
void lock_reset();

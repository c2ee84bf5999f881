// probe.cpp - the version probe: ask the distribution's CGI program
//
// The program is started directly (no shell), only when nobody but its
// owner may change it (and as that owner when it is not root's), with
// standard input from /dev/null and its standard output in a new "ver.txt" of the working
// directory; the version is the text after the "v" of the first line
// "Version: NAME vNUMBER".
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "setup/wizard.h"
#include "setup/wfile.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

constexpr const char* VER_FILE = "ver.txt";

// probe_user - who may run a program: 0 for root when root owns it, its
// owner's ids when another user owns it (the probe then runs as that
// user); false when another user than its owner may change it, or it is no
// plain file
bool probe_user(int fd, uid_t& uid, gid_t& gid)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 022)) return false;
    uid = st.st_uid;
    gid = st.st_gid;
    if (uid == 0 || uid == geteuid()) return true;
    const passwd* pw = getpwuid(uid);
    if (pw) gid = pw->pw_gid;
    return true;
}

// as_user - the child drops root for the program's owner; false when it
// cannot
bool as_user(uid_t uid, gid_t gid)
{
    if (uid == geteuid()) return true;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// run_version - run "./NAME.cgi -version" into ver.txt: its descriptor,
// or -1 when the program did not run
int run_version(const std::string& program)
{
    // Root never runs a file another user could have changed: the file is
    // opened once, checked on the descriptor, and that very file is run.
    int prog = open(program.c_str(), O_RDONLY | O_NOFOLLOW);
    uid_t uid = 0;
    gid_t gid = 0;
    if (prog < 0) {
        wlog_error("Cannot obtain version information: %s", strerror(errno));
        return -1;
    }
    if (!probe_user(prog, uid, gid)) {
        close(prog);
        wlog_error("Cannot obtain version information: %s",
                   "the program is not a file, or others may change it");
        return -1;
    }
    // A stale ver.txt (or a link in its place) is removed, then the file
    // is created afresh so the program writes nowhere else.
    unlink(VER_FILE);
    int out = open(VER_FILE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || (uid != 0 && fchown(out, uid, gid) != 0)) {
        wlog_error("Cannot obtain version information: %s", strerror(errno));
        if (out >= 0) close(out);
        close(prog);
        return -1;
    }
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out);
        close(prog);
        wlog_error("Cannot obtain version information: %s", strerror(errno));
        return -1;
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out, 1);
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-version"),
                              nullptr};
        int e = EPERM;
        if (as_user(uid, gid)) {
            fexecve(prog, argv, environ);
            e = errno;
        }
        (void)!write(err_pipe[1], &e, sizeof e);
        _exit(127);
    }
    close(prog);
    close(err_pipe[1]);
    int e = 0;
    bool failed = pid < 0;
    if (pid < 0) e = errno;
    else if (read(err_pipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) failed = true;
    close(err_pipe[0]);
    if (pid > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failed) {
        wlog_error("Cannot obtain version information: %s", strerror(e));
        close(out);
        unlink(VER_FILE);
        return -1;
    }
    return out;
}

// version_in - the version of the first usable "Version:" line, or ""
std::string version_in(FILE* f)
{
    std::string line;
    while (wfile_read_line(f, line)) {
        if (line.compare(0, 8, "Version:") != 0) continue;
        size_t v = line.find('v', 8);
        if (v == std::string::npos) continue;
        std::string version = line.substr(v + 1);
        return text_cut_eol(version);
    }
    return "";
}

}  // namespace

// get_cgi_version - store the version the distribution's program reports
int get_cgi_version(ini_context* pk, int row)
{
    const char* name = ini_value_idx(pk, row);
    if (!name || !*name || strchr(name, '/')) {
        wlog_error("Cannot obtain version information: %s", "no usable program name");
        return 0;
    }
    std::string program = std::string("./") + name + ".cgi";
    wlog_debug("Getting version from [%s %s]", program.c_str(), "-version");
    int out = run_version(program);
    if (out < 0) return 0;
    FILE* f = lseek(out, 0, SEEK_SET) == 0 ? fdopen(out, "rb") : nullptr;
    if (!f) {
        close(out);
        unlink(VER_FILE);
        return 0;
    }
    std::string version = version_in(f);
    fclose(f);
    unlink(VER_FILE);
    if (version.empty()) {
        wlog_error("cannot find version");
        return 0;
    }
    ini_add(pk, "version", version.c_str());
    return 1;
}

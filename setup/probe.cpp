// probe.cpp - the version probe: ask the distribution's CGI program
//
// The program is started directly (no shell), with standard input from
// /dev/null and its standard output in a new "ver.txt" of the working
// directory; the version is the text after the "v" of the first line
// "Version: NAME vNUMBER".
#include <fcntl.h>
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

// run_version - run "./NAME.cgi -version" into ver.txt; 1 when it ran
int run_version(const std::string& program)
{
    // A stale ver.txt (or a link in its place) is removed, then the file
    // is created afresh so the program writes nowhere else.
    unlink(VER_FILE);
    int out = open(VER_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        wlog_error("Cannot obtain version information: %s", strerror(errno));
        return 0;
    }
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out);
        wlog_error("Cannot obtain version information: %s", strerror(errno));
        return 0;
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out, 1);
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-version"),
                              nullptr};
        execv(program.c_str(), argv);
        int e = errno;
        (void)!write(err_pipe[1], &e, sizeof e);
        _exit(127);
    }
    close(out);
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
        unlink(VER_FILE);
        return 0;
    }
    return 1;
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
    if (!run_version(program)) return 0;
    FILE* f = fopen(VER_FILE, "rbe");
    if (!f) return 0;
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

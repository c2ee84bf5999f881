// spawn.cpp - the spawn library: a child process on two pipes
//
// See spawn.h. Waits use poll on the output pipe, so a line is returned as
// soon as its "\n" has arrived.
#include "framework/lib/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/lib/io.h"
#include "framework/lib/pause.h"

sp_state sp_st;

namespace {

// Bytes asked for by one read of the output pipe.
constexpr size_t SP_READ_CHUNK = 64 * 1024;
// How long sp_close lets a child end by itself before SIGTERM.
constexpr int SP_END_WAIT_MS = 1000;

// default_print - the report writer before sp_init: the text on standard output
int default_print(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[SP_MSG_MAX + 2];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(buf);
    std::fputs(buf, stdout);
    if (n == 0 || buf[n - 1] != '\n') std::fputc('\n', stdout);
    return 1;
}

enum report_kind { R_ERR, R_INFO, R_DEBUG };

// report - format a report into the handle's (or the shared) message buffer
// and hand it to the callback of its kind
__attribute__((format(printf, 3, 4))) void report(report_kind kind, sp* h, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[4096];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string& msg = h ? h->msg : sp_st.msg;
    msg.assign(buf, std::min(std::strlen(buf), SP_MSG_MAX));
    bool cut = n < 0 || (size_t)n > SP_MSG_MAX;
    if (!cut && (msg.empty() || (msg.back() != '\n' && msg.back() != '\r'))) msg += '\n';
    sp_report_fn cb = kind == R_ERR ? sp_st.err : kind == R_INFO ? sp_st.info : sp_st.debug;
    (cb ? cb : default_print)("%s", msg.c_str());
}

// valid - a live handle of this library
bool valid(const sp* h) { return h && h->magic == SP_MAGIC; }

// ms_since - milliseconds since a monotonic start
long ms_since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// child_exec - in the child: the pipes as standard input and output,
// /dev/null as standard error, nothing else open, then the program
[[noreturn]] void child_exec(int in_r, int out_w, int status_w, char* const* argv, char* const* envp)
{
    in_r = fcntl(in_r, F_DUPFD, 3);  // out of the way of 0, 1 and 2
    out_w = fcntl(out_w, F_DUPFD, 3);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(in_r, 0);
    dup2(out_w, 1);
    if (null_fd >= 0) dup2(null_fd, 2);
    else close(2);
    status_w = fcntl(status_w, F_DUPFD_CLOEXEC, 3);
    close_range(3, (unsigned)status_w - 1, 0);
    close_range((unsigned)status_w + 1, ~0U, 0);
    for (int s : {SIGPIPE, SIGVTALRM, SIGPROF, SIGTERM}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    int e = errno;
    if (write(status_w, &e, sizeof e) < 0) {}
    char line[1200];
    int n = std::snprintf(line, sizeof line, "-ERR Spawn error on exec %.1000s %s\n", argv[0], std::strerror(e));
    if (n > 0 && write(1, line, (size_t)std::min(n, (int)sizeof line - 1)) < 0) {}
    _exit(0);
}

// child_env - the child's environment: PATH and TIMEZONE of this process
std::vector<std::string> child_env()
{
    std::vector<std::string> env;
    for (const char* name : {"PATH", "TIMEZONE"}) {
        const char* v = std::getenv(name);
        env.push_back(std::string(name) + "=" + (v ? v : ""));
    }
    return env;
}

// close_pair - close both ends of a pipe
void close_pair(int p[2])
{
    for (int i = 0; i < 2; i++)
        if (p[i] >= 0) close(p[i]);
}

}  // namespace

// sp_init - set the report callbacks; SIGPIPE becomes an error, not an end
int sp_init(sp_report_fn err, sp_report_fn info, sp_report_fn debug)
{
    sp_st.err = err;
    sp_st.info = info;
    sp_st.debug = debug;
    report(R_INFO, nullptr, "lib_spawn initialized Version %s", SP_VERSION);
    signal(SIGPIPE, SIG_IGN);
    return 1;
}

// sp_split - the words of a command line, split at every blank, tab, CR and LF
std::vector<std::string> sp_split(const char* cmd, bool* too_many)
{
    std::vector<std::string> words;
    if (too_many) *too_many = false;
    std::string_view rest = cmd ? cmd : "";
    for (;;) {
        size_t sep = rest.find_first_of(" \t\r\n");
        words.emplace_back(rest.substr(0, sep));
        if (sep == std::string_view::npos) break;
        if ((int)words.size() == SP_WORDS_MAX) {
            if (too_many) *too_many = true;
            break;
        }
        rest.remove_prefix(sep + 1);
    }
    return words;
}

// sp_do - start a command line
sp* sp_do(const char* cmd)
{
    bool too_many = false;
    std::vector<std::string> words = sp_split(cmd, &too_many);
    if (too_many) report(R_INFO, nullptr, "E40: Too many tokens in this cmd");
    return sp_do_argv(words);
}

// sp_do_argv - start a program with a ready argument list
sp* sp_do_argv(const std::vector<std::string>& words)
{
    if (words.empty()) return nullptr;
    sp* h = new (std::nothrow) sp;
    if (!h) {
        report(R_ERR, nullptr, "Cant allocate memory for sp structure");
        return nullptr;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1}, status[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0 || pipe2(status, O_CLOEXEC) < 0) {
        report(R_ERR, nullptr, "sp_do: Cant create pipe: %s", std::strerror(errno));
        close_pair(in), close_pair(out), close_pair(status);
        delete h;
        return nullptr;
    }
    h->env = child_env();
    std::vector<char*> argv, envp;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : h->env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) child_exec(in[0], out[1], status[1], argv.data(), envp.data());
    int fork_errno = errno;
    close(in[0]), close(out[1]), close(status[1]);
    if (pid < 0) {
        report(R_ERR, nullptr, "sp_do: Cant fork: %s", std::strerror(fork_errno));
        close(in[1]), close(out[0]), close(status[0]);
        delete h;
        return nullptr;
    }
    int e = 0;  // the exec's error, when it failed
    ssize_t n;
    do n = read(status[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n == (ssize_t)sizeof e) report(R_ERR, h, "sp_do: Error on exec %s %s", words[0].c_str(), std::strerror(e));
    h->in_fd = in[1];
    h->out_fd = out[0];
    h->pid = pid;
    return h;
}

// take_line - the next complete line of the buffer, or a piece of an over-long one
int take_line(sp* h, std::string& line)
{
    size_t lf = h->linebuf.find('\n');
    size_t len = lf != std::string::npos ? lf + 1
               : h->linebuf.size() >= SP_LINE_MAX ? SP_LINE_MAX
               : h->eof && !h->linebuf.empty() ? h->linebuf.size() : 0;
    if (!len) return 0;
    if (lf == std::string::npos && !h->eof)
        report(R_ERR, h, "sp_gets: line too long returning %d of %d chars", (int)len, (int)h->linebuf.size());
    line.assign(h->linebuf, 0, len);
    h->linebuf.erase(0, len);
    return (int)len;
}

// sp_gets - one line of the child's output, waiting at most timeout seconds
int sp_gets(sp* h, std::string& line, int timeout)
{
    line.clear();
    if (!valid(h)) {
        report(R_INFO, nullptr, "sp_gets: Invalid sp pointer");
        return -1;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    char buf[SP_READ_CHUNK + 1];
    for (;;) {
        if (int n = take_line(h, line)) return n;
        if (h->eof) {
            if (timeout >= 0) return -2;
            report(R_ERR, h, "sp_gets: Error on read sp_read returned %d of %d", 0, (int)sizeof buf - 1);
            return -1;
        }
        if (timeout >= 0) {
            long left = (long)timeout * 1000 - ms_since(start);
            pollfd p = {h->out_fd, POLLIN, 0};
            int r = poll(&p, 1, (int)std::max(left, 0L));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -2;
        }
        int n = sp_read(h, buf, sizeof buf - 1);
        if (n < 0) {
            report(R_ERR, h, "sp_gets: Error on read sp_read returned %d of %d", n, (int)sizeof buf - 1);
            return -1;
        }
        if (n == 0) h->eof = true;
        h->linebuf.append(buf, (size_t)n);
    }
}

// sp_read - one read of the child's output; buf must hold size + 1 bytes
int sp_read(sp* h, char* buf, size_t size)
{
    if (!valid(h)) {
        sp_st.msg = "sp_read: Invalid sp pointer\n";
        return -1;
    }
    ssize_t n;
    do n = read(h->out_fd, buf, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        report(R_INFO, h, "Read failed %d:%s", errno, std::strerror(errno));
        return -1;
    }
    buf[n] = 0;
    report(R_DEBUG, h, "Got %d %.*s", (int)n, (int)std::min<ssize_t>(n, 200), buf);
    return (int)n;
}

// sp_write - feed bytes to the child's input, all of them
int sp_write(sp* h, const char* bytes, size_t count)
{
    if (!valid(h)) {
        sp_st.msg = "sp_write: Invalid sp pointer\n";
        return -1;
    }
    report(R_DEBUG, h, "Writing data %d bytes", (int)count);
    if (count < 50) report(R_DEBUG, h, "-> %.*s", (int)count, bytes);
    if (!write_all(h->in_fd, std::string_view(bytes, count))) {
        report(R_ERR, h, "Write failed %d:%s", errno, std::strerror(errno));
        return -1;
    }
    report(R_DEBUG, h, "Writing data done %d", (int)count);
    return (int)count;
}

// sp_printf - format a text and feed it to the child
int sp_printf(sp* h, const char* fmt, ...)
{
    if (!valid(h)) {
        report(R_INFO, nullptr, "sp_printf: Invalid sp pointer");
        return -1;
    }
    char buf[SP_PRINTF_MAX];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof buf) {
        report(R_ERR, h, "Fatal error print overuns buffer %d>%d", n, (int)SP_PRINTF_MAX);
        return -1;
    }
    return sp_write(h, buf, (size_t)n);
}

// sp_flush - drop every output line that is ready
int sp_flush(sp* h)
{
    if (!valid(h)) {
        report(R_INFO, nullptr, "sp_flush: Invalid sp pointer");
        return -1;
    }
    int dropped = 0;
    std::string line;
    for (int n; (n = sp_gets(h, line, 0)) > 0; dropped += n) report(R_DEBUG, h, "Flushing %d chars", n);
    h->linebuf.clear();
    return dropped;
}

// sp_errmsg - the last report of a handle (or of the library, for null)
const char* sp_errmsg(sp* h) { return valid(h) ? h->msg.c_str() : sp_st.msg.c_str(); }

// reaped - whether the child has ended, waiting up to ms for it
bool reaped(sp* h, long ms)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(h->pid, &status, WNOHANG);
        if (r == h->pid || (r < 0 && errno == ECHILD)) {
            report(R_DEBUG, h, "waitpid returned %d status=%d errno=%d", (int)r, status, r < 0 ? errno : 0);
            return true;
        }
        if (ms_since(start) >= ms) return false;
        lib_pause_ms(20);
    }
}

// sp_close - end the child, close the pipes and free the handle
int sp_close(sp** hp)
{
    sp* h = hp ? *hp : nullptr;
    if (!valid(h)) {
        report(R_INFO, nullptr, "sp_gets: Invalid sp pointer");
        return 0;
    }
    int result = 1;
    if (close(h->in_fd) < 0) result = 0;  // a child reading its input ends now
    if (!reaped(h, SP_END_WAIT_MS)) {
        report(R_INFO, h, "killing process %d", (int)h->pid);
        kill(h->pid, SIGTERM);
        if (!reaped(h, (long)sp_st.term_wait_s * 1000)) {
            kill(h->pid, SIGKILL);  // it ignores SIGTERM
            waitpid(h->pid, nullptr, 0);
            result = 0;
        }
    }
    if (close(h->out_fd) < 0) result = 0;
    h->magic = 0;
    delete h;
    *hp = nullptr;
    return result;
}

// sp_reset - the state of a new process
void sp_reset() { sp_st = sp_state{}; }

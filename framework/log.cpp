// log.cpp - the program log and its start-up buffer
//
// Every line goes to the log path of the request ("tesk.log" until the
// settings name another) by one append on a file opened and closed for that
// line. Lines written before the settings are known (both readings of the
// settings file included) wait in a memory buffer; they go out when the
// settings turn debug logging on, else ahead of the next line that reaches
// the file. Ordinary lines
// are kept only with debug logging on; immediate errors always.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/lib/io.h"
#include "framework/output.h"
#include "framework/output_internal.h"
#include "framework/request.h"

namespace {

struct log_record {
    bool debug = false;
    bool startup_active = true;
    std::string startup;  // lines kept back until the first file write
    std::string host;     // host_details, kept for the run
};
log_record log_state;

// log_append - one write of the whole chunk on the log file
void log_append(const std::string& chunk)
{
    const std::string& path = request_state.log_path;
    if (!file_append(path, chunk, 0600)) std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

// log_line_prefix - "Mon dd hh:mm:ss pid: " of a line written now
std::string log_line_prefix()
{
    time_t now = std::time(nullptr);
    char tbuf[32];
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    std::strftime(tbuf, sizeof tbuf, "%b %e %H:%M:%S", &tm_now);
    int pid = request_state.pid ? request_state.pid : (int)::getpid();
    return std::string(tbuf) + " " + std::to_string(pid) + ": ";
}

// log_would_write - a line of that level is not dropped at once
bool log_would_write(int level)
{
    return level == 0 || log_state.debug || log_state.startup_active;
}

// emsg_log - the log half of emsg_do
int emsg_log(int level, std::string_view text)
{
    if (!log_would_write(level)) return 1;
    std::string line = log_line_prefix();
    line += text;
    if (line.back() != '\n') line += '\n';
    if (log_state.startup_active && log_state.startup.size() < LOG_STARTUP_FILL) {
        size_t room = LOG_STARTUP_SIZE - log_state.startup.size();
        log_state.startup += line.substr(0, room);
        return 1;
    }
    std::string chunk;
    chunk.swap(log_state.startup);
    chunk += line;
    log_append(chunk);
    return 1;
}

// debug_set - debug logging on or off (the settings' `debug`)
void debug_set(bool on) { log_state.debug = on; }

// debug_on - whether ordinary lines are logged
bool debug_on() { return log_state.debug; }

// log_startup_end - the settings are known: from now on lines go to the
// file. With debug logging on the kept lines go out at once; otherwise
// they wait for the next line that reaches the file (an error), as before.
void log_startup_end()
{
    if (!log_state.startup_active) return;
    log_state.startup_active = false;
    if (!log_state.debug || log_state.startup.empty()) return;
    std::string chunk;
    chunk.swap(log_state.startup);
    log_append(chunk);
}

// host_details - this machine's name and address, for the diagnostic pages
const std::string& host_details()
{
    std::string& h = log_state.host;
    if (!h.empty() && h != "NONAME") return h;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        emsg("host_details: gethostname failed returning NONAME\n");
        h = "NONAME";
        return h;
    }
    h = name;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    if (::getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
        const addrinfo* last = res;
        for (const addrinfo* a = res; a; a = a->ai_next) last = a;
        auto* sin = reinterpret_cast<const sockaddr_in*>(last->ai_addr);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&sin->sin_addr);
        h += text_format(":%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        ::freeaddrinfo(res);
    }
    return h;
}

// log_reset - the log state of a new process
void log_reset() { log_state = log_record{}; }

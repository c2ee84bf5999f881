// cgi_run.cpp - run the built fendra as a web server would
#include "tests/support/cgi_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/wml_check.h"

namespace fs = std::filesystem;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

cgi_area::cgi_area()
{
    char tmpl[] = "/tmp/fendra-test-XXXXXX";
    dir = mkdtemp(tmpl);
    work = dir + "/work";
    tpl = dir + "/templates";
    fs::create_directories(work);
    fs::create_directories(tpl);
    std::error_code ec;
    fs::copy(std::string(FENDRA_SOURCE_DIR) + "/templates/marble", tpl + "/marble",
             fs::copy_options::recursive, ec);
    fs::copy(std::string(FENDRA_SOURCE_DIR) + "/templates/wml", tpl + "/wml",
             fs::copy_options::recursive, ec);
    // The shared word list of the spell checker lies beside each set's
    // templates, as an installation puts it.
    fs::create_symlink(FENDRA_WORDS_DAT, tpl + "/marble/words.dat", ec);
    fs::create_symlink(FENDRA_WORDS_DAT, tpl + "/wml/words.dat", ec);
    // The program is linked into the area so that its own directory holds
    // the settings file, as in an installation.
    fs::create_symlink(FENDRA_BIN, dir + "/fendra", ec);
    ini();
}

cgi_area::~cgi_area()
{
    if (!std::getenv("FENDRA_KEEP_AREA")) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

void cgi_area::ini(const std::string& extra)
{
    write_file(dir + "/fendra.ini", "templates " + tpl + "/marble\nworkarea " + work +
                                        "\ndebug true\nlog_file " + dir + "/fendra.log\n" +
                                        extra);
}

namespace {

// request_env - the environment a web server gives the program
env_map request_env(env_map env, const std::string& body)
{
    env.try_emplace("SCRIPT_NAME", "/cgi-bin/fendra");
    env.try_emplace("SERVER_NAME", "localhost");
    env.try_emplace("REMOTE_ADDR", "127.0.0.1");
    env.try_emplace("SERVER_PORT", "80");
    env.try_emplace("REQUEST_METHOD", "GET");
    env.try_emplace("PATH", "/usr/bin:/bin");
    if (!body.empty()) env.try_emplace("CONTENT_LENGTH", std::to_string(body.size()));
    return env;
}

// program_exec - in the child: the program of the area with that
// environment, its descriptors already in place
[[noreturn]] void program_exec(const cgi_area& area, const env_map& env, const std::vector<std::string>& args)
{
    if (chdir(area.dir.c_str()) != 0) _exit(127);
    std::vector<std::string> store;
    for (auto& [k, v] : env) store.push_back(k + "=" + v);
    // Sanitizer settings pass through so a sanitized build reports. A clock
    // library preloaded by the test comes before the sanitizer's runtime,
    // which a sanitized build otherwise refuses to start with.
    bool preload = env.count("LD_PRELOAD") != 0;
    for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD", "FAKETIME", "FAKETIME_NO_CACHE", "TZ"}) {
        if (env.count(k)) continue;
        const char* v = std::getenv(k);
        if (preload && std::string(k) == "ASAN_OPTIONS")
            store.push_back(std::string("ASAN_OPTIONS=") + (v && *v ? v : "detect_leaks=0") +
                            ":verify_asan_link_order=0");
        else if (v)
            store.push_back(std::string(k) + "=" + v);
    }
    std::vector<char*> envp, argv;
    for (auto& s : store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = area.dir + "/fendra";
    argv.push_back(prog.data());
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    execve(prog.c_str(), argv.data(), envp.data());
    _exit(127);
}

// result_split - the exit status and the output cut into header and body
cgi_result result_split(int st, std::string out)
{
    cgi_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = std::move(out);
    size_t cut = r.out.find("\n\n");
    size_t len = 2;
    if (size_t crlf = r.out.find("\r\n\r\n"); crlf != std::string::npos && crlf < cut) {
        cut = crlf;
        len = 4;
    }
    if (cut != std::string::npos) {
        r.header = r.out.substr(0, cut);
        r.body = r.out.substr(cut + len);
    } else {
        r.body = r.out;
    }
    return r;
}

// answer_check - what every answer of every test's runs must be: an error
// page never shows where the server keeps its files, and a WML deck is
// well-formed XML
void answer_check(const cgi_area& area, const cgi_result& r)
{
    if (r.header.find("text/vnd.wap.wml") != std::string::npos && !r.body.empty()) {
        EXPECT_TRUE(wml_well_formed(area, r.body)) << "a deck a phone cannot parse:\n" << r.body;
    }
    // the administrator's own pages name the server's files by design: the
    // configuration display, the self-test and the missing settings file
    for (const char* own : {" Config Settings", " Test Results", "E21: Unable to find ini file"})
        if (r.body.find(own) != std::string::npos) return;
    bool error_page = r.body.find("role=\"alert\"") != std::string::npos ||
                      r.body.find("<card id=\"error\"") != std::string::npos ||
                      r.body.find(" Error: ") != std::string::npos;
    if (error_page && r.out.find(area.dir) != std::string::npos)
        ADD_FAILURE() << "an error page shows the server path " << area.dir << ":\n" << r.out;
}

}  // namespace

cgi_result cgi_run(const cgi_area& area, env_map env, const std::string& body,
                   const std::vector<std::string>& args)
{
    env = request_env(std::move(env), body);
    std::string in_path = area.dir + "/.stdin", out_path = area.dir + "/.stdout";
    write_file(in_path, body);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        program_exec(area, env, args);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    cgi_result r = result_split(st, read_file(out_path));
    answer_check(area, r);
    return r;
}

cgi_result cgi_run_piped(const cgi_area& area, env_map env, const std::string& body)
{
    env = request_env(std::move(env), body);
    // standard input, output, error and one more descriptor left open
    int fds[4][2];
    for (auto& p : fds)
        if (pipe(p) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0][0], 0);
        dup2(fds[1][1], 1);
        dup2(fds[2][1], 2);
        dup2(fds[3][1], 3);
        for (auto& p : fds)
            for (int fd : p)
                if (fd > 3) close(fd);
        program_exec(area, env, {});
    }
    close(fds[0][0]);
    for (int i = 1; i < 4; i++) close(fds[i][1]);
    // The body goes in whole first: it is small beside a pipe's buffer.
    if (write(fds[0][1], body.data(), body.size()) != (ssize_t)body.size()) {}
    close(fds[0][1]);
    std::string out;
    std::vector<pollfd> open_ends;
    for (int i = 1; i < 4; i++) open_ends.push_back({fds[i][0], POLLIN, 0});
    while (!open_ends.empty()) {
        if (poll(open_ends.data(), open_ends.size(), -1) < 0) break;
        for (size_t i = 0; i < open_ends.size();) {
            char buf[4096];
            ssize_t n = open_ends[i].revents ? read(open_ends[i].fd, buf, sizeof buf) : -1;
            if (n > 0 && open_ends[i].fd == fds[1][0]) out.append(buf, (size_t)n);
            if (n != 0) {
                i++;
                continue;
            }
            close(open_ends[i].fd);
            open_ends.erase(open_ends.begin() + (long)i);
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    cgi_result r = result_split(st, out);
    answer_check(area, r);
    return r;
}

cgi_result cgi_get(const cgi_area& area, const std::string& query, env_map extra)
{
    extra["QUERY_STRING"] = query;
    extra.try_emplace("REQUEST_METHOD", "GET");
    return cgi_run(area, extra);
}

cgi_result cgi_post(const cgi_area& area, const std::string& body, env_map extra,
                    const std::string& query)
{
    extra["QUERY_STRING"] = query;
    extra["REQUEST_METHOD"] = "POST";
    extra.try_emplace("CONTENT_TYPE", "application/x-www-form-urlencoded");
    return cgi_run(area, extra, body);
}

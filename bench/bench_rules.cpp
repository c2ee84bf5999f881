// bench_rules.cpp - 100 Body rules on a 10 MB message, against grep
//
// The message is downloaded once (a child on a socket pair plays the
// server); then each iteration runs the user's 100 Body rules, none of which
// matches, so every rule searches the whole message. BM_grep runs
// `grep -F -c -f` of the same 100 texts over the same file. Target: the
// rules at most 3x grep.
//
//   cmake -B build-bench -DFENDRA_BENCH=ON && ninja -C build-bench bench_rules
//   build-bench/bench_rules
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/rule_names.h"
#include "mailstore/rules.h"
#include "bench/pop_pair.h"

namespace {

constexpr size_t MESSAGE_BYTES = 10u << 20;
constexpr int RULES = 100;

std::string dir_of() { return std::filesystem::temp_directory_path() / ("fendra-rules-" + std::to_string(getpid())); }

// text_line - line n of a plain English-like message body
std::string text_line(unsigned n)
{
    static const char* words[] = {"the", "message", "of", "a", "user", "reads", "well", "and", "mail",
                                  "servers", "keep", "lines", "short", "enough", "today"};
    std::string line;
    while (line.size() < 70) {
        line += words[n % 15];
        line += ' ';
        n = n * 1103515245u + 12345u;
    }
    return line;
}

// serve - the child: waits for the RETR line, then sends the message
[[noreturn]] void serve(int fd)
{
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') {}
    std::string chunk = "+OK\r\nFrom: a@x.example\r\nSubject: large\r\n\r\n";
    for (size_t sent = 0, n = 0; sent < MESSAGE_BYTES; n++) {
        std::string line = text_line((unsigned)n) + "\r\n";
        sent += line.size();
        chunk += line;
        if (chunk.size() >= (1u << 16)) {
            write_all(fd, chunk);
            chunk.clear();
        }
    }
    chunk += ".\r\n";
    write_all(fd, chunk);
    _exit(0);
}

// setup - the message downloaded, the 100 rules and the pattern file made
std::string setup()
{
    static std::string path;
    if (!path.empty()) return path;
    std::string dir = dir_of();
    std::filesystem::remove_all(dir);
    ini_set(INI_WORKAREA, dir);
    user_info.user_id = "ann@pop1";
    user_info.folders[0] = "Inbox";
    pop_pair_record();
    pid_t pid = pop_pair_start(serve);
    pop_fetch_msg(0, 1, false);
    pop_pair_end(pid);
    path = msg_last_path();
    rule_set_fields({"(No Rule)", "From", "Subject", "To", "Body", "Sender", "CC"});
    rule_set_actions({"(No action)", "Move", "Copy", "Forward", "Delete"});
    std::string patterns;
    for (int i = 0; i < RULES; i++) {
        UserRule rule;
        rule.field = "Body";
        rule.text = "missing text " + std::to_string(i * 7919);
        rule.action = "Move";
        rule.folder = "Saved";
        rule.case_flag = i % 2;
        user_info.rules.push_back(rule);
        patterns += rule.text + "\n";
    }
    file_append(dir + "/patterns.txt", patterns, 0600);
    return path;
}

void BM_body_rules(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        rules_reset();  // the message is read again, as in a new request
        benchmark::DoNotOptimize(do_rules(0));
    }
}
BENCHMARK(BM_body_rules)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_grep(benchmark::State& state)
{
    std::string path = setup();
    std::string cmd = "grep -F -c -f " + dir_of() + "/patterns.txt " + path + " >/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_grep)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

// bench_retr.cpp - a 20 MB message streamed from RETR into its message file
//
// The server is a child process on the other end of a socket pair, which
// writes the reply as fast as the socket takes it, so the figure is the
// download's own rate (the real Dovecot on loopback is measured by
// bench/fetch_bench.sh). Reported: bytes per second of pop_fetch_msg, and
// the peak memory of the downloading process (maxrss_mb; target < 16).
//
//   cmake -B build-bench -DFENDRA_BENCH=ON && ninja -C build-bench bench_retr
//   build-bench/bench_retr
#include <benchmark/benchmark.h>
#include <sys/resource.h>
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
#include "bench/pop_pair.h"

namespace {

constexpr size_t MESSAGE_BYTES = 20u << 20;

// serve - the child: waits for the RETR line, then sends the message
[[noreturn]] void serve(int fd)
{
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') {}
    std::string chunk = "+OK\r\nFrom: a@x.example\r\nSubject: large\r\n\r\n";
    const std::string line = std::string(76, 'x') + "\r\n";
    for (size_t sent = 0; sent < MESSAGE_BYTES; sent += line.size()) {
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

void BM_retr_20mb(benchmark::State& state)
{
    std::string dir = std::filesystem::temp_directory_path() / ("fendra-retr-" + std::to_string(getpid()));
    ini_set(INI_WORKAREA, dir);
    user_info.user_id = "ann@pop1";
    user_info.folders[0] = "Inbox";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        pop_pair_record();
        pid_t pid = pop_pair_start(serve);
        state.ResumeTiming();
        pop_fetch_msg(0, 1, false);
        state.PauseTiming();
        pop_pair_end(pid);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MESSAGE_BYTES);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_mb"] = (double)ru.ru_maxrss / 1024.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_retr_20mb)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

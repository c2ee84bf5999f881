// bench_lock.cpp - lock file cycles: uncontended, and 8 processes contending
//
// Run: build with -DFENDRA_BENCH=ON, then ./bench_lock. The uncontended
// figures are the mechanism's own cost: a lock taken is answered at once
// (it once paused 1 ms after every lock, 1,000 us of every locked request).
// FENDRA_BENCH_DIR names the directory to lock in (default /tmp).
// The contended figures give lock cycles per second of all 8 processes.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/lib/lock.h"

namespace {

std::string bench_dir()
{
    const char* base = getenv("FENDRA_BENCH_DIR");  // the file system under test
    std::string d = std::string(base ? base : "/tmp") + "/fendra_bench_lock_" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
}

void lock_cycle(benchmark::State& state)
{
    std::string path = bench_dir() + "/user";
    lock_reset();
    lock_init(nullptr, (int)state.range(0), 0, nullptr, nullptr);
    for (auto _ : state) {
        if (lock_get(path.c_str(), "bench", 0, 60, 0, nullptr) != 1) state.SkipWithError("lock not had");
        lock_release(path.c_str());
    }
    state.SetLabel(state.range(0) ? "nfs" : "standard");
}
BENCHMARK(lock_cycle)->ArgName("nfs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void lock_contended(benchmark::State& state)
{
    constexpr int procs = 8, rounds = 200;
    std::string path = bench_dir() + "/shared";
    int nfs = (int)state.range(0);
    double cycles_per_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < procs; i++)
            if (fork() == 0) {
                lock_reset();
                lock_init(nullptr, nfs, 0, nullptr, nullptr);
                for (int r = 0; r < rounds; r++) {
                    if (lock_get(path.c_str(), "bench", 120, -1, 0, nullptr) != 1) _exit(2);
                    lock_release(path.c_str());
                }
                _exit(0);
            }
        for (int i = 0; i < procs; i++) wait(nullptr);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cycles_per_s = procs * rounds / s;
    }
    state.counters["cycles_per_s"] = cycles_per_s;
    state.SetLabel(nfs ? "nfs" : "standard");
}
BENCHMARK(lock_contended)->ArgName("nfs")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// bench_user_record.cpp - reading and writing the largest user record
//
// The record holds every key, 6 pophosts, 1000 rules, 200 folders and a
// signature of almost 4000 characters. Reported:
//   read_write_pair   user_read + user_write in one process, as a request
//                     that changed its record does (the write flushes the
//                     file to disk and renames it into place)
//   read_only         user_read alone
//   whole_process     a new process that reads and writes the record and
//                     ends (this program started again with "--pair DIR")
//
//   cmake -B build-bench -DFENDRA_BENCH=ON && ninja -C build-bench bench_user_record
//   build-bench/bench_user_record
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/user_record_sample.h"

extern char** environ;

namespace {

const char* const ID = "ann@pop1";
std::string work_dir;
std::string self_path;

// request_start - the state of a new request of the sample user
void request_start(const std::string& work)
{
    user_record_reset();
    lang_disable();  // no language file here: messages pass as they stand
    tpl_vars_reset();
    ini_reset();
    ini_set(INI_WORKAREA, work);
    ini_set(INI_NO_LOCKS, "true");
    user_identity_reset();
    user_info.user_id = ID;
    user_info.login_host = "pop1";
}

// read_write - one request's read and write of the record; 1 when both worked
int read_write(const std::string& work)
{
    request_start(work);
    if (!user_read(0, 1)) return 0;
    user_info.changed = 1;
    return user_write();
}

void setup_area()
{
    if (!work_dir.empty()) return;
    char tmpl[] = "/tmp/fendra-bench-XXXXXX";
    work_dir = mkdtemp(tmpl);
    request_start(work_dir);
    user_record_sample_fill();
    if (!user_write()) {
        std::fprintf(stderr, "cannot write the sample record: %s\n", error_text_get().c_str());
        std::exit(1);
    }
}

void read_write_pair(benchmark::State& state)
{
    setup_area();
    for (auto _ : state)
        if (!read_write(work_dir)) state.SkipWithError("read or write failed");
    state.SetLabel(std::to_string(std::filesystem::file_size(user_dat_path(ID))) + " bytes");
}
BENCHMARK(read_write_pair)->Unit(benchmark::kMicrosecond);

void read_only(benchmark::State& state)
{
    setup_area();
    for (auto _ : state) {
        request_start(work_dir);
        if (!user_read(0, 1)) state.SkipWithError("read failed");
    }
}
BENCHMARK(read_only)->Unit(benchmark::kMicrosecond);

void whole_process(benchmark::State& state)
{
    setup_area();
    for (auto _ : state) {
        char* argv[] = {self_path.data(), (char*)"--pair", work_dir.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, self_path.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
    }
}
BENCHMARK(whole_process)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--pair") == 0) {
        log_startup_end();
        return read_write(argv[2]) ? 0 : 1;
    }
    self_path = std::filesystem::canonical("/proc/self/exe").string();
    log_startup_end();  // as after the settings are read: debug lines are dropped
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!work_dir.empty()) std::filesystem::remove_all(work_dir);
    return 0;
}

// bench_folder_index.cpp - the fullest folder index read and rewritten
//
// 9997 records of realistic width. Reported:
//   index_read_write  fld_index_read + fld_index_write, as a request that
//                     changed the folder does (the rewrite goes through a
//                     temporary file flushed to disk and renamed into place)
//   copy_file         a plain copy of the same index.dat, as cp makes it
//   copy_file_synced  the same copy flushed to disk, as the rewrite is
// Target: index_read_write at most 2 times copy_file.
//
//   cmake -B build-bench -DFENDRA_BENCH=ON && ninja -C build-bench bench_folder_index
//   build-bench/bench_folder_index
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"

namespace {

std::string work;

// setup - a user whose inbox holds the fullest index
std::string setup()
{
    if (!work.empty()) return fld_file_path(0, "index.dat");
    work = std::filesystem::temp_directory_path() / ("fendra-index-" + std::to_string(getpid()));
    ini_set(INI_WORKAREA, work);
    user_info.user_id = "ann@pop1";
    user_info.folders[0] = "Inbox";
    std::string path = fld_file_path(0, "index.dat");
    dir_create_parents(path);
    std::ofstream f(path);
    for (int i = 1; i <= FLD_RECORDS_MAX; i++) {
        f << i << "\t" << "1234567" << i << "\tread,\t<" << i << ".20240101@mail.x.example>\t"
          << "Re: the quarterly figures and the plan for next year " << i << "\t"
          << "\"Ann Example\" <ann@x.example>\t42\tme@x.example\tMon, 1 Jan 2024 10:00:00 +0000\t\t3\t"
          << "pop.x.example\t1\tme\t" << 2000 + i << "\ttext/plain; charset=utf-8\t\t\t\t0\t\t\t110\t\n";
    }
    return path;
}

void BM_index_read_write(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        fld_index_read(0);
        fld_index_write(0);
    }
}
BENCHMARK(BM_index_read_write)->Unit(benchmark::kMillisecond);

void copy_once(const std::string& from, const std::string& to, bool sync)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (sync) {
        fd_owner fd(::open(to.c_str(), O_WRONLY));
        ::fdatasync(fd.get());
    }
}

void BM_copy_file(benchmark::State& state)
{
    std::string path = setup();
    for (auto _ : state) copy_once(path, path + ".copy", false);
}
BENCHMARK(BM_copy_file)->Unit(benchmark::kMillisecond);

void BM_copy_file_synced(benchmark::State& state)
{
    std::string path = setup();
    for (auto _ : state) copy_once(path, path + ".copy", true);
}
BENCHMARK(BM_copy_file_synced)->Unit(benchmark::kMillisecond);

}  // namespace

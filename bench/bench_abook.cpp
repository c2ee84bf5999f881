// bench_abook.cpp - alias lookup over many books and the book sort, each
// beside the system tool doing the same work on the same files:
//   lookup of 100 recipients over 20 books of 5000 lines vs grep -F -f
//   sort of a 10000-line book vs sort(1)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/abook.h"

namespace fs = std::filesystem;

namespace {

struct data_set {
    std::string dir, names, big, files;
    std::vector<std::string> aliases;
    std::string big_text;
    data_set()
    {
        char tmpl[] = "/tmp/fendra-bench-abook-XXXXXX";
        dir = mkdtemp(tmpl);
        ini_set(INI_WORKAREA, dir);
        user_info.user_id = "bench@pop.x.example";
        fs::create_directories(user_dir_path(user_info.user_id));
        std::mt19937 rng(7);
        std::string books;
        for (int b = 0; b < 20; b++) {
            std::string name = "book" + std::to_string(b);
            std::ofstream f(user_file_path(name + ".abk"));
            for (int i = 0; i < 5000; i++)
                f << "alias" << b << "_" << i << " = Person " << rng() << " <p" << b << "_" << i << "@x.example>\n";
            books += name + ",";
            files += " '" + user_file_path(name + ".abk") + "'";
        }
        user_info.addr_books = books;
        // recipients spread over the books, the last ones in the last book
        std::ofstream n(names = dir + "/names.txt");
        for (int i = 0; i < 100; i++) {
            aliases.push_back("alias" + std::to_string(i % 20) + "_" + std::to_string((i * 49) % 5000));
            n << aliases.back() << " =\n";
        }
        std::ostringstream t;
        for (int i = 0; i < 10000; i++) t << "Name" << rng() << " <n" << i << "@x.example>\n";
        big_text = t.str();
        std::ofstream(big = dir + "/big.abk") << big_text;
    }
    ~data_set() { fs::remove_all(dir); }
};

data_set& data()
{
    static data_set d;
    return d;
}

void BM_abook_lookup_100_over_20_books(benchmark::State& state)
{
    data_set& d = data();
    for (auto _ : state) {
        abook_cache_reset();  // each run reads the books, as a request does
        int found = 0;
        std::string v;
        for (const auto& a : d.aliases) found += abook_lookup(a, v);
        if (found != 100) state.SkipWithError("an alias was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_abook_lookup_100_over_20_books)->Unit(benchmark::kMillisecond);

void BM_grep_F_f_100_over_20_books(benchmark::State& state)
{
    data_set& d = data();
    std::string cmd = "grep -F -f '" + d.names + "'" + d.files + " > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("grep failed");
}
BENCHMARK(BM_grep_F_f_100_over_20_books)->Unit(benchmark::kMillisecond);

void BM_abook_sort_10000_lines(benchmark::State& state)
{
    data_set& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(abook_sort(d.big_text));
}
BENCHMARK(BM_abook_sort_10000_lines)->Unit(benchmark::kMillisecond);

void BM_sort_f_10000_lines(benchmark::State& state)
{
    data_set& d = data();
    std::string cmd = "sort -f '" + d.big + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sort failed");
}
BENCHMARK(BM_sort_f_10000_lines)->Unit(benchmark::kMillisecond);

}  // namespace

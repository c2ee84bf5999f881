// bench_spell - suggestions for a word of the densest bucket of the full
// word list, in CPU time per call (target: under 5 ms).
//
//   cmake -B build-bench -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench bench_spell && build-bench/bench_spell
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "framework/lib/io.h"
#include "mailui/spell_words.h"

namespace {

// densest_prefix - the two-letter start most words of the list share
std::string densest_prefix(const std::string& path)
{
    file_owner f = file_open(path, "r");
    std::array<int, 65536> count{};
    std::string line;
    while (f && read_line(f.get(), line))
        if (line.size() >= 2) count[(unsigned char)line[0] * 256 + (unsigned char)line[1]]++;
    int best = 0;
    for (int i = 1; i < 65536; i++)
        if (count[i] > count[best]) best = i;
    return {(char)(best / 256), (char)(best % 256)};
}

void BM_SuggestDensestBucket(benchmark::State& state)
{
    std::string err;
    spell_words_reset();
    if (!spell_words_load(FENDRA_WORDS_DAT, "", err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    std::string word = densest_prefix(FENDRA_WORDS_DAT) + "ntrevution";
    std::vector<std::string> out;
    for (auto _ : state) {
        spell_suggest(word, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(word + ", " + std::to_string(out.size()) + " suggestions");
}
BENCHMARK(BM_SuggestDensestBucket)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

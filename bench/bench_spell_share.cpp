// bench_spell_share - how often the word meant is among the first five
// suggestions, for a list of typos (one "typo<TAB>meant" a line, the file
// named by SPELL_TYPOS); bench/spell_share_bench.sh makes the list and sets
// hunspell's share beside it.
//
//   cmake -B build-bench -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench bench_spell_share && bash bench/spell_share_bench.sh
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/lib/io.h"
#include "mailui/spell_words.h"

namespace {

void BM_SuggestionShare(benchmark::State& state)
{
    std::string err;
    spell_words_reset();
    const char* list = std::getenv("SPELL_TYPOS");
    if (!list || !spell_words_load(FENDRA_WORDS_DAT, "", err)) {
        state.SkipWithError(list ? err.c_str() : "SPELL_TYPOS names no list");
        return;
    }
    std::vector<std::pair<std::string, std::string>> typos;
    file_owner f = file_open(list, "r");
    std::string line;
    while (f && read_line(f.get(), line))
        if (size_t tab = line.find('\t'); tab != std::string::npos)
            typos.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    long found = 0;
    std::vector<std::string> out;
    for (auto _ : state) {
        found = 0;
        for (const auto& [typo, meant] : typos) {
            spell_suggest(typo, out);
            auto end = out.begin() + std::min<size_t>(out.size(), 5);
            if (std::find(out.begin(), end, meant) != end) found++;
        }
    }
    state.counters["typos"] = (double)typos.size();
    state.counters["top5_share_pct"] = typos.empty() ? 0 : 100.0 * (double)found / (double)typos.size();
}
BENCHMARK(BM_SuggestionShare)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// bench_mime - mime_boundary_match over a 10 MB multipart message with 200
// boundaries on the stack (target: at least 200 MB/s).
//
//   cmake -B build-bench -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench bench_mime && build-bench/bench_mime
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mailui/header_vars.h"

namespace {

// message_lines - 10 MB of a message whose parts are cut by 200 nested
// boundaries: base64 lines, text lines, part headers and "--" lines that are
// no boundary (signatures, rules)
std::vector<std::string> message_lines()
{
    std::vector<std::string> lines;
    size_t total = 0;
    for (int part = 0; total < 10u << 20; part++) {
        std::string b = "--=_boundary_" + std::to_string(part % 200) + "_0123456789abcdef";
        lines.push_back(part % 2 ? b : b + "--");
        lines.push_back("Content-Type: application/octet-stream; name=\"file.bin\"");
        lines.push_back("");
        for (int i = 0; i < 60; i++) lines.push_back(std::string(76, 'A' + i % 26));
        lines.push_back("-- ");
        lines.push_back("Regards, the sender of this message, with a line of text.");
        for (size_t i = lines.size() - 66; i < lines.size(); i++) total += lines[i].size() + 2;
    }
    return lines;
}

void BM_boundary_match(benchmark::State& state)
{
    mime_boundary_clear();
    for (int i = 0; i < 200; i++)
        mime_boundary_add("Content-Type: multipart/mixed; boundary=\"=_boundary_" + std::to_string(i) +
                          "_0123456789abcdef\"");
    auto lines = message_lines();
    size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size() + 2;
    for (auto _ : state) {
        int hits = 0;
        for (const auto& l : lines) hits += mime_boundary_match(l);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}
BENCHMARK(BM_boundary_match)->Unit(benchmark::kMillisecond);

}  // namespace

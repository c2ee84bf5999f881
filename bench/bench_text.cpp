// bench_text - throughput of the text converters, decoders and date parser.
//
//   cmake -B build-bench -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench bench_text && build-bench/bench_text
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/framework.h"

namespace {

// body_lines - about 5 MB of mail text: prose, quotes, links, addresses
std::vector<std::string> body_lines()
{
    // The literals are split after some \x escapes because a hex escape takes every hex digit that
    // follows: without the break, the "e" after \xa9 or the "a" after \xa7 would become part of
    // the escape.
    const char* samples[] = {
        "Hello Anna, the figures for the third quarter are attached; see the notes below.",
        "> On Tue, 3 Feb 1998 10:20:30 +0100, Joe Bloggs <joe@example.org> wrote:",
        "Details are on http://www.example.com/reports/q3.html?id=12&view=full today.",
        "Price < 100 & weight > 5 kg: \"fragile\" items go first, don't they?",
        "caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbb" "l\xc3\xa9" "e et na\xc3\xaf" "vet\xc3\xa9, fa\xc3\xa7" "ade, \xc3\xa0 la carte",
        "",
    };
    std::vector<std::string> lines;
    size_t total = 0;
    // The samples are taken in turn until the total reaches 5 MiB. The 1 added per line stands for
    // its newline, so the empty sample counts as well.
    for (size_t i = 0; total < 5u << 20; i++) {
        lines.emplace_back(samples[i % std::size(samples)]);
        total += lines.back().size() + 1;
    }
    return lines;
}

// Counts as body_lines does, one newline per line, so the reported rate is based on the same size.
size_t total_size(const std::vector<std::string>& lines)
{
    size_t n = 0;
    for (const auto& l : lines) n += l.size() + 1;
    return n;
}

void BM_text_to_html(benchmark::State& state)
{
    text_view_reset();
    text_view.wrap_width = 80;
    auto lines = body_lines();
    for (auto _ : state)
        for (const auto& l : lines) benchmark::DoNotOptimize(text_to_html(l));
    state.SetBytesProcessed((int64_t)(state.iterations() * total_size(lines)));
}
BENCHMARK(BM_text_to_html)->Unit(benchmark::kMillisecond);

void BM_html_escape(benchmark::State& state)
{
    text_view_reset();
    std::string body;
    // The lines are joined into one string, so html_escape gets the whole body in a single call,
    // unlike the line-by-line run above.
    for (const auto& l : body_lines()) body += l + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(html_escape(body));
    state.SetBytesProcessed((int64_t)(state.iterations() * body.size()));
}
BENCHMARK(BM_html_escape)->Unit(benchmark::kMillisecond);

// BM_one_char_line - a 1 MB line of one character: linear, as any other
void BM_one_char_line(benchmark::State& state)
{
    text_view_reset();
    text_view.wrap_width = 80;
    std::string line(1 << 20, (char)state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(text_to_html(line));
    state.SetBytesProcessed((int64_t)(state.iterations() * line.size()));
}
BENCHMARK(BM_one_char_line)->Arg('@')->Arg('=')->Arg('&')->Unit(benchmark::kMillisecond);

void BM_b64_decode(benchmark::State& state)
{
    // Base64 turns 3 bytes into 4 characters, so 15 MiB gives 20 MiB of text; 15 MiB divides by 3,
    // so no padding is needed.
    std::string raw(15u << 20, '\0');
    // The multiplier is odd, so the bytes run through all 256 values before repeating: 7, 138, 13
    // and so on.
    for (size_t i = 0; i < raw.size(); i++) raw[i] = (char)(i * 131 + 7);
    std::string text = b64_encode(raw);  // 20 MB
    std::string out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(b64_decode(text, out));
    }
    // The rate counts the encoded characters read, not the decoded bytes.
    state.SetBytesProcessed((int64_t)(state.iterations() * text.size()));
}
BENCHMARK(BM_b64_decode)->Unit(benchmark::kMillisecond);

void BM_hdr_decode(benchmark::State& state)
{
    std::vector<std::string> words;
    // Odd entries are a single Q word, even ones a B word between plain text; the number makes
    // each entry distinct.
    for (int i = 0; i < 100000; i++)
        words.push_back(i % 2 ? "=?ISO-8859-1?Q?Caf=E9_au_lait_" + std::to_string(i) + "?="
                              : "Re: =?utf-8?B?SGVsbG8gd29ybGQ=?= #" + std::to_string(i));
    for (auto _ : state)
        for (const auto& w : words) benchmark::DoNotOptimize(hdr_decode(w));
    state.SetItemsProcessed((int64_t)(state.iterations() * words.size()));
}
BENCHMARK(BM_hdr_decode)->Unit(benchmark::kMillisecond);

void BM_date_parse(benchmark::State& state)
{
    const char* zones[] = {"+0100", "-0500 (EST)", "GMT", "PDT", "Z"};
    std::vector<std::string> dates;
    // Days stay within 1 to 28, valid in any February, and minutes within 10 to 59, always two
    // digits. For i = 31 this gives "Tue, 4 Feb 1991 10:41:30 -0500 (EST)"; the weekday is fixed
    // and need not fit the date.
    for (int i = 0; i < 100000; i++)
        dates.push_back("Tue, " + std::to_string(1 + i % 28) + " Feb " + std::to_string(1990 + i % 30) +
                        " 10:" + std::to_string(10 + i % 50) + ":30 " + zones[i % 5]);
    for (auto _ : state)
        for (const auto& d : dates) benchmark::DoNotOptimize(date_parse(d));
    state.SetItemsProcessed((int64_t)(state.iterations() * dates.size()));
}
BENCHMARK(BM_date_parse)->Unit(benchmark::kMillisecond);

}  // namespace

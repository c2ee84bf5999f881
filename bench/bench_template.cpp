// bench_template.cpp - the template engine on the shape of a long message list
//
// A page whose list block holds 45 variable references is rendered
// in-process; the block hook plays the list page: for each of 10,000 rows
// it sets the 45 row variables (from 100 prepared rows, in turn) and writes
// the block with its references replaced. The page goes to /dev/null. Reported: time per page and per
// row. Beside it, var_get on a full table (500 names) for the first and
// the last name set, which cost the same.
//
//   cmake -B build-bench -DFENDRA_BENCH=ON && ninja -C build-bench bench_template
//   build-bench/bench_template
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace {

constexpr int ROWS = 10000;
constexpr int ROW_VARS = 45;
// Distinct rows of values, used in turn: enough that no two neighbouring
// rows are alike, few enough that the values stay in cache as the engine's
// own work is what is measured.
constexpr int VALUE_ROWS = 100;

std::vector<std::string> row_names;
std::vector<std::vector<std::string>> row_values;
std::string tpl_dir_path;

// list_rows - the block hook: every row's variables, then the block
void list_rows(const std::string& block)
{
    std::string out;
    for (int r = 0; r < ROWS; r++) {
        const std::vector<std::string>& values = row_values[r % VALUE_ROWS];
        for (int v = 0; v < ROW_VARS; v++) var_set(row_names[v], values[v]);
        out.clear();
        tpl_subst_append(block, out);
        out += '\n';
        gputs(out);
    }
}

// setup - a template directory with the list page, and the row values
void setup()
{
    if (!tpl_dir_path.empty()) return;
    char tmpl[] = "/tmp/fendra-bench-XXXXXX";
    tpl_dir_path = mkdtemp(tmpl);
    std::string row = "<tr>";
    for (int v = 0; v < ROW_VARS; v++) {
        row_names.push_back(v == 0 ? "h_subject" : "h_field" + std::to_string(v));
        row += v % 9 == 4 ? "<td>%%" + row_names[v] + "%%left+%%30%%</td>"
                          : "<td>%%" + row_names[v] + "%%</td>";
    }
    row += "</tr>";
    std::ofstream(tpl_dir_path + "/list.tpl")
        << "<!DOCTYPE html>\n<html><head><title>%%folder%%</title></head><body>\n<table>\n"
           "%%begin_list%%\n" << row << "\n%%end_list%%\n</table>\n</body></html>\n";
    row_values.assign(VALUE_ROWS, std::vector<std::string>(ROW_VARS));
    for (int r = 0; r < VALUE_ROWS; r++)
        for (int v = 0; v < ROW_VARS; v++)
            row_values[r][v] = "value " + std::to_string(r) + "/" + std::to_string(v) +
                               (v % 9 == 4 ? " of a subject line that is long enough to be cut" : "");
}

void BM_list_page(benchmark::State& state)
{
    setup();
    ini_set(INI_TEMPLATES, tpl_dir_path);
    tpl_hook_block(tpl_block::list, list_rows);
    // The page goes to /dev/null; the report comes after, on the real output.
    std::fflush(stdout);
    int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    for (auto _ : state) {
        tpl_reset();
        request_state.header_written = true;
        tpl_show("list");
        std::fflush(stdout);
    }
    dup2(saved, 1);
    close(saved);
    close(null_fd);
    state.counters["rows"] = ROWS;
    state.counters["per_row"] = benchmark::Counter(
        (double)ROWS * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_list_page)->Unit(benchmark::kMillisecond);

// BM_var_get - a lookup on a full table, by the position of the name
void BM_var_get(benchmark::State& state)
{
    tpl_reset();
    std::vector<std::string> names;
    for (int i = 0; i < TPL_VARS_MAX; i++) {
        names.push_back("name_" + std::to_string(i));
        var_set(names.back(), "v");
    }
    const std::string& name = names[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(var_get(name).size());
}
BENCHMARK(BM_var_get)->Arg(0)->Arg(TPL_VARS_MAX - 1);

}  // namespace

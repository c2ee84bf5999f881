// bench_html_sanitize - throughput of the HTML sanitiser of the message page.
//
//   cmake -B build-bench -G Ninja -DFENDRA_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-bench bench_html_sanitize && build-bench/bench_html_sanitize
//
// The input is 5 MB of HTML: the files named (colon-separated) by
// FENDRA_BENCH_HTML, repeated, or else a newsletter of the usual mail shape
// (nested layout tables, inline styles, font tags, links, images, a style
// sheet and a tracking script).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/framework.h"
#include "mailui/html_sanitize.h"

namespace {

const char NEWSLETTER_HEAD[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>News</title>"
    "<style>body{margin:0}.btn{background:#1f5fbf;color:#fff}</style>"
    "<script>var t=new Image();t.src='http://track.example/p.gif';</script></head>"
    "<body bgcolor=\"#f4f4f4\"><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">";

const char NEWSLETTER_ROW[] =
    "<tr><td align=\"center\" style=\"padding:20px 0; font-family:Arial, sans-serif\">"
    "<table width=\"600\" border=\"0\" style=\"background:#ffffff; border-radius:4px\">"
    "<tr><td><a href=\"https://shop.example.com/item?id=12&amp;utm_source=mail\" "
    "onclick=\"track(12)\"><img src=\"https://img.example.com/p/12.jpg\" width=\"600\" "
    "height=\"300\" alt=\"Autumn sale\" style=\"display:block\"></a></td></tr>"
    "<tr><td style=\"padding:10px 30px; color:#333333; font-size:16px; line-height:24px\">"
    "<h2 style=\"margin:0\">Autumn sale: up to 40&nbsp;% off</h2><p>Dear customer, our "
    "<b>autumn collection</b> is here. Caf\xc3\xa9 cr\xc3\xa8me &amp; friends &mdash; see "
    "<a href=\"https://shop.example.com/autumn\">the whole range</a> or write to "
    "<a href=\"mailto:help@example.com\">help@example.com</a>.</p>"
    "<font face=\"Verdana\" size=\"2\" color=\"#777777\">Prices include VAT.<br>"
    "Offer ends Sunday.</font><div class=\"btn\" style=\"text-align:center\">"
    "<a href=\"https://shop.example.com/cart\" style=\"color:#ffffff\">Buy now</a></div>"
    "</td></tr></table></td></tr>\n";

std::string sample_html()
{
    std::string one;
    if (const char* files = std::getenv("FENDRA_BENCH_HTML")) {
        std::stringstream list(files);
        std::string name;
        while (std::getline(list, name, ':')) {
            std::ifstream in(name, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            one += text.str();
        }
    }
    std::string html;
    if (one.empty()) {
        html = NEWSLETTER_HEAD;
        while (html.size() < 5u << 20) html += NEWSLETTER_ROW;
        html += "</table></body></html>";
    } else {
        while (html.size() < 5u << 20) html += one;
    }
    return html;
}

void BM_html_strip_active(benchmark::State& state)
{
    lang_disable();
    std::string html = sample_html();
    for (auto _ : state) benchmark::DoNotOptimize(html_strip_active(html));
    state.SetBytesProcessed((int64_t)(state.iterations() * html.size()));
}
BENCHMARK(BM_html_strip_active)->Unit(benchmark::kMillisecond);

}  // namespace

// Classifying a fresh read of the site root: a large ordinary page, and a page full of
// unclosed script tags (the shortest-match element removal must stay fast).
#include <benchmark/benchmark.h>

#include <string>

#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "util/json_file.hpp"

namespace {

namespace r = qiv_pc_mobile_runner;

// Wraps the html in a reply shaped like a successful 200 text/html read of the site address.
qiv::Json response(const std::string& html) {
  return {{"http", 200}, {"url", r::QIV_URL()}, {"content_type", "text/html"}, {"html", html}};
}

// Rows are appended until the body reaches at least 1,000,000 bytes. Each row carries a script, a
// comment and an entity, and ids taken from the current size keep the rows distinct. The login
// inputs close the page.
void ClassifyLargePage(benchmark::State& state) {
  std::string body = "<html><head><title>Site</title><style>p{}</style></head><body>";
  while (body.size() < 1'000'000)
    body += "<div class=\"row\" id=\"r" + std::to_string(body.size()) +
            "\"><span>Team &amp; Team</span><script>var x=1;</script><!-- c --></div>\n";
  body += "<input id=\"usr\"><input id=\"pwd\"><div id=\"btn_login\"></div></body></html>";
  const qiv::Json page = response(body);
  // The page is built once, so only the classification is timed.
  for (auto _ : state) benchmark::DoNotOptimize(r::_pc_classify_maintenance_site_response(page));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(ClassifyLargePage)->Unit(benchmark::kMillisecond);

void ClassifyUnclosedScripts(benchmark::State& state) {
  std::string body = "<html><body>";
  while (body.size() < static_cast<size_t>(state.range(0))) body += "<script>a ";
  body += "</html>";
  const qiv::Json page = response(body);
  for (auto _ : state) benchmark::DoNotOptimize(r::_pc_classify_maintenance_site_response(page));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
// Three sizes are measured: 16 KiB, 256 KiB and 1 MiB.
BENCHMARK(ClassifyUnclosedScripts)->Arg(16 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

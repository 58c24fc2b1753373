// Reading the site's game lists into game records: a live list and a pre-match list of
// 300 games each, as the site simulator's generator writes them (with the non-master
// and closed rows the real list mixes in). Time per iteration is the time per list.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"

namespace {

// The generator's output, made once when the benchmark starts.
std::string generated_list(const std::string& options) {
  const std::string cmd = "python3 \"" QIV_SOURCE_DIR "/tests/sim/site_games.py\" --count 300 " + options;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  std::array<char, 65536> buf{};
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
  if (out.empty()) throw std::runtime_error("no output from " + cmd);
  return out;
}

template <qiv::Json (*Reader)(std::string_view)>
void read_list(benchmark::State& state, const std::string& body) {
  size_t games = 0;
  for (auto _ : state) {
    qiv::Json records = Reader(body);
    games = records.size();
    benchmark::DoNotOptimize(records);
  }
  if (games != 300) state.SkipWithError("the list did not give 300 records");
  state.counters["games"] = static_cast<double>(games);
  state.counters["list_bytes"] = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_LiveList300(benchmark::State& state) {
  static const std::string body = generated_list("");
  read_list<&qiv_rule_runner_v3_3::parse_live_games>(state, body);
}
BENCHMARK(BM_LiveList300)->Unit(benchmark::kMillisecond);

void BM_PrematchList300(benchmark::State& state) {
  static const std::string body = generated_list("--prematch");
  read_list<&qiv_rule_runner_v3_3::parse_prematch_games>(state, body);
}
BENCHMARK(BM_PrematchList300)->Unit(benchmark::kMillisecond);

}  // namespace

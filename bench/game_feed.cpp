// Reading the site's game lists into game records: a live list and a pre-match list of
// 300 games each, as the site simulator's generator writes them (with the non-master
// and closed rows the real list mixes in). Time per iteration is the time per list.
//
// The yardstick runs in the same process: BM_LiveList300_PythonElementTree times the
// plain Python reader bench/game_list_reader.py (standard library ElementTree) on the
// same list text, written to a temporary file, for the same number of iterations, and
// reports the medians of both readers and their ratio ("speedup").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated_lists.hpp"
#include "qiv_rule_runner_v3_3/game_list_scan.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"

namespace {

namespace feed = qiv_rule_runner_v3_3;
constexpr int kIterations = 200;

using qiv::bench::run_command;

// The generator's output, made once when the benchmark starts.
std::string list_of_300(const std::string& options) { return qiv::bench::generated_list("--count 300 " + options); }

const std::string& live_list() {
  static const std::string body = list_of_300("");
  return body;
}

const std::string& prematch_list() {
  static const std::string body = list_of_300("--prematch");
  return body;
}

template <typename Records>
void read_list(benchmark::State& state, const std::string& body, Records (*reader)(std::string_view)) {
  size_t games = 0;
  for (auto _ : state) {
    Records records = reader(body);
    games = records.size();
    benchmark::DoNotOptimize(records);
  }
  if (games != 300) state.SkipWithError("the list did not give 300 records");
  state.counters["games"] = static_cast<double>(games);
  state.counters["list_bytes"] = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Typed records: what the engine reads every pass.
void BM_LiveList300(benchmark::State& state) { read_list(state, live_list(), &feed::read_live_games); }
BENCHMARK(BM_LiveList300)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// The scan alone, the rows handed over and dropped: the share of the list reading that
// is not building records.
void BM_LiveList300_RowsOnly(benchmark::State& state) {
  const std::string& body = live_list();
  std::size_t rows = 0;
  for (auto _ : state) {
    feed::scan_game_rows(body, [&rows](const feed::GameRow&) { ++rows; });
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_LiveList300_RowsOnly)->Unit(benchmark::kMillisecond);

// The same records in their JSON form.
void BM_LiveList300_Json(benchmark::State& state) { read_list(state, live_list(), &feed::parse_live_games); }
BENCHMARK(BM_LiveList300_Json)->Unit(benchmark::kMillisecond);

void BM_PrematchList300(benchmark::State& state) {
  read_list(state, prematch_list(), &feed::read_prematch_games);
}
BENCHMARK(BM_PrematchList300)->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_LiveList300_PythonElementTree(benchmark::State& state) {
  const std::string& body = live_list();
  const auto path = std::filesystem::temp_directory_path() /
                    ("qiv_game_list_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(path, std::ios::binary) << body;
  qiv::Json out;
  try {
    out = qiv::Json::parse(run_command("python3 \"" QIV_SOURCE_DIR "/bench/game_list_reader.py\" \"" +
                                       path.string() + "\" --iterations " + std::to_string(kIterations)));
  } catch (const std::exception& e) {
    std::filesystem::remove(path);
    state.SkipWithError(e.what());
    return;
  }
  std::filesystem::remove(path);
  const std::vector<double> python = out["seconds"].get<std::vector<double>>();
  size_t i = 0;
  for (auto _ : state) state.SetIterationTime(python[i++ % python.size()]);

  // The C++ reader on the same text, the same number of times, timed the same ways: wall
  // time, and the process's CPU time (the fairer figure on a busy machine).
  std::vector<double> cpp, cpp_cpu;
  for (int n = 0; n < kIterations; ++n) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    auto records = feed::read_live_games(body);
    benchmark::DoNotOptimize(records);
    cpp_cpu.push_back(process_cpu_seconds() - cpu_start);
    cpp.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const std::vector<double> python_cpu = out["cpu_seconds"].get<std::vector<double>>();
  if (out["records"] != 300) state.SkipWithError("the Python reader did not give 300 records");
  state.counters["games"] = out["records"].get<double>();
  state.counters["python_ms"] = median(python) * 1e3;
  state.counters["cpp_ms"] = median(cpp) * 1e3;
  state.counters["speedup"] = median(python) / median(cpp);
  state.counters["cpu_speedup"] = median(python_cpu) / median(cpp_cpu);
}
BENCHMARK(BM_LiveList300_PythonElementTree)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

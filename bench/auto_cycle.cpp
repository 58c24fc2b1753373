// One automatic cycle of the engine (run_engine_auto_cycle) over the simulator
// generator's 300 live games and 200 varied rules from the local rule parser, with a
// stub executor that marks its winner filled in memory, the state document in a
// temporary folder and every printed line sent to a sink. The first cycle, which
// persists the arbitration losers, runs before the timing; the time per iteration is
// one steady-state cycle.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

#include "generated_lists.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_5_auto/auto_cycle.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/json_file.hpp"

namespace {

namespace b = qiv_rule_runner_v3_3;
namespace e = qiv_rule_runner_v3_5_auto;
using qiv::Json;

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// 200 rules: live and pre-match, both markets, with league, team and minute conditions;
// five of them for every game, each other one narrowed to one generated game picked as
// its match scope (as users pick them), so that the first cycle's losers stay few.
Json varied_rules(const std::vector<b::GameRecord>& games) {
  static const char* const sentences[] = {
      "滚球；65分钟以上；方向=小球；金额=50",
      "滚球；方向=大球；金额=50",
      "滚球；比分=1:0；方向=主队；金额=50",
      "滚球；65分钟以上；落后1球；方向=落后队；金额=50",
      "滚球；80分钟以上；方向=受让方；赔率=0.70<=受让方赔率<1.00；金额=50",
      "联赛:英超和意甲与德甲;滚球;方向=主队;金额=50",
      "滚球;60-75分钟;比分1:0或2:1;方向=主队;金额=50",
      "今天所有比赛;大小球>=2.5;方向=大球;金额=50",
      "赛前；方向=主队；金额=50",
      "球队:北港联;滚球;方向=指定球队;金额=100",
  };
  const Json every_game{{"version", 1}, {"mode", "all"}, {"items", Json::array()}};
  Json rules = Json::array();
  for (size_t i = 0; rules.size() < 200; ++i) {
    const b::GameRecord& pick = games[(i * 7) % games.size()];
    const Json scope{{"version", 1},
                     {"mode", "match"},
                     {"items", Json::array({Json{{"match_id", pick.gidm}, {"display_name", pick.home + " vs " + pick.away}}})}};
    const char* sentence = sentences[i % std::size(sentences)];
    auto parsed = qiv_rule_parser_v4::parse_rule_text(sentence, i % 40 == 0 ? &every_game : &scope);
    if (!parsed.errors.empty()) throw std::runtime_error("rule does not parse: " + parsed.errors.front());
    parsed.rule["id"] = "R" + std::to_string(i);
    rules.push_back(std::move(parsed.rule));
  }
  return rules;
}

void BM_EngineAutoCycle(benchmark::State& bench) {
  e::load();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qiv_bench_auto_cycle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  b::set_STATE_PATH(dir / "state.json");

  std::vector<b::GameRecord> live = b::read_live_games(qiv::bench::generated_list("--count 300"));
  const Json rules = varied_rules(live);
  const Json verified = Json::parse(qiv::bench::run_command("cat \"" QIV_SOURCE_DIR "/qiv_market_verified_v3_5.json\""));
  Json state = b::new_state();
  e::WarnedSet warned;
  int executed = 0;
  const std::function<e::ExecuteMarketFn> executor = [&executed](qiv::platform::WebSocket&, e::PendingEventQueue*,
                                                                Json& s, const b::GameRecord&, const Json&, const Json&,
                                                                const Json* context) {
    s["events"][(*context)["rule_event_key"].get<std::string>()]["status"] = "FILLED";
    ++executed;
  };
  struct NoSocket : qiv::platform::WebSocket {
    void send_text(const std::string&) override {}
    std::string receive_text() override { return {}; }
    void set_receive_timeout(double) override {}
    double receive_timeout() const override { return 0; }
    void close() override {}
    bool is_open() const override { return false; }
  } socket;

  NullBuffer sink;
  std::streambuf* previous = std::cout.rdbuf(&sink);
  e::AutoRuleCycleResult first = e::run_engine_auto_cycle(socket, nullptr, state, rules, live, {}, verified, &warned, executor);
  size_t candidates = 0;
  for (auto _ : bench) {
    e::AutoRuleCycleResult r = e::run_engine_auto_cycle(socket, nullptr, state, rules, live, {}, verified, &warned, executor);
    candidates = r.candidates.size() + r.monitor_only.size();
    benchmark::DoNotOptimize(candidates);
  }
  std::cout.rdbuf(previous);
  bench.counters["first_winners"] = static_cast<double>(first.winners.size());
  size_t losers = 0;
  for (const e::CrossRuleDecision& d : first.decisions) losers += d.outcomes.size();
  bench.counters["first_losers"] = static_cast<double>(losers);
  bench.counters["steady_collected"] = static_cast<double>(candidates);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EngineAutoCycle)->Unit(benchmark::kMillisecond);

}  // namespace

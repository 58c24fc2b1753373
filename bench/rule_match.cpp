// Rule matching of the current engine through the base module's slot: every one of 200
// rules from the local rule parser against each of 300 live games, as one runner pass
// does. Time per iteration is one whole pass (60,000 matches).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"

namespace {

namespace b = qiv_rule_runner_v3_3;

// Cycles through the ten sentences, so 200 rules hold each one 20 times. Each i gives one rule, so
// the ids run R0 to R199 without repeats. No scope is passed, and only .rule is kept.
std::vector<qiv::Json> parsed_rules(size_t count) {
  static const char* const sentences[] = {
      "滚球；方向=小球；金额=50",
      "滚球；65分钟以上；方向=小球；金额=50",
      "滚球；比分=1:2；方向=主队；金额=50",
      "滚球；65分钟以上；落后2球；方向=落后队；落后队赔率>=0.70；金额=50",
      "滚球；85分钟以上；方向=受让方；赔率=0.39<=受让方赔率<0.80；平手盘=排除；每场=最多下注一次；金额=50",
      "今天英超比赛;方向=主队;金额=50",
      "联赛:英超和意甲与德甲、法甲|西甲,荷甲;方向=买主队;金额=50",
      "滚球;60-75分钟;比分1:0或2:1;方向=主队;金额=50",
      "今天所有比赛;大小球>=2.5;大球水位不低于1.85;方向=大球;金额=50",
      "球队:拜仁;主场;方向=指定球队;金额=100",
  };
  std::vector<qiv::Json> rules;
  for (size_t i = 0; rules.size() < count; ++i) {
    qiv::Json rule = qiv_rule_parser_v4::parse_rule_text(sentences[i % std::size(sentences)]).rule;
    rule["id"] = "R" + std::to_string(i);
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Builds synthetic records. For example, i=7 gives lid "102", league 意甲, away 拜仁 (every seventh
// game), minute 7, score 1:1, home_handicap -0.5 and away_odds 0.75+7*0.02=0.89.
std::vector<b::GameRecord> live_games(size_t count) {
  static const char* const leagues[] = {"英超", "西甲", "意甲", "德甲", "中超"};
  std::vector<b::GameRecord> games;
  for (size_t i = 0; i < count; ++i) {
    b::GameRecord g;
    g.gid = std::to_string(800000 + i);
    g.gidm = std::to_string(700000 + i);
    g.lid = std::to_string(100 + i % 5);
    g.league = leagues[i % 5];
    g.home = "主队" + std::to_string(i);
    g.away = i % 7 == 0 ? "拜仁" : "客队" + std::to_string(i);
    g.strong = i % 2 ? "H" : "C";
    g.clock = "2H^" + std::to_string(i % 90);
    g.minute = static_cast<long long>(i % 90);
    g.score_h = static_cast<long long>(i % 3);
    g.score_c = static_cast<long long>(i % 2);
    g.handicap_line = "0.5";
    g.handicap_magnitude = 0.5;
    g.home_handicap = i % 2 ? -0.5 : 0.5;
    // The away handicap mirrors the home one, which is read back through * and so holds a value
    // here.
    g.away_handicap = -*g.home_handicap;
    g.home_odds = 0.9;
    g.away_odds = 0.75 + (i % 10) * 0.02;
    g.total_line = "2.5";
    g.total_value = 2.5;
    g.over_odds = 1.9;
    g.under_odds = 0.85;
    games.push_back(std::move(g));
  }
  return games;
}

void BM_RuleMatchPass(benchmark::State& state) {
  // Loaded first so that b::rule_match goes through the current engine's slot.
  qiv_rule_runner_v3_5_auto::load();
  const std::vector<qiv::Json> rules = parsed_rules(200);
  const std::vector<b::GameRecord> games = live_games(300);
  // Rules and games are built outside the loop, so only the matching is timed.
  for (auto _ : state) {
    size_t matches = 0;
    for (const qiv::Json& rule : rules)
      for (const b::GameRecord& game : games) matches += b::rule_match(game, rule).verdict == "MATCH";
    benchmark::DoNotOptimize(matches);
  }
  // Each iteration counts 200 × 300 = 60,000 rule and game pairs.
  state.SetItemsProcessed(state.iterations() * rules.size() * games.size());
}
BENCHMARK(BM_RuleMatchPass)->Unit(benchmark::kMillisecond);

}  // namespace

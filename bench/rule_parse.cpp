// Parse speed of the local rule parser over real rule sentences: the built-in
// examples and the sentences users write (scope, direction, amount, conditions).
// Time per iteration is the time for one sentence, in microseconds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qiv_rule_parser_v4/pipeline.hpp"

namespace {

namespace p4 = qiv_rule_parser_v4;

const std::vector<std::string>& sentences() {
  static const std::vector<std::string> all = {
      // Built-in examples of the rules panel.
      "例1：滚球；方向=小球；金额=50",
      "例2：滚球；65分钟以上；方向=小球；金额=50",
      "例3：赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50",
      "例4：滚球；比分=1:2；方向=主队；金额=50",
      "例5：今天未开赛的比赛；滚球；5分钟以上；方向=小球；金额=50",
      "例6：滚球；65分钟以上；落后2球；方向=落后队；落后队赔率>=0.70；金额=50",
      "例7：滚球；85分钟以上；方向=受让方；赔率=0.39<=受让方赔率<0.80；平手盘=排除；每场=最多下注一次；金额=50",
      "例8：滚球；82分钟以上；方向=受让方；受让方落后1球；赔率=0.45<=受让方赔率<0.85；平手盘=排除；每场=最多下注一次；金额=50",
      "例9：滚球；65分钟以上；方向=落后队；落后2球；落后队赔率>=0.70；每场=最多下注一次；金额=50",
      "滚球；\n82分钟以上；\n方向=受让方；\n赔率=0.45<=受让方赔率<0.85；\n平手盘=排除；\n每场=最多下注一次；\n金额=50",
      // Scope, direction and amount.
      "今天英超比赛;方向=主队;金额=50",
      "今天所有比赛",
      "美东时间今天没有开赛的比赛;方向=小球;金额=50",
      "纽约时间今天全部球赛;买大球50",
      "五大联赛;联赛:中超;方向=主队;金额=30",
      "联赛:英超和意甲与德甲、法甲|西甲,荷甲;方向=买主队;金额=50",
      "西甲和英超的比赛;买入让球那边，30",
      "球队:拜仁;主场;方向=指定球队;金额=100",
      "皇马客场;买皇家马德里 100",
      "今晚所有比赛;方向=大球;金额=50",
      "市场:滚球让球;方向=领先队;金额=50",
      "玩法:全场大小球主盘口;方向=小球;金额=50",
      // Conditions and the other rule kinds.
      "滚球;60-75分钟;比分1:0或2:1;方向=主队;金额=50",
      "滚球;分钟:60<=分钟<=75;至少领先1球;方向=领先队;金额=50",
      "今天所有比赛;让球0.5到1;主队赔率>=1.9;方向=主队;金额=50",
      "今天所有比赛;大小球>=2.5;大球水位不低于1.85;方向=大球;金额=50",
      "下半场进球数>=1;红牌差>=1;方向=落后队;金额=50",
      "开赛买小球50，30分钟没有进球买大球100",
      "赛前让球方在开赛前1分钟让球盘口至少1球；滚球中如果这支赛前强队落后2球，买赛前让球方",
      "可重复，间隔10分钟;滚球;方向=小球;金额=50",
      "",
  };
  return all;
}

void BM_ParseRuleSentence(benchmark::State& state) {
  const auto& all = sentences();
  size_t i = 0;
  for (auto _ : state) {
    auto result = p4::parse_rule_text(all[i]);
    benchmark::DoNotOptimize(result);
    i = (i + 1) % all.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRuleSentence)->Unit(benchmark::kMicrosecond);

// One typical sentence with a picked match (fixture marking and team binding).
void BM_ParseWithPickedMatch(benchmark::State& state) {
  const qiv::Json scope = qiv::Json::parse(
      R"({"version":1,"mode":"match","items":[{"home_name":"皇家马德里","away_name":"巴塞罗那"},)"
      R"({"home_name":"拜仁慕尼黑","away_name":"多特蒙德"}]})");
  for (auto _ : state) {
    auto result = p4::parse_rule_text("皇家马德里对巴塞罗那;滚球;买巴塞罗那 金额=50", &scope);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ParseWithPickedMatch)->Unit(benchmark::kMicrosecond);

}  // namespace

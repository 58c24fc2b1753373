// The status lines of live rules scoped to one team, on a fake wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "auto_cycle_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status_memory.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
using std::chrono::milliseconds;

using Row = std::map<std::string, std::string>;

// A live list reply with the given rows (tags to texts), one `ec` per row.
std::string reply(const std::vector<Row>& rows) {
  std::string xml = "<serverresponse><code>617</code><totalDataCount>" + std::to_string(rows.size()) +
                    "</totalDataCount>";
  for (const Row& row : rows) {
    xml += "<ec><game>";
    for (const auto& [tag, value] : row) xml += "<" + tag + ">" + value + "</" + tag + ">";
    xml += "</game></ec>";
  }
  return xml + "</serverresponse>";
}

Row main_row(const std::string& gid, const std::string& gopen = "Y") {
  return Row{{"GID", gid},          {"TEAM_H", "北港联"},   {"TEAM_C", "东城竞技"}, {"LEAGUE", "英格兰超级联赛"},
             {"IS_RB", "Y"},        {"ISMASTER", "Y"},      {"GOPEN", gopen},       {"RETIMESET", "2H^70"},
             {"RATIO_RE", "0.5"},   {"IOR_REH", "0.92"},    {"IOR_REC", "0.94"},    {"RATIO_ROUO", "2.5"},
             {"IOR_ROUC", "0.90"},  {"IOR_ROUH", "0.96"}};
}

Json team_rule(const std::string& id, const std::string& market = "total", const Json& extra = Json::object()) {
  Json r = under_rule(id, {{"scope", {{"team", {{"input", " 北港联 "}}}}}});
  if (market != "total") {
    r["market"] = market;
    r["bet_target"] = "H";
  }
  r.update(extra);
  return r;
}

class StatusLines : public AutoCycleTest {
 protected:
  void SetUp() override {
    AutoCycleTest::SetUp();
    e::_diag_cache().clear();
  }
  std::string diagnose(const Json& rule, const std::vector<GameRecord>& games, const std::string& raw = "") {
    return printed([&] { e::diagnose_live_rule(rule, games, raw, state_); });
  }
  double now() const { return clock_->unix_seconds(); }
};

GameRecord at_minute(long long minute) {
  GameRecord g = live_game("G1");
  g.clock = "2H^" + std::to_string(minute);
  g.minute = minute;
  return g;
}

TEST_F(StatusLines, AnUnchangedCheckShowsAgainOnlyAfterThirtySecondsOrANewMinute) {
  const Json rule = team_rule("T1");
  const std::string first = diagnose(rule, {at_minute(60)});
  EXPECT_TRUE(text::starts_with(first, "[检测] 北港联 | 60' | ")) << first;
  EXPECT_TRUE(text::ends_with(first, " | 大小 2.5 | 大 0.9 / 小 0.96\n")) << first;
  clock_->advance(milliseconds(29'900));
  EXPECT_EQ(diagnose(rule, {at_minute(60)}), "");
  clock_->advance(milliseconds(100));
  EXPECT_EQ(diagnose(rule, {at_minute(60)}), first);
  clock_->advance(milliseconds(5'000));
  EXPECT_TRUE(text::starts_with(diagnose(rule, {at_minute(61)}), "[检测] 北港联 | 61' | "));
  // Keyed by team and game: a second rule on the team with the same status stays silent.
  EXPECT_EQ(diagnose(team_rule("T2"), {at_minute(61)}), "");
  // A rule that matches prints nothing here (the cycle reports hits).
  EXPECT_EQ(diagnose(rule, {at_minute(70)}), "");
}

TEST_F(StatusLines, OnlyLiveRulesNamingATeamGetLines) {
  for (const Json& rule : {team_rule("P", "total", {{"phase", "prematch"}}), under_rule("ALL"),
                           team_rule("B", "total", {{"scope", {{"team", {{"input", "  "}}}}}})})
    EXPECT_EQ(diagnose(rule, {at_minute(60)}, reply({})), "");
}

TEST_F(StatusLines, DoneShowsThreeTimesPerEventEvenAcrossACacheReset) {
  event("T3:G1:live:total", {{"status", "FILLED"}});
  std::string out;
  for (int i = 0; i < 5; ++i) {
    out += diagnose(team_rule("T3"), {at_minute(70)});
    e::_diag_cache().clear();
  }
  const std::string line = "[已完成] 北港联 | 70' | 本场规则已执行，禁止重复下注 | 大小 2.5 | 大 0.9 / 小 0.96\n";
  EXPECT_EQ(out, line + line + line);
  EXPECT_EQ(e::_done_diag_counts()["T3:G1:live:total"], 3);
  // A repeating rule has no done line: the game counts as pending.
  EXPECT_TRUE(text::starts_with(diagnose(team_rule("T3", "total", {{"once_per_match", false}}), {at_minute(60)}),
                                "[检测]"));
}

TEST_F(StatusLines, ARetryWaitShowsItsSecondsRoundedUp) {
  struct Case {
    double wait;
    const char* shown;  // nullptr: no wait line
  } cases[] = {{2.3, "约 3 秒"}, {0.0005, "约 1 秒"}, {3.0005, "约 3 秒"}, {0, nullptr}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    const std::string id = "W" + std::to_string(++n);
    event(id + ":G1:live:total", {{"status", "CONFIRMED_REJECTED"}, {"retry_after", now() + c.wait}});
    const std::string out = diagnose(team_rule(id), {at_minute(60)});
    if (c.shown)
      EXPECT_EQ(out, "[补投等待] 北港联 | 60' | 上次服务器明确未成功；" + std::string(c.shown) +
                         "后重新按最新盘口判断\n");
    else
      EXPECT_TRUE(text::starts_with(out, "[检测]")) << out;  // due: the rule is checked again
  }
}

TEST_F(StatusLines, WithoutABettableGameTheRawRowsTellWhy) {
  Row no_total = main_row("G7");
  no_total["RATIO_ROUO"] = "x";
  Row no_ratio = main_row("G8");
  no_ratio.erase("RATIO_RE");
  Row not_live = main_row("G4");
  not_live["IS_RB"] = "N";
  Row not_main = main_row("G5");
  not_main["ISMASTER"] = "N";
  struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* market;
    std::string line;
  } cases[] = {
      {"no row", {}, "total", "[等待] 北港联 | 当前滚球列表未找到该球队\n"},
      {"closed, GOPEN empty", {main_row("G2", "")}, "total",
       "[等待] 北港联 | 70' | 滚球主盘暂时封盘/暂停 (GOPEN=空) | 大小 2.5 | 大 0.9 / 小 0.96\n"},
      {"open main row, not bettable", {main_row("G3")}, "handicap",
       "[等待] 北港联 | 70' | 主盘存在但未进入可下注列表 | 让球 0.5 | 主 0.92 / 客 0.94\n"},
      {"total unreadable", {no_total}, "total",
       "[等待] 北港联 | 70' | 大小球盘口/赔率暂不可用 | 大小 x | 大 0.9 / 小 0.96\n"},
      {"handicap line missing", {no_ratio}, "handicap",
       "[等待] 北港联 | 70' | 让球盘口/赔率暂不可用 | 让球 - | 主 0.92 / 客 0.94\n"},
      {"main row ranks first", {not_live, not_main, main_row("G6")}, "total",
       "[等待] 北港联 | 70' | 主盘存在但未进入可下注列表 | 大小 2.5 | 大 0.9 / 小 0.96\n"},
      {"no live main row", {not_live, not_main}, "total", "[等待] 北港联 | 70' | 已找到比赛，但当前没有可用滚球主盘\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnose(team_rule("N" + std::to_string(++n), c.market), {}, reply(c.rows)), c.line);
  }
  // Unparsable replies read as no row.
  EXPECT_EQ(diagnose(team_rule("N0"), {}, "<serverresponse><ec>"), "[等待] 北港联 | 当前滚球列表未找到该球队\n");
}

TEST_F(StatusLines, EachKeyIsThrottledOnItsOwn) {
  const Json rule = team_rule("K1");
  const std::string not_found = "[等待] 北港联 | 当前滚球列表未找到该球队\n";
  EXPECT_EQ(diagnose(rule, {}, reply({})), not_found);
  clock_->advance(milliseconds(5'000));
  EXPECT_TRUE(text::contains(diagnose(rule, {}, reply({main_row("G2", "N")})), "(GOPEN=N)"));
  clock_->advance(milliseconds(5'000));
  EXPECT_EQ(diagnose(rule, {}, reply({})), "");  // still within 30 s of its own line
  clock_->advance(milliseconds(20'000));
  EXPECT_EQ(diagnose(rule, {}, reply({})), not_found);
}

TEST_F(StatusLines, LockedGamesAreNotPending) {
  event("L1:G1:live:total", {{"status", "LOCKED_AMBIGUOUS"}});
  EXPECT_EQ(diagnose(team_rule("L1"), {at_minute(70)}, reply({main_row("G1")})),
            "[等待] 北港联 | 70' | 主盘存在但未进入可下注列表 | 大小 2.5 | 大 0.9 / 小 0.96\n");
}

TEST_F(StatusLines, SiteTextCannotBreakTheLine) {
  Row row = main_row("G1", "");
  row["RATIO_ROUO"] = "2.5\n继续AUTO";
  const std::string out = diagnose(team_rule("S1"), {}, reply({row}));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(text::contains(out, "继续AUTO")) << out;
}

TEST(StatusText, MinuteAndMarketTexts) {
  EXPECT_EQ(e::_minute_text(std::nullopt), "时间未知");
  EXPECT_EQ(e::_minute_text(45), "45'");
  EXPECT_EQ(e::_minute_text(45.0), "45'");
  EXPECT_EQ(e::_minute_text(45.5), "45.5'");
  GameRecord g = live_game("G1");
  g.under_odds.reset();
  EXPECT_EQ(e::_market_text(g, Json{{"market", "total"}}), "大小 2.5 | 大 0.9 / 小 -");
  g.total_line.clear();
  g.over_odds = 1.0;
  EXPECT_EQ(e::_market_text(g, Json{{"market", "total"}}), "大小 - | 大 1.0 / 小 -");
  EXPECT_EQ(e::_market_text(g, Json{{"market", "handicap"}}), "让球 0.5 | 主 0.92 / 客 0.94");
  EXPECT_EQ(e::_team_scope_input(Json{{"scope", {{"team", {{"input", " 北港联 "}}}}}}), "北港联");
  EXPECT_EQ(e::_team_scope_input(Json{{"scope", nullptr}}), "");
}

}  // namespace
}  // namespace qiv::test

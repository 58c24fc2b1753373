// The match-scope selector on a real panel with a fake catalog call and a fake clock:
// refresh outcomes and their status lines, cache ages, the single refresh in flight,
// the catalog event blocks, tags, validation and restoring a saved rule's scope.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "panel_fixture.hpp"
#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_pc_control/rules_panel/scope_selector.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;
namespace mc = qiv_match_catalog;
using namespace std::chrono_literals;

// A minimal game record: gidm is empty and both times are fixed. Only gid, lid, league and the two
// teams vary between games.
Json game(const char* gid, const char* lid, const char* league, const char* home, const char* away) {
  return Json{{"gid", gid},   {"gidm", ""},   {"lid", lid}, {"league", league}, {"home", home},
              {"away", away}, {"datetime", "01-31 03:00p"}, {"systime", "2025-01-31 11:00:00"}};
}

// Two games in two leagues, so league mode lists 2 items and match mode lists 1 game once a league
// is chosen.
Json sample_catalog() {
  return mc::catalog_from_games(Json::array({game("1", "100", "英超", "阿森纳", "切尔西"), game("2", "200", "西甲", "皇马", "巴萨")}),
                                Json::array());
}

class ScopeSelectorTest : public RulesPanelTest {
 protected:
  // The fake clock replaces the default one, so cache ages come only from advance(). The fetch
  // slot is swapped for a lambda that counts calls, records force_refresh and delegates to
  // answer_. Each test sets answer_ before its first switch or refresh.
  void SetUp() override {
    RulesPanelTest::SetUp();
    previous_clock_ = qiv::set_default_clock(clock_);
    saved_slot_ = match_catalog_fetch_slot();
    match_catalog_fetch_slot() = [this](const mc::CatalogFetchOptions& options) {
      ++fetches_;
      forced_.push_back(options.force_refresh);
      return answer_(options);
    };
  }
  // Both slots are restored, the reverse of SetUp, so later tests see the real fetch and clock.
  void TearDown() override {
    match_catalog_fetch_slot() = saved_slot_;
    qiv::set_default_clock(previous_clock_);
    RulesPanelTest::TearDown();
  }
  // Seconds since the fake clock's epoch, as a double, on the same scale as fetched_at.
  double now() const { return std::chrono::duration<double>(clock_->now().time_since_epoch()).count(); }
  mc::CatalogFetchResult fresh(double fetched_at) {
    mc::CatalogFetchResult r;
    r.catalog = sample_catalog();
    r.fetched_at = fetched_at;
    r.cache_state = "refreshed";
    return r;
  }
  // Waits for the worker's two results and hands them to their handlers in order.
  std::vector<std::string> pump() {
    std::vector<std::string> events;
    for (int i = 0; i < 500 && events.size() < 2; ++i) {
      if (auto item = app_->ui_result_queue.try_take()) {
        events.push_back(item->event);
        app_->parts.ui_handlers.at(item->event)(*app_, item->outcome);
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return events;
  }
  void switch_to(const std::string& mode) {
    // Setting the mode and then calling the change hook is the order the panel needs; the hook may
    // start a catalog fetch on a worker.
    ui().match_scope_mode_var = mode;
    app_->parts.match_scope_mode_changed(*app_, true);
  }
  std::string status() { return label_text(ui().match_scope_status_label); }
  // The drawn tag buttons (buttons of earlier drawings wait hidden for deletion).
  std::vector<QPushButton*> tag_buttons() {
    std::vector<QPushButton*> out;
    for (auto* b : ui().match_scope_tags_frame->findChildren<QPushButton*>())
      if (b->isVisibleTo(ui().match_scope_tags_frame)) out.push_back(b);
    return out;
  }
  std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (auto* b : tag_buttons()) out.push_back(b->text().toStdString());
    return out;
  }
  // Moving the combo alone adds nothing. The add call turns the chosen row into a tag.
  void pick_result(int row) {
    ui().match_scope_result_combo->setCurrentIndex(row);
    app_->parts.match_scope_add_selected_result(*app_);
  }

  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<qiv::Clock> previous_clock_;
  MatchCatalogFetch saved_slot_;
  std::function<mc::CatalogFetchResult(const mc::CatalogFetchOptions&)> answer_;
  int fetches_ = 0;
  std::vector<bool> forced_;
};

TEST_F(ScopeSelectorTest, FailedFirstRefreshKeepsSelectionAndFetchesAgainOnNextSwitch) {
  make_app();
  answer_ = [](const mc::CatalogFetchOptions&) -> mc::CatalogFetchResult { throw std::runtime_error("专用浏览器未验证"); };
  switch_to("league");
  // The fetch runs on a worker, so the loading text and flag are visible before pump. The events
  // then arrive as match_catalog_events first and match_catalog second.
  EXPECT_EQ(status(), MATCH_SCOPE_LOADING_TEXT);
  EXPECT_TRUE(ui().match_scope_loading);
  EXPECT_EQ(pump(), (std::vector<std::string>{"match_catalog_events", "match_catalog"}));
  EXPECT_FALSE(ui().match_scope_loading);
  EXPECT_EQ(status(), "比赛数据读取失败，已保留当前选择");
  EXPECT_EQ(calls_starting("warning"), (std::vector<std::string>{"warning 比赛范围 专用浏览器未验证"}));

  answer_ = [this](const mc::CatalogFetchOptions&) { return fresh(now()); };
  // No catalog was ever loaded, so switching modes fetches again. Neither call was forced, and
  // match mode then asks for a league first.
  switch_to("match");
  pump();
  EXPECT_EQ(fetches_, 2);
  EXPECT_EQ(forced_, (std::vector<bool>{false, false}));
  EXPECT_EQ(status(), "请先选择联赛，再选择对应比赛");
}

TEST_F(ScopeSelectorTest, AgesOfFailedAndStaleRefreshes) {
  make_app();
  answer_ = [this](const mc::CatalogFetchOptions&) { return fresh(now()); };
  switch_to("league");
  pump();
  EXPECT_EQ(status(), "找到 2 项；选择后会加入下方标签");

  clock_->advance(95700ms);
  answer_ = [](const mc::CatalogFetchOptions&) -> mc::CatalogFetchResult { throw std::runtime_error("超时"); };
  // The cached catalog is now 95.7 s old. The second press finds a refresh in flight and starts no
  // fetch, so the total stays at 2 (switch plus first press). The age is shown rounded down to 95.
  app_->parts.refresh_match_scope_catalog(*app_, true);
  // A second press during the refresh starts nothing.
  app_->parts.refresh_match_scope_catalog(*app_, true);
  pump();
  EXPECT_EQ(fetches_, 2);
  EXPECT_EQ(status(), "比赛数据刷新失败，正在使用最近成功数据（约95秒前）");
  // After another 10.2 s the age is 105.9, which the filter's status line shows as 105.
  clock_->advance(10200ms);
  app_->parts.match_scope_filter_results(*app_);
  EXPECT_EQ(status(), "找到 2 项；选择后会加入下方标签；使用约105秒前缓存");

  const size_t warnings = calls_starting("warning").size();
  // A stale result reads like a failed refresh with its own age, 61.9 shown as 61, but opens no
  // warning box.
  answer_ = [this](const mc::CatalogFetchOptions&) {
    auto r = fresh(now() - 61.9);
    r.cache_state = "stale";
    r.age_seconds = 61.9;
    return r;
  };
  app_->parts.refresh_match_scope_catalog(*app_, true);
  pump();
  EXPECT_EQ(status(), "比赛数据刷新失败，正在使用最近成功数据（约61秒前）");
  EXPECT_EQ(calls_starting("warning").size(), warnings);
}

TEST_F(ScopeSelectorTest, SingleFlightWaitIsLoggedTwiceRefreshWaitFirst) {
  make_app();
  answer_ = [this](const mc::CatalogFetchOptions& options) {
    // The fake fetch reports a single-flight wait through the options' logger. The panel also logs
    // a CATALOG_REFRESH_WAIT with the same fields, earlier, under the [比赛目录] header, with each
    // field on its own \r\n line.
    options.diagnostic_logger("CATALOG_SINGLEFLIGHT_WAIT", Json{{"source", "GUI"}, {"wait_ms", 12.5}});
    return fresh(now());
  };
  switch_to("league");
  pump();
  const std::string log = control_log();
  const auto refresh = log.find("event=CATALOG_REFRESH_WAIT\r\nsource=GUI\r\nwait_ms=12.5");
  const auto single = log.find("event=CATALOG_SINGLEFLIGHT_WAIT\r\nsource=GUI\r\nwait_ms=12.5");
  ASSERT_NE(refresh, std::string::npos) << log;
  ASSERT_NE(single, std::string::npos);
  EXPECT_LT(refresh, single);
  EXPECT_NE(log.find("[比赛目录]\r\nevent=CATALOG_REFRESH_WAIT"), std::string::npos);
}

TEST_F(ScopeSelectorTest, TagsValidationAndRemoval) {
  make_app();
  // Set before the switch: the switch's fetch runs on a worker at once.
  answer_ = [this](const mc::CatalogFetchOptions&) { return fresh(now()); };
  switch_to("league");
  // Before any catalog arrives, an empty league selection already gives exactly one error.
  const auto no_league = _validated_active_match_scope(*app_).second;
  ASSERT_EQ(no_league.size(), 1u);
  EXPECT_TRUE(qiv::text::ends_with(no_league[0], "按联赛至少选择1项。")) << no_league[0];
  pump();
  pick_result(0);
  pick_result(1);
  // Picking row 0 again adds no duplicate tag.
  pick_result(0);
  EXPECT_EQ(tags(), (std::vector<std::string>{"英超 ×", "西甲 ×"}));
  auto [scope, errors] = _validated_active_match_scope(*app_);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(scope["mode"], "league");

  switch_to("match");
  // Match mode keeps its own selection, so it starts empty, and its error carries a
  // MATCH_SCOPE_EMPTY code prefix.
  EXPECT_EQ(_validated_active_match_scope(*app_).second,
            (std::vector<std::string>{"MATCH_SCOPE_EMPTY：按比赛至少选择1项。"}));
  ui().match_scope_match_league_combo->setCurrentIndex(0);
  app_->parts.match_scope_match_league_selected(*app_);
  EXPECT_EQ(status(), "找到 1 项；选择后会加入下方标签");
  pick_result(0);
  ASSERT_EQ(tags().size(), 1u);

  // The match leaves the catalog: its tag says so, validation names it, removal works.
  answer_ = [this](const mc::CatalogFetchOptions&) {
    auto r = fresh(now());
    r.catalog = mc::catalog_from_games(Json::array({game("2", "200", "西甲", "皇马", "巴萨")}), Json::array());
    return r;
  };
  // The refreshed catalog lacks game 1. The chosen match keeps its tag but is marked invalid, and
  // validation names it by its home team.
  app_->parts.refresh_match_scope_catalog(*app_, true);
  pump();
  ASSERT_EQ(tags().size(), 1u);
  EXPECT_NE(tags()[0].find("（已失效/未找到） ×"), std::string::npos);
  const auto missing = _validated_active_match_scope(*app_).second;
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].rfind("已选范围已失效/未找到：", 0), 0u);
  EXPECT_NE(missing[0].find("阿森纳"), std::string::npos);
  tag_buttons()[0]->click();
  // processEvents runs the events queued by the click before the tags are read again.
  QApplication::processEvents();
  EXPECT_TRUE(tags().empty());
  switch_to("league");
  // Switching back shows the two league tags, kept separately from the match selection.
  EXPECT_EQ(tags().size(), 2u);  // the league selection was kept
}

TEST_F(ScopeSelectorTest, RestoreBeforeAnyCatalogAndOldTeamScope) {
  make_app();
  answer_ = [](const mc::CatalogFetchOptions&) -> mc::CatalogFetchResult { throw std::runtime_error("no"); };
  const Json league_rule = {{"match_scope", {{"version", 1}, {"mode", "league"},
                                              {"items", Json::array({{{"league_id", "100"}, {"display_name", "英超"}}})}}}};
  // Restoring before any catalog marks each tag 待验证 (pending check). Validation reports that no
  // data was read yet rather than accepting the scope.
  _restore_match_scope(*app_, league_rule);
  EXPECT_EQ(tags(), (std::vector<std::string>{"英超（待验证） ×"}));
  EXPECT_EQ(_validated_active_match_scope(*app_).second,
            (std::vector<std::string>{"尚未读取当前 QIV 比赛数据，无法验证已选范围。"}));
  pump();
  const int fetched = fetches_;

  const Json team_rule = {{"scope", {{"team", {{"input", "皇马"}}}}}};
  // The old team scope switches to team mode without fetching or loading. It shows one warning and
  // validation returns the legacy-scope message.
  _restore_match_scope(*app_, team_rule);
  EXPECT_EQ(ui().match_scope_mode_var, "team");
  EXPECT_EQ(fetches_, fetched);
  EXPECT_FALSE(ui().match_scope_loading);
  EXPECT_EQ(calls_starting("warning 旧版球队范围").size(), 1u);
  EXPECT_EQ(_validated_active_match_scope(*app_).second,
            (std::vector<std::string>{mc::LEGACY_TEAM_SCOPE_MESSAGE}));
}

}  // namespace
}  // namespace qiv_pc_control::test

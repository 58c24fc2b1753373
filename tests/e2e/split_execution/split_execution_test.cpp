// A winner executed as split bets through the real site page against the simulator's
// order desk: each split after its own recheck and quote, written ahead, proven against
// today's wagers; outcomes that are not proven lock the event; an attempt left in flight
// is settled against today's wagers before anything else is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/engine_layout.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/site_operations.hpp"
#include "qiv_rule_runner_v3_5_auto/attempt_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_arbitration.hpp"
#include "qiv_rule_runner_v3_5_auto/cross_rule_locks.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"
#include "support/site_page.hpp"
#include "util/clock.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"
#include "util/text.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace b = qiv_rule_runner_v3_3;
namespace core = qiv_single_bet_test_v1_5;

class SplitExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = &shared_site_page();
    if (!core::site_session().complete()) {
      ASSERT_TRUE(page_->learn_until_complete());
    }
    previous_clock_ = set_default_clock(clock_);
    fresh();
  }
  // A new rule and event on an empty ledger, limits 10 to 40.
  void fresh() {
    sim().control_post("/faults/clear");
    orders({{"reset", true}, {"gold_gmin", "10"}, {"gold_gmax", "40"}});
    std::filesystem::remove(b::STATE_PATH());
    state_ = b::load_state(b::STATE_PATH());
    for (const b::GameRecord& g : b::fetch_live_games_direct(ws(), pending()))
      if (g.handicap_magnitude && g.total_value) {
        game_ = g;
        break;
      }
    ASSERT_FALSE(game_.gid.empty());
    rule_ = valid_rule("split_" + std::to_string(++serial_), "handicap", "H", Json{{"stake", 100}});
    write_rules(Json::array({rule_}));
    key_ = e::event_state_key(state_, rule_, Json(game_.gid));
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    sim().control_post("/faults/clear");
  }

  SimProcess& sim() { return page_->site->sim(); }
  platform::WebSocket& ws() { return *page_->ws; }
  core::PendingEventQueue* pending() { return &page_->pending; }
  void orders(const Json& controls) { sim().control_post("/state", Json{{"orders", controls}}); }
  Json ledger() { return sim().control_get("/state")["orders"]["ledger"]; }
  std::vector<std::string> request_kinds() {
    std::vector<std::string> kinds;
    for (const Json& r : sim().requests()) {
      const std::string p = r["form"].value("p", "");
      if (p == "FT_order_view" || p == "FT_bet") kinds.push_back(p);
    }
    return kinds;
  }
  int bets() {
    int n = 0;
    for (const std::string& k : request_kinds()) n += k == "FT_bet";
    return n;
  }
  Json event() { return b::load_state(b::STATE_PATH())["events"][key_]; }

  std::string execute(const Json* context = nullptr) {
    ::testing::internal::CaptureStdout();
    try {
      e::execute_market().get()(ws(), pending(), state_, game_, rule_, Json::object(), context);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  static inline int serial_ = 0;
  SitePage* page_ = nullptr;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<Clock> previous_clock_;
  Json state_;
  b::GameRecord game_;
  Json rule_;
  std::string key_;
};

TEST_F(SplitExecution, StakeAboveTheServerMaximumFillsInSplitsEachAfterItsOwnQuote) {
  sim().clear_log();
  const std::string out = execute();
  const Json placed = ledger();
  ASSERT_EQ(placed.size(), 3u) << out;
  EXPECT_EQ(placed[0]["gold"], "40");
  EXPECT_EQ(placed[1]["gold"], "40");
  EXPECT_EQ(placed[2]["gold"], "20");
  EXPECT_EQ(request_kinds(), (std::vector<std::string>{"FT_order_view", "FT_bet", "FT_order_view", "FT_bet",
                                                       "FT_order_view", "FT_bet"}));
  EXPECT_TRUE(text::contains(out, "[拆单] 目标=100；已确认=40；剩余=60；当前最大=40；本笔=40")) << out;
  const Json ev = event();
  EXPECT_EQ(ev["status"], "FILLED");
  EXPECT_EQ(ev["confirmed_filled_amount"], 100);
  EXPECT_TRUE(ev["pending_attempt"].is_null());
  EXPECT_EQ(ev["confirmed_ticket_ids"].size(), 3u);

  // A finished event ends at once, reading nothing.
  sim().clear_log();
  execute();
  EXPECT_TRUE(request_kinds().empty());
}

TEST_F(SplitExecution, ARestBelowTheServerMinimumStopsWithoutBettingIt) {
  rule_["stake"] = 45;
  write_rules(Json::array({rule_}));
  sim().clear_log();
  const std::string out = execute();
  EXPECT_EQ(bets(), 1) << out;
  EXPECT_EQ(ledger().size(), 1u);
  const Json ev = event();
  EXPECT_EQ(ev["status"], "STOPPED_MARKET_UNAVAILABLE");
  EXPECT_EQ(ev["reason"], "剩余金额无法满足服务器允许范围 10.0～40.0");
  EXPECT_EQ(ev["confirmed_filled_amount"], 40);
}

TEST_F(SplitExecution, QuotesWithoutLimitsStopTheOrder) {
  orders({{"quote_limits", false}});
  sim().clear_log();
  execute();
  EXPECT_EQ(bets(), 0);
  EXPECT_EQ(event()["reason"], "服务器最大可下注金额 gold_gmax 缺失、无法解析或不大于0");
}

TEST_F(SplitExecution, UnprovenOutcomesLockAndDefiniteRejectionsWait) {
  struct Case {
    const char* name;
    Json outcome;
    bool wagers_logged_out;
    const char* status;
    std::size_t placed;
  } cases[] = {
      {"560 unplaced", {{"kind", "code"}, {"code", "560"}, {"placed", false}}, false, "LOCKED_AMBIGUOUS", 0},
      {"560 placed", {{"kind", "code"}, {"code", "560"}, {"placed", true}}, false, "PARTIALLY_FILLED", 1},
      {"drop placed", {{"kind", "drop"}, {"placed", true}}, false, "PARTIALLY_FILLED", 1},
      {"555 unplaced", {{"kind", "code"}, {"code", "555"}, {"placed", false}}, false, "CONFIRMED_REJECTED", 0},
      {"560 booked twice", {{"kind", "code"}, {"code", "560"}, {"placed", true}, {"copies", 2}}, false,
       "LOCKED_AMBIGUOUS", 2},
      {"555 unplaced, wagers logged out", {{"kind", "code"}, {"code", "555"}, {"placed", false}}, true,
       "LOCKED_AMBIGUOUS", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The first split's outcome is the case's; a filled first split lets the second fail
    // through the rules file, so the execution ends after one bet.
    orders({{"bet_outcomes", Json::array({c.outcome})}});
    if (c.wagers_logged_out)
      for (int i = 0; i < 6; ++i)  // the baseline read passes, every later read is logged out
        sim().add_fault(Json{{"match", "p=get_today_wagers"}, {"kind", "raw"}, {"status", 200},
                             {"body", "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>"},
                             {"skip", i == 0 ? 1 : 0}});
    if (std::string(c.status) == "PARTIALLY_FILLED") {
      rule_["stake"] = 80;
      write_rules(Json::array({rule_}));
    }
    sim().clear_log();
    std::string out;
    if (std::string(c.status) == "PARTIALLY_FILLED") {
      // The rest is bet as well: the fill proven from today's wagers counted once.
      out = execute();
      EXPECT_EQ(event()["status"], "FILLED") << out;
      EXPECT_EQ(ledger().size(), 2u);
      continue;
    }
    out = execute();
    EXPECT_EQ(bets(), 1) << out;
    EXPECT_EQ(ledger().size(), c.placed);
    const Json ev = event();
    EXPECT_EQ(ev["status"], c.status) << out;
    if (std::string(c.status) == "LOCKED_AMBIGUOUS") {
      EXPECT_TRUE(ev["pending_attempt"].is_object());
      if (c.placed == 2) {
        const Json placed = ledger();
        EXPECT_EQ(ev["seen_wager_ids"], Json::array({placed[0]["w_id"], placed[1]["w_id"]}));
      }
    } else {
      EXPECT_TRUE(text::contains(out, "[确认未成功] code=555，累计仍为0/100。5秒后重新检查规则并取得全新报价。")) << out;
      // Nothing within the wait; a fresh recheck after it.
      clock_->advance(std::chrono::seconds(3));
      sim().clear_log();
      execute();
      EXPECT_EQ(bets(), 0);
      clock_->advance(std::chrono::seconds(3));
      execute();
      EXPECT_EQ(event()["status"], "FILLED");
    }
    // A locked event is never sent again.
    sim().clear_log();
    execute();
    if (std::string(c.status) == "LOCKED_AMBIGUOUS") {
      EXPECT_EQ(bets(), 0);
    }
  }
}

// Every wager the site booked for an order is counted, ticket or not, and a wager that
// shows late is counted before anything else of its event is sent: an order booked
// twice locks with both ids, a late wager of a rejected attempt is its fill, a write
// ahead that is not proven on disk sends nothing, and a browser recovery needed during
// the proof leaves the attempt to the reconciliation after it.
TEST_F(SplitExecution, EveryBookedWagerIsCountedAndNeverBetAgain) {
  enum class Fault { kNone, kTwinAfterSubmit, kFolderFlush, kRecoveryInProof };
  struct Case {
    const char* name;
    Json outcomes;
    Fault fault;
    bool late;              // the desk's clock moves 12 s on after the first execution
    int bets;               // FT_bet requests in all, three more passes included
    std::size_t placed;     // wagers in the site's ledger
    const char* status;     // the event at the end
    const char* line;       // printed on the way
  } cases[] = {
      {"reset and re-sent: booked twice", Json::array({Json{{"kind", "reset"}, {"placed", true}}}), Fault::kNone,
       false, 2, 2, "LOCKED_AMBIGUOUS", "[注单核对] 本笔提交后今日注单出现多笔符合的新注单："},
      {"555, the wager shows after 12 s",
       Json::array({Json{{"kind", "code"}, {"code", "555"}, {"placed", true}, {"delay", 12}}}), Fault::kNone, true, 1,
       1, "FILLED", "[迟到注单] 被拒绝的提交（code=555）在今日注单出现："},
      {"a ticket and a twin wager", Json::array(), Fault::kTwinAfterSubmit, false, 1, 2, "LOCKED_AMBIGUOUS",
       "[注单核对] 本笔提交后今日注单出现多笔符合的新注单："},
      {"the folder flush of the write ahead fails", Json::array(), Fault::kFolderFlush, false, 0, 0, "PENDING",
       "[提交前] 提交前保护记录未能确认写入磁盘：无法将文件夹同步到磁盘："},
      {"browser recovery needed during the proof", Json::array(), Fault::kRecoveryInProof, false, 1, 1, "FILLED",
       "[崩溃恢复核对] 已确认今日注单="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    rule_["stake"] = 40;
    write_rules(Json::array({rule_}));
    orders({{"bet_outcomes", c.outcomes}});
    sim().clear_log();

    // The faults, each through its seam.
    std::optional<ScopedHook<e::SubmitOnceFn>> twin;
    if (c.fault == Fault::kTwinAfterSubmit)
      twin.emplace(e::submit_once(), [this](auto& w, auto* p, const Json& gid, auto side, const Json& stake,
                                            const auto& q, auto wtype, bool rb, auto label) {
        const e::SubmitResult r = e::submit_once_direct(w, p, gid, side, stake, q, wtype, rb, label);
        orders({{"add_wagers", Json::array({Json{{"w_id", "OU900077"}, {"gid", game_.gid}, {"bet_wtype", "RE"},
                                                  {"type", "H"}, {"gold", "40"}}})}});
        return r;
      });
    std::optional<ScopedHook<int(int)>> flush;
    if (c.fault == Fault::kFolderFlush)
      flush.emplace(qiv::json::fsync_slot(), [](int fd) {
        struct stat st {};
        const auto saved = qiv::json::read_file(b::STATE_PATH(), qiv::json::kStateFileCap);
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && saved && text::contains(*saved, "\"ATTEMPTING\""))
          return EIO;
        return qiv::json::fsync_slot().initial()(fd);
      });
    std::optional<ScopedHook<b::TodayWagersFn>> lost_page;
    if (c.fault == Fault::kRecoveryInProof)
      lost_page.emplace(b::today_wagers_slot(), [this](auto& w, auto* p) {
        if (bets() > 0) throw e::BrowserRecoveryNeeded("PC 网页登录状态=LOGGED_OUT");
        return b::today_wagers_direct(w, p);
      });

    std::string out;
    if (c.fault == Fault::kRecoveryInProof) {
      ::testing::internal::CaptureStdout();
      EXPECT_THROW(e::execute_market().get()(ws(), pending(), state_, game_, rule_, Json::object(), nullptr),
                   e::BrowserRecoveryNeeded);
      out = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(event()["status"], "ATTEMPTING") << out;
      EXPECT_TRUE(event()["pending_attempt"].is_object());
      lost_page.reset();  // the browser is recovered; the reconciliation follows
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(e::reconcile_incomplete_attempts().get()(ws(), pending(), state_), 1);
      out += ::testing::internal::GetCapturedStdout();
    } else {
      out = execute();
    }
    if (c.late) {
      EXPECT_EQ(state_["events"][key_]["status"], "CONFIRMED_REJECTED") << out;
      orders({{"advance", 12}});
    }
    // Three more passes, each after the rejection's wait.
    for (int pass = 0; pass < 3; ++pass) {
      clock_->advance(std::chrono::seconds(6));
      out += execute();
    }
    EXPECT_TRUE(text::contains(out, c.line)) << out;
    EXPECT_EQ(bets(), c.bets) << out;
    const Json placed = ledger();
    EXPECT_EQ(placed.size(), c.placed) << out;
    const Json ev = state_["events"][key_];
    EXPECT_EQ(ev["status"], c.status) << out;
    if (std::string(c.status) == "LOCKED_AMBIGUOUS") {
      EXPECT_EQ(ev["seen_wager_ids"], Json::array({placed[0]["w_id"], placed[1]["w_id"]})) << out;
      EXPECT_TRUE(text::contains(out, placed[0]["w_id"].get<std::string>() + ", " +
                                          placed[1]["w_id"].get<std::string>()))
          << out;
    }
    if (std::string(c.status) == "FILLED") {
      EXPECT_EQ(ev["confirmed_wager_ids"], Json::array({placed[0]["w_id"]})) << out;
      EXPECT_EQ(ev["confirmed_filled_amount"], 40);
      EXPECT_EQ(event(), ev);  // on disk as in memory
    }
  }
}

TEST_F(SplitExecution, TheRulesStakeEditedAfterASplitStopsTheOrder) {
  orders({{"bet_outcomes", Json::array({Json{{"kind", "code"}, {"code", "555"}, {"placed", false}}})}});
  execute();  // rejected: waits 5 s with nothing confirmed
  rule_["stake"] = 80;
  write_rules(Json::array({rule_}));
  clock_->advance(std::chrono::seconds(6));
  const std::string out = execute();
  EXPECT_EQ(event()["status"], "STOPPED_RULE_NO_LONGER_MATCHES") << out;
  EXPECT_EQ(event()["reason"], "规则目标金额已经变化");
}

TEST_F(SplitExecution, RulesUnreadableBeforeAFillCancelsAndKeepsPending) {
  std::filesystem::remove(engine_rules_path());
  std::filesystem::create_directory(engine_rules_path());  // a folder cannot be read as the file
  sim().clear_log();
  const std::string out = execute();
  std::filesystem::remove(engine_rules_path());
  write_rules(Json::array({rule_}));
  EXPECT_EQ(bets(), 0);
  EXPECT_TRUE(text::contains(out, "[最终复核] 当前无法安全读取最新规则文件，取消本笔；不会按旧规则下注。")) << out;
  EXPECT_EQ(event()["status"], "PENDING");
}

TEST_F(SplitExecution, ARuleEditedBetweenTheTwoReReadsQuotesAgainBeforeAnyBet) {
  rule_["stake"] = 40;
  write_rules(Json::array({rule_}));
  // The rules file changes while the first quote is taken.
  const auto original = e::quote().get();
  int quotes = 0;
  e::quote().set([&](platform::WebSocket& w, core::PendingEventQueue* p, const Json& gid, std::string_view side,
                     std::string_view wtype) {
    if (++quotes == 1) {
      Json edited = rule_;
      edited["name"] = "改过的名字";
      write_rules(Json::array({edited}));
    }
    return original(w, p, gid, side, wtype);
  });
  sim().clear_log();
  std::string out;
  try {
    out = execute();
  } catch (...) {
    e::quote().set(original);
    throw;
  }
  e::quote().set(original);
  EXPECT_TRUE(text::contains(out, "[重新报价] 检测到规则刚刚变化，重新读取比赛与报价。")) << out;
  EXPECT_EQ(request_kinds(), (std::vector<std::string>{"FT_order_view", "FT_order_view", "FT_bet"}));
  EXPECT_EQ(event()["status"], "FILLED");
}

// The winner's group lock, claimed before the execution, is released when the order
// is finished or nothing was sent, and kept while the event still needs the group.
TEST_F(SplitExecution, TheGroupLockIsReleasedOnlyWhenTheOrderEnds) {
  struct Case {
    const char* name;
    int stake;
    Json outcomes;
    bool rules_unreadable;
    const char* status;
    bool released;
  } cases[] = {
      {"filled", 100, Json::array(), false, "FILLED", true},
      {"stopped below the minimum", 45, Json::array(), false, "STOPPED_MARKET_UNAVAILABLE", true},
      {"nothing sent", 100, Json::array(), true, "PENDING", true},
      {"locked", 100, Json::array({Json{{"kind", "code"}, {"code", "560"}, {"placed", false}}}), false,
       "LOCKED_AMBIGUOUS", false},
      {"rejected, waiting", 100, Json::array({Json{{"kind", "code"}, {"code", "555"}, {"placed", false}}}), false,
       "CONFIRMED_REJECTED", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    rule_["stake"] = c.stake;
    write_rules(Json::array({rule_}));
    orders({{"bet_outcomes", c.outcomes}});
    const std::string group = e::cross_rule_group_key(game_, rule_);
    ASSERT_TRUE(e::claim_cross_rule_lock(state_, Json(group), rule_["id"], Json(key_)));
    const Json context{{"enabled", true}, {"group_key", group}, {"owner_rule_id", rule_["id"]},
                       {"rule_event_key", key_}};
    if (c.rules_unreadable) {
      std::filesystem::remove(engine_rules_path());
      std::filesystem::create_directory(engine_rules_path());
    }
    const std::string out = execute(&context);
    if (c.rules_unreadable) {
      std::filesystem::remove(engine_rules_path());
      write_rules(Json::array({rule_}));
    }
    EXPECT_EQ(event()["status"], c.status) << out;
    const Json saved = b::load_state(b::STATE_PATH());
    EXPECT_EQ(saved["cross_rule_locks"].contains(group), !c.released) << out;
    if (std::string(c.status) == "CONFIRMED_REJECTED") {
      // The retry after the wait fills the order and then lets the group go.
      clock_->advance(std::chrono::seconds(6));
      execute(&context);
      EXPECT_EQ(event()["status"], "FILLED");
      EXPECT_FALSE(b::load_state(b::STATE_PATH())["cross_rule_locks"].contains(group));
    }
  }
}

// A rule with a minute condition prints which clock text the site gave and which
// minute was read from it before every split.
TEST_F(SplitExecution, TheMinuteLineShowsTheSitesClockAtTheFinalRecheck) {
  const Json row{{"GID", "4199998"},  {"GIDM", "799998"},   {"LID", "100021"},   {"LEAGUE", "英超"},
                 {"TEAM_H", "甲队"},   {"TEAM_C", "乙队"},     {"STRONG", "H"},     {"IS_RB", "Y"},
                 {"ISMASTER", "Y"},   {"GOPEN", "Y"},       {"RETIMESET", "2H^67"}, {"SCORE_H", "1"},
                 {"SCORE_C", "0"},    {"REDCARD_H", "0"},   {"REDCARD_C", "0"},  {"RATIO_RE", "0.5"},
                 {"IOR_REH", "0.92"}, {"IOR_REC", "0.96"},  {"RATIO_ROUO", "2.5"}, {"RATIO_ROUU", "2.5"},
                 {"IOR_ROUC", "0.95"}, {"IOR_ROUH", "0.85"}};
  sim().control_post("/state", Json{{"games", Json::array({row})}});
  fresh();
  rule_["stake"] = 40;
  rule_["conditions"] = Json::array({Json{{"field", "minute"}, {"op", ">"}, {"value", 60}}});
  write_rules(Json::array({rule_}));
  const std::string out = execute();
  sim().control_post("/state", Json{{"generate", {{"count", 20}, {"seed", 1}, {"prematch", 10}}}});
  EXPECT_TRUE(text::contains(
      out, "[分钟诊断] 阶段=最终复核；gid=4199998；RETIMESET=2H^67；parse_minute=67；同gid匹配行数=1"))
      << out;
  EXPECT_EQ(event()["status"], "FILLED") << out;
}

// An attempt written ahead whose bet reached the site (or not) but whose outcome was
// never settled (the process died) is proven from today's wagers and never sent again.
class AttemptRecovery : public SplitExecution {
 protected:
  // The event "ATTEMPTING" 40 of 100 on the current baseline, with `confirmed` before it.
  void write_attempt(const Json& further = Json::object()) {
    const std::set<std::string> baseline = e::baseline_ids(ws(), pending());
    Json fields{{"phase", "live"},
                {"market", "handicap"},
                {"gid", game_.gid},
                {"pending_attempt",
                 {{"amount", 40},
                  {"baseline_ids", Json(std::vector<std::string>(baseline.begin(), baseline.end()))},
                  {"gid", game_.gid},
                  {"side", "H"},
                  {"wtype", "RE"},
                  {"expected_type", "H"},
                  {"phase", "live"},
                  {"market", "handicap"},
                  {"started_at", "2026-01-01 00:00:00"}}}};
    fields.update(further);
    e::_mark_progress(state_, key_, 100, 0, "ATTEMPTING", fields);
  }
  void add_wager(const std::string& id) {
    orders({{"add_wagers", Json::array({Json{{"w_id", id}, {"gid", game_.gid}, {"bet_wtype", "RE"}, {"type", "H"},
                                              {"gold", "40"}}})}});
  }
  std::string recover() {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(e::reconcile_incomplete_attempts().get()(ws(), pending(), state_), 1);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(AttemptRecovery, APlacedBetIsConfirmedFromTodaysWagers) {
  write_attempt();
  add_wager("OU900001");
  sim().clear_log();
  const std::string out = recover();
  EXPECT_TRUE(text::contains(out, "[崩溃恢复核对] 已确认今日注单=OU900001，不会重复提交该笔。")) << out;
  EXPECT_EQ(bets(), 0);
  const Json ev = event();
  EXPECT_EQ(ev["status"], "PARTIALLY_FILLED");
  EXPECT_EQ(ev["confirmed_filled_amount"], 40);
  EXPECT_EQ(ev["code"], "RECOVERED_FROM_TODAY_WAGERS");
  // The execution then goes on with the rest, never repeating the settled split.
  execute();
  EXPECT_EQ(event()["status"], "FILLED");
  EXPECT_EQ(ledger().size(), 3u);  // the recovered 40, then 40 and 20
}

TEST_F(AttemptRecovery, EveryUnprovenAttemptLocks) {
  struct Case {
    const char* name;
    std::vector<std::string> added;  // wagers placed after the baseline
    bool logged_out;                 // every read of today's wagers
    bool already_counted;            // the wager's id is already confirmed for the event
    const char* reason;
  } cases[] = {
      {"no wager", {}, false, false, "今日注单已读取但无法明确对应崩溃前提交"},
      {"two wagers", {"OU900011", "OU900012"}, false, false, "今日注单中有多笔新注单符合崩溃前提交，无法确认是哪一笔"},
      {"reads logged out", {"OU900021"}, true, false, "今日注单读取失败，无法核对崩溃前提交"},
      {"already counted", {"OU900031"}, false, true, "今日注单已计入本事件，无法证明崩溃前提交"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_attempt(c.already_counted ? Json{{"confirmed_wager_ids", Json::array({c.added[0]})}} : Json::object());
    for (const std::string& id : c.added) add_wager(id);
    if (c.logged_out)
      for (int i = 0; i < 6; ++i)
        sim().add_fault(Json{{"match", "p=get_today_wagers"}, {"kind", "raw"}, {"status", 200},
                             {"body", "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>"}});
    sim().clear_log();
    const std::string out = recover();
    const Json ev = event();
    EXPECT_EQ(ev["status"], "LOCKED_AMBIGUOUS") << out;
    EXPECT_EQ(ev["reason"], c.reason);
    EXPECT_TRUE(ev["pending_attempt"].is_object());
    if (c.added.size() > 1) {
      EXPECT_EQ(ev["seen_wager_ids"], Json(c.added));
    }
    execute();
    EXPECT_EQ(bets(), 0);
  }
}

}  // namespace
}  // namespace qiv::test

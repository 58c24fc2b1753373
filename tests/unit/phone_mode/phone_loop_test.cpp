// The phone session recovery and the standalone loop's parts on a fake clock, with the
// page operations replaced through their slots; the pruning of deleted rules' state.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/websocket.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_5_auto/browser_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/session_recovery.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/standalone_loop.hpp"
#include "qiv_rule_runner_v3_5_auto/phone/state_pruning.hpp"
#include "qiv_single_bet_test_v1_5/cdp_call.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch.hpp"
#include "qiv_single_bet_test_v1_5/page_fetch_errors.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/engine_layout.hpp"
#include "support/stopping_clock.hpp"
#include "unit/market_facts/state_fixture.hpp"
#include "unit/site_bridge/fake_socket.hpp"
#include "util/clock.hpp"
#include "util/console_io.hpp"
#include "util/user_interrupt.hpp"
#include "util/hook_slot.hpp"
#include "util/settings.hpp"

namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace core = qiv_single_bet_test_v1_5;
using qiv::Json;
using qiv::ScopedHook;
using PendingEventQueue = core::PendingEventQueue;
using WebSocket = qiv::platform::WebSocket;

// Drives the phone-mode recovery helpers and the deleted-rule pruning through their public
// functions. Page reads are swapped for lambdas with ScopedHook, and time runs on a FakeClock, so
// waits are measured rather than slept. The PhoneRecovery fixture installs the fake clock, clears
// the shared site session and the console stop flag before and after each test, and points ADB at
// a missing executable. Tests that need another clock install it themselves and rely on TearDown
// to restore the saved one. Captured console output is split by lines_of and counted by
// count_lines, while StatePruning inspects the saves and stored copy of a state-file fixture.
const char* kGameList = "<serverresponse><totalDataCount>0</totalDataCount></serverresponse>";
// A reply that parses but is a logout notice, not a game list; in the reuse test it counts as a
// failed read just like an HTTP error.
const char* kLoggedOut = "<serverresponse><code>logout</code><msg>请重新登录</msg></serverresponse>";

// Splits at '\n' with getline, so a trailing newline yields no empty last line; a '\r' would stay
// inside a line, which the reuse test checks never happens.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines that contain needle anywhere, not lines equal to it, so a needle can match a
// fragment of a longer line.
int count_lines(const std::vector<std::string>& lines, const std::string& needle) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

// Worked cases: 30 − 12.7 = 17.3 drops to 17. 30 − 29.99 = 0.01 would drop to 0, and 30 − 31 is
// negative; both are raised to the floor of 1. 90 − 0.6 = 89.4 gives 89.
TEST(RecoveryPause, IntervalMinusElapsedInWholeSecondsAtLeastOne) {
  struct Case {
    int interval;
    double elapsed;
    int pause;
  };
  for (const Case c : {Case{30, 12.7, 17}, Case{30, 31.0, 1}, Case{30, 0.0, 30}, Case{30, 29.99, 1},
                       Case{90, 0.6, 89}, Case{90, 89.0, 1}})
    EXPECT_EQ(e::recovery_pause_seconds(c.interval, c.elapsed), c.pause) << c.interval << " " << c.elapsed;
}

TEST(OneLineError, LineBreaksBecomeBlanksAndTheTextIsCut) {
  // Each \r and each \n becomes its own blank, so the CRLF gives two blanks between a and b.
  EXPECT_EQ(e::one_line_error("a\r\nb\nc", 220), "a  b c");
  EXPECT_EQ(e::one_line_error(std::string(300, 'x'), 220), std::string(220, 'x'));
  EXPECT_EQ(e::one_line_error("读取失败读取失败", 4), "读取失败");  // characters, not bytes
  EXPECT_EQ(e::one_line_error("继续AUTO", 120), "继续 AUTO");       // peer text is made console-safe
}

TEST(ReadFailure, KnownByTypeNotByName) {
  struct Case {
    std::exception_ptr error;
    bool read_failure;
  };
  const auto make = [](auto error) { return std::make_exception_ptr(error); };
  // Every typed page-fetch, CDP, WebSocket, live-list and XML error counts whatever its message. A
  // plain runtime_error counts only with the browser's fetch-rejection text; one that merely
  // mentions WebSocket words, or a rules-file error, does not.
  const std::vector<Case> cases = {
      {make(core::PageFetchHTTPError("HTTP 503")), true},
      {make(core::PageFetchTimeout("aborted")), true},
      {make(core::PageFetchRejected("TypeError: Failed to fetch")), true},
      {make(core::PageFetchCDPTimeout("CDP 调用超时：Runtime.evaluate")), true},
      {make(core::CdpTimeout("CDP 调用超时：Runtime.evaluate")), true},
      {make(qiv::platform::WebSocketConnectionError("closed")), true},
      {make(qiv::platform::WebSocketTimeout("receive timed out")), true},
      {make(e::LiveListNotGameList("logged out")), true},
      {make(qiv_rule_runner_v3_3::XmlParseError("not xml")), true},
      {make(std::runtime_error("TypeError: Failed to fetch")), true},
      {make(std::runtime_error("WebSocket Connection words in a rules failure")), false},
      {make(std::runtime_error("规则文件格式错误")), false},
  };
  // Each exception is rethrown and caught as std::exception, so is_read_failure sees the object by
  // its dynamic type, as a caller's catch would.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    try {
      std::rethrow_exception(cases[i].error);
    } catch (const std::exception& err) {
      EXPECT_EQ(e::is_read_failure(err), cases[i].read_failure) << i << " " << err.what();
    }
  }
}

class PhoneRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // set_default_clock returns the clock it replaced, kept so TearDown can put it back even after
    // a test installs its own.
    previous_clock_ = qiv::set_default_clock(clock_);
    core::clear_site_session();
    qiv::reset_console_stop();
    // No adb: the phone is never seen.
    e::set_ADB_EXE("/nonexistent/platform-tools/adb.exe");
  }
  void TearDown() override {
    qiv::reset_console_stop();
    core::clear_site_session();
    qiv::set_default_clock(previous_clock_);
  }
  // Fake monotonic time in seconds; tests only take differences, so the FakeClock's starting point
  // does not matter.
  double seconds() const { return std::chrono::duration<double>(clock_->monotonic().time_since_epoch()).count(); }

  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<qiv::Clock> previous_clock_;
};

Json complete_snapshot() { return Json{{"uid", "u1"}, {"ver", "v1"}, {"ts", "1"}, {"url", "https://x/transform.php"}}; }

TEST_F(PhoneRecovery, ReuseNeedsACompleteSessionOnTheSiteAndAGameList) {
  struct Case {
    const char* name;
    Json snap;
    bool on_site;
    std::vector<std::string> replies;  // "!" throws an HTTP error
    bool reused;
    int reads;
    int retry_lines;
    double waited;
  };
  // An empty ver or an off-site page rejects before any read. Otherwise there are up to three
  // reads with a 2 s pause between them: one failure costs 2.0 s and one retry line, three
  // failures cost 4.0 s and two retry lines.
  const std::vector<Case> cases = {
      {"incomplete", Json{{"uid", "u1"}, {"ver", ""}, {"url", "x"}}, true, {kGameList}, false, 0, 0, 0},
      {"off site", complete_snapshot(), false, {kGameList}, false, 0, 0, 0},
      {"first read", complete_snapshot(), true, {kGameList}, true, 1, 0, 0},
      {"second read", complete_snapshot(), true, {"!", kGameList}, true, 2, 1, 2.0},
      {"logged out with status 200", complete_snapshot(), true, {kLoggedOut, kLoggedOut, kLoggedOut}, false, 3, 2, 4.0},
      {"three errors", complete_snapshot(), true, {"!", "!", "!"}, false, 3, 2, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied per case so each case consumes its own replies from the front.
    std::deque<std::string> replies(c.replies.begin(), c.replies.end());
    int reads = 0;
    ScopedHook fetch(core::page_fetch_slot(), [&](WebSocket&, PendingEventQueue*, const std::string&, double timeout) {
      // Every reuse read is made with a 12 s timeout.
      EXPECT_EQ(timeout, 12);
      ++reads;
      std::string r = replies.front();
      replies.pop_front();
      // The message holds a line break, which the retry output must fold into one line (checked by
      // the '\r' test below).
      if (r == "!") throw core::PageFetchHTTPError("HTTP 503\nService Unavailable");
      return r;
    });
    ScopedHook site(e::_page_is_qiv(), [&](WebSocket&, PendingEventQueue*) { return c.on_site; });
    qiv::test::FakeSocket ws;
    PendingEventQueue pending;
    const double start = seconds();
    testing::internal::CaptureStdout();
    const bool reused = e::_try_reuse_previous_session(ws, &pending, c.snap);
    const auto lines = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(reused, c.reused);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(count_lines(lines, "原地重试"), c.retry_lines);
    // Pauses run on the fake clock, so EXPECT_DOUBLE_EQ can demand exact totals.
    EXPECT_DOUBLE_EQ(seconds() - start, c.waited);
    EXPECT_EQ(count_lines(lines, "原 QIV 登录会话仍有效"), c.reused ? 1 : 0);
    EXPECT_EQ(count_lines(lines, "原会话连续读取失败，才进入重新恢复："), c.reads == 3 && !c.reused ? 1 : 0);
    // Once any read happened, the snapshot's uid is already in the shared site session, whether or
    // not the reuse succeeded.
    if (c.reads > 0) {
      EXPECT_EQ(core::site_session().session_uid, "u1");
    }
    for (const auto& l : lines) EXPECT_EQ(l.find('\r'), std::string::npos);
  }
}

TEST_F(PhoneRecovery, PageCheckComparesTheParsedHost) {
  const std::string host = qiv::settings::site_host();
  struct Case {
    std::string url;
    const char* reason;  // nullptr: the page passes
  };
  // Only the parsed host counts. The host inside another site's query string, a chrome-error page
  // and an empty URL all fail with the same reason.
  const std::vector<Case> cases = {
      {"https://" + host + "/", nullptr},
      {"https://" + host + "/app/live?x=1", nullptr},
      {"https://elsewhere.example/?next=https://" + host + "/", "手机 Chrome 已离开 QIV 网站"},
      {"chrome-error://chromewebdata/", "手机 Chrome 已离开 QIV 网站"},
      {"", "手机 Chrome 已离开 QIV 网站"},
  };
  qiv::test::FakeSocket ws;
  PendingEventQueue pending;
  for (const Case& c : cases) {
    ScopedHook url(e::_page_url(), [&](WebSocket&, PendingEventQueue*) { return c.url; });
    if (!c.reason) {
      EXPECT_NO_THROW(e::_normal_page_check(ws, &pending)) << c.url;
      continue;
    }
    try {
      e::_normal_page_check(ws, &pending);
      ADD_FAILURE() << c.url;
    } catch (const e::BrowserRecoveryNeeded& err) {
      EXPECT_EQ(std::string(err.what()), c.reason);
    }
  }
  // A socket failure while reading the URL becomes BrowserRecoveryNeeded, whose text is a fixed
  // prefix followed by the original message.
  ScopedHook broken(e::_page_url(), [](WebSocket&, PendingEventQueue*) -> std::string {
    throw qiv::platform::WebSocketConnectionError("socket closed");
  });
  try {
    e::_normal_page_check(ws, &pending);
    ADD_FAILURE();
  } catch (const e::BrowserRecoveryNeeded& err) {
    EXPECT_EQ(std::string(err.what()), "无法读取手机 Chrome 页面：socket closed");
  }
}

TEST_F(PhoneRecovery, FullPauseWhenThePhoneWasSeen) {
  const double start = seconds();
  // 17.9 s is dropped to whole seconds, 17; the next call's 0.3 s is raised to the 1 s minimum,
  // for 18 in total.
  e::_wait_recovery_interval(17.9, false);
  EXPECT_DOUBLE_EQ(seconds() - start, 17.0);
  e::_wait_recovery_interval(0.3, false);
  EXPECT_DOUBLE_EQ(seconds() - start, 18.0);
}

TEST_F(PhoneRecovery, PauseAfterAMissingPhonePollsAdbInShortSleeps) {
  testing::internal::CaptureStdout();
  const double start = seconds();
  e::_wait_recovery_interval(7, true);  // adb never comes back
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(seconds() - start, 7.0);
  // With adb missing, the pause runs its full 7 s in short polls; the total may overrun by at most
  // 4.3 s here, and no re-detection line appears.
  EXPECT_LT(seconds() - start, 7.0 + 3.0 + 1.3);
  EXPECT_EQ(out.find("已重新检测到手机 ADB"), std::string::npos);
}

// Rounds that fail with the phone gone: every failure is one line, the ADB line follows,
// the slow rhythm is announced once after round 3, and Ctrl+C during a pause passes out.
TEST_F(PhoneRecovery, EndlessRoundsUntilInterrupted) {
  // Replaces the fixture's clock for this test only; TearDown still restores the clock saved in
  // SetUp. The loop has no end of its own, and the test expects it to leave with UserInterrupt.
  auto clock = std::make_shared<qiv::test::PausingClock>(std::chrono::seconds(400));
  qiv::set_default_clock(clock);
  testing::internal::CaptureStdout();
  // A null socket is passed; the line break in the reason is printed as a blank in the first
  // output line.
  EXPECT_THROW(e::recover_browser_session(nullptr, "测试\n原因"), qiv::UserInterrupt);
  const auto lines = lines_of(testing::internal::GetCapturedStdout());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[自动登录] 检测到：测试 原因");
  EXPECT_EQ(lines[1], "[自动登录] 前 3 轮每 30 秒恢复一次；仍失败后改为每 90 秒一次。");
  EXPECT_EQ(count_lines(lines, "[自动登录] 连续 3 轮没有恢复，现在改为每 90 秒恢复一次。"), 1);
  const int failures = count_lines(lines, " 轮失败：");
  EXPECT_GE(failures, 5);  // about 0, 30, 60, 150, 240, 330 s
  // Every failed round is followed by the ADB-not-connected line, so the two counts must match.
  EXPECT_EQ(count_lines(lines, "当前确认是 ADB/USB 层未连接"), failures);
  EXPECT_EQ(count_lines(lines, "[自动登录] 第 1 轮失败：runtime_error: ADB 看不到手机。"), 1);
  // The announcement comes right after round 3's lines, before its pause line.
  std::size_t round3 = 0, announce = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // rfind at position 0 tests for a prefix; for both indexes the last matching line wins.
    if (lines[i].rfind("[自动登录] 第 3 轮失败", 0) == 0) round3 = i;
    if (lines[i].find("现在改为每 90 秒") != std::string::npos) announce = i;
  }
  EXPECT_GT(announce, round3);
  EXPECT_NE(lines[announce + 1].find(" 秒后再试；Ctrl+C 可停止。"), std::string::npos);
}

// A fake clock on which the first sleep also stands for the time a slow round spent
// before it; after `stop_after` of sleeping it asks the loop to stop, as Ctrl+C does.
class SlowRoundClock final : public qiv::Clock {
 public:
  SlowRoundClock(std::chrono::milliseconds round_extra, std::chrono::milliseconds stop_after)
      : extra_(round_extra), stop_after_(stop_after) {}
  SystemTime now() const override { return fake_.now(); }
  SteadyTime monotonic() const override { return fake_.monotonic(); }
  // Only the first sleep carries the extra time, so one slow round is simulated. slept_ totals
  // requested durations alone, so the stop is triggered by sleeping, not by the added extra.
  void sleep_for(std::chrono::milliseconds d) override {
    fake_.advance(d + extra_);
    extra_ = {};
    slept_ += d;
    // The test expects this stop request to surface from the recovery loop as UserInterrupt.
    if (slept_ >= stop_after_) qiv::request_console_stop();
  }

 private:
  qiv::FakeClock fake_;
  std::chrono::milliseconds extra_, stop_after_, slept_{0};
};

// The round fails at once (no phone); the ADB re-probe 0.6 s later ends it. With the
// round's time stretched to 12.7 s or 31 s, the pause is what is left of 30 s.
TEST_F(PhoneRecovery, PauseFillsTheRoundUpToItsInterval) {
  struct Case {
    std::chrono::milliseconds extra;  // added to the round's own 0.6 s
    const char* pause_line;
  };
  using std::chrono::milliseconds;
  // Traces: 0.6 + 12.1 = 12.7 s leaves 17.3, printed as 17. 0.6 + 30.4 = 31 s is past 30, so the
  // floor of 1 applies. 0.6 + 0 leaves 29.4, printed as 29.
  for (const Case& c : {Case{milliseconds(12'100), "[自动登录] 17 秒后再试；Ctrl+C 可停止。"},
                        Case{milliseconds(30'400), "[自动登录] 1 秒后再试；Ctrl+C 可停止。"},
                        Case{milliseconds(0), "[自动登录] 29 秒后再试；Ctrl+C 可停止。"}}) {
    // The previous case left the stop flag set; without this reset the next run would start with a
    // stop already requested.
    qiv::reset_console_stop();
    // With stop_after at 1 s, the 0.6 s probe sleep stays under it and the first pause reaches it,
    // so exactly one pause line is printed.
    qiv::set_default_clock(std::make_shared<SlowRoundClock>(c.extra, milliseconds(1'000)));
    testing::internal::CaptureStdout();
    EXPECT_THROW(e::recover_browser_session(nullptr, "测试"), qiv::UserInterrupt);
    const auto lines = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(count_lines(lines, " 秒后再试；"), 1) << c.pause_line;
    EXPECT_EQ(count_lines(lines, c.pause_line), 1) << c.pause_line;
  }
}

class StatePruning : public qiv::test::StateFileTest {};

TEST(RuleIds, TextOfEveryUsableId) {
  const Json rules = Json::parse(
      R"([{"id": 7}, {"id": "b"}, {"id": ""}, {"id": 0}, {"id": null}, {"id": false}, {"name": "x"}, "y",
          {"id": "d", "enabled": false}])");
  // Numbers become their text (7 → "7"). Empty strings, 0, null, false, objects without an id and
  // non-objects are dropped. A disabled rule still counts, so its state is kept.
  EXPECT_EQ(e::current_rule_ids(rules), (std::set<std::string>{"7", "b", "d"}));
  EXPECT_TRUE(e::current_rule_ids(Json()).empty());
}

TEST_F(StatePruning, DeletedRulesLoseTheirEntriesOthersStay) {
  Json state = qiv_rule_runner_v3_3::new_state();
  state["events"] = Json{{"b:1:RE", {{"status", "FILLED"}}}};
  state["halftime_scores"] = Json{{"g1", {{"score", "1-0"}}}};
  // Ownership comes from each entry's rule_id, not its key. UNSTARTED_SCOPE:7 holds rule a and
  // goes with a as a snapshot, UNSTARTED_SCOPE:b is b's one unstarted entry, and the non-map loose
  // entry stays.
  state["snapshots"] = Json::parse(R"({
      "UNSTARTED_SCOPE:b": {"rule_id": "b"},
      "7:g1": {"rule_id": "7"},
      "a:g2": {"rule_id": "a"},
      "UNSTARTED_SCOPE:7": {"rule_id": "a"},
      "loose": "not a map",
      "UNSTARTED_SCOPE:keep": {"rule_id": "keep"}})");
  // Sequence keys name their rule before the first colon: b:g1:x and a:g2 go, 7:g3 is live, and
  // nocolon and :g4 name no rule and stay.
  state["sequence"] = Json::parse(R"({"b:g1:x": {}, "a:g2": {}, "7:g3": {}, "nocolon": {}, ":g4": {}})");
  const Json events = state["events"];
  // The live ids are 7 (numeric) and keep (disabled but present), so a and b are the deleted
  // rules.
  const Json rules = Json::parse(R"([{"id": 7}, {"id": "keep", "enabled": false}])");

  testing::internal::CaptureStdout();
  const e::PruneResult r = e::prune_deleted_rule_state_and_save(state, rules);
  const auto lines = lines_of(testing::internal::GetCapturedStdout());

  EXPECT_TRUE(r.changed);
  EXPECT_EQ(saves(), 1);
  ASSERT_EQ(lines.size(), 2u);
  // Printed lines come in rule-id order, a before b, while by_rule keeps the order of first
  // removal.
  EXPECT_EQ(lines[0], "[STATE] 已清理删除规则状态 rule_id=a unstarted=0 snapshots=2 sequence=1");
  EXPECT_EQ(lines[1], "[STATE] 已清理删除规则状态 rule_id=b unstarted=1 snapshots=0 sequence=1");
  ASSERT_EQ(r.by_rule.size(), 2u);
  EXPECT_EQ(r.by_rule[0].first, "b");  // order of first removal
  // Totals add the per-rule counts: unstarted 0+1, snapshots 2+0, sequence 1+1.
  EXPECT_EQ(r.totals, (e::PruneCounts{1, 2, 2}));
  EXPECT_EQ(state["snapshots"], Json::parse(R"({"7:g1": {"rule_id": "7"}, "loose": "not a map",
                                                "UNSTARTED_SCOPE:keep": {"rule_id": "keep"}})"));
  EXPECT_EQ(state["sequence"], Json::parse(R"({"7:g3": {}, "nocolon": {}, ":g4": {}})"));
  // Events are left alone, even b:1:RE of the deleted rule b.
  EXPECT_EQ(state["events"], events);
  EXPECT_EQ(stored(), state);
}

TEST_F(StatePruning, NothingRemovedMeansNoSaveAndNoLine) {
  Json state = qiv_rule_runner_v3_3::new_state();
  // An event whose rule is missing from the rules list is not a reason to change anything.
  state["events"] = Json{{"gone:1:RE", {{"status", "FILLED"}}}};
  state["snapshots"] = Json::object();
  state["sequence"] = Json::object();
  testing::internal::CaptureStdout();
  const e::PruneResult r = e::prune_deleted_rule_state_and_save(state, Json::array());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(saves(), 0);
  // No save means the state file is never created.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// The rule as it is on disk now: kept, disabled or deleted; nothing when the rules file
// cannot be read (a missing file is not a deleted rule).
TEST(RuleStillActive, TrueFalseOrNothing) {
  using qiv::test::valid_rule;
  // R2 is present in the file but disabled.
  qiv::test::write_rules(Json::array({valid_rule("R1"), valid_rule("R2", "handicap", "H", {{"enabled", false}})}));
  EXPECT_EQ(e::rule_still_active(valid_rule("R1")), std::optional<bool>(true));
  EXPECT_EQ(e::rule_still_active(valid_rule("R2")), std::optional<bool>(false));
  // A rule absent from a readable file answers false, the same as a disabled one.
  EXPECT_EQ(e::rule_still_active(valid_rule("gone")), std::optional<bool>(false));
  std::filesystem::remove(qiv::test::engine_rules_path());
  EXPECT_EQ(e::rule_still_active(valid_rule("R1")), std::nullopt);
}

}  // namespace

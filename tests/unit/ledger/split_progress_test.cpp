// Progress marks, locks, stops and proven fills on a real state file.
#include "ledger_fixture.hpp"
#include "qiv_rule_runner_v3_5_auto/split_progress.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

// Key of the one event every test here works on, under state["events"].
const std::string kKey = "R1:G7:live:handicap";

// Calls mutate the in-memory state_, but entry() reloads the file, so every check is on what was
// persisted.
class SplitProgress : public LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    state_ = qiv_rule_runner_v3_3::new_state();
  }
  Json entry() const { return reload()["events"][kKey]; }
  Json state_;
};

// Target 100, fill 40 with ticket T1: confirmed 40, remaining 60, one split order, T1 recorded, no
// wager id, retry_after 0 and the pending attempt cleared.
TEST_F(SplitProgress, FillsUpToTheTargetThenLocks) {
  std::string out = printed([&] { EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 40, "T1"), "PARTIALLY_FILLED"); });
  EXPECT_EQ(out, "[拆单成功] 本笔=40；累计=40/100；剩余=60\n");
  Json ev = entry();
  EXPECT_EQ(ev["status"], "PARTIALLY_FILLED");
  EXPECT_EQ(ev["confirmed_filled_amount"], 40);
  EXPECT_EQ(ev["remaining_amount"], 60);
  EXPECT_EQ(ev["target_amount"], 100);
  EXPECT_EQ(ev["split_order_count"], 1);
  EXPECT_EQ(ev["confirmed_ticket_ids"], Json::array({"T1"}));
  EXPECT_EQ(ev["confirmed_wager_ids"], Json::array());
  EXPECT_EQ(ev["last_confirmed_wager"], "");
  EXPECT_EQ(ev["retry_after"], 0);
  EXPECT_TRUE(ev["pending_attempt"].is_null());

  // Repeating ticket T1 three seconds later is recognised as already counted, so nothing is
  // printed and the file keeps the same bytes, updated_at included.
  const std::string before = state_bytes();
  clock_->advance(std::chrono::seconds(3));
  out = printed([&] { EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 40, "T1"), "PARTIALLY_FILLED"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(state_bytes(), before);

  // 40 + 60 = 100 reaches the target, giving FILLED, and the wager id OU2 joins the confirmed
  // list.
  out = printed([&] { EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 60, "T2", "OU2"), "FILLED"); });
  EXPECT_EQ(out, "[拆单成功] 本笔=60；累计=100/100；剩余=0\n[拆单完成] 目标100已全部明确成交；本事件完成\n");
  ev = entry();
  EXPECT_EQ(ev["split_order_count"], 2);
  EXPECT_EQ(ev["confirmed_ticket_ids"], Json::array({"T1", "T2"}));
  EXPECT_EQ(ev["confirmed_wager_ids"], Json::array({"OU2"}));

  // A further 5 would make 105 > 100, so the event locks with the total still 100 and T3 not
  // recorded.
  out = printed([&] { EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 5, "T3", "", "0"), "LOCKED_AMBIGUOUS"); });
  EXPECT_EQ(out, "[拆单锁定] 已确认=100/100；本笔结果无法确认；禁止继续补投，防止重复下注。\n");
  ev = entry();
  EXPECT_EQ(ev["status"], "LOCKED_AMBIGUOUS");
  EXPECT_EQ(ev["reason"], "确认金额无效或会使累计金额超过规则目标");
  EXPECT_EQ(ev["confirmed_filled_amount"], 100);
  EXPECT_EQ(ev["confirmed_ticket_ids"], Json::array({"T1", "T2"}));
}

TEST_F(SplitProgress, AmountsThatCannotCountLock) {
  // Zero, null, negative, non-numeric text and booleans all lock at 0/100, and a fresh state per
  // amount keeps one lock from affecting the next.
  for (const Json& amount : {Json(0), Json(nullptr), Json(-5), Json("五"), Json(true)}) {
    SCOPED_TRACE(amount.dump());
    state_ = qiv_rule_runner_v3_3::new_state();
    std::string out = printed([&] { EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, amount, "T1"), "LOCKED_AMBIGUOUS"); });
    EXPECT_NE(out.find("[拆单锁定] 已确认=0/100"), std::string::npos);
    EXPECT_EQ(entry()["confirmed_filled_amount"], 0);
    EXPECT_EQ(entry()["reason"], "确认金额无效或会使累计金额超过规则目标");
  }
}

TEST_F(SplitProgress, TargetsToleranceAndTextAmounts) {
  // An amount within a tiny tolerance of the target counts as exactly 100 and FILLED.
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 100.0000000005, "T1"), "FILLED");
  EXPECT_EQ(entry()["confirmed_filled_amount"], 100);

  // A target already stored (80) overrides the argument 100, and the text "25.5" is read as a
  // number: 80 − 25.5 = 54.5.
  state_ = qiv_rule_runner_v3_3::new_state();
  state_["events"][kKey] = {{"target_amount", 80}};
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, "25.5", "T1"), "PARTIALLY_FILLED");
  EXPECT_EQ(entry()["target_amount"], 80);
  EXPECT_EQ(entry()["remaining_amount"], 54.5);
  EXPECT_EQ(entry()["last_confirmed_amount"], 25.5);
  // 54.5 remains of the stored 80, so 60 does not fit.
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 60, "T2"), "LOCKED_AMBIGUOUS");

  // A stored target of 0 is replaced by the argument 100, an unreadable split count restarts so it
  // becomes 1, and a fill proven only by wager OU1 is accepted.
  state_ = qiv_rule_runner_v3_3::new_state();
  state_["events"][kKey] = {{"target_amount", 0}, {"split_order_count", "abc"}};
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 30, "", "OU1"), "PARTIALLY_FILLED");
  EXPECT_EQ(entry()["target_amount"], 100);
  EXPECT_EQ(entry()["split_order_count"], 1);
  EXPECT_EQ(entry()["last_confirmed_ticket"], "");
  // The same wager id again: counted once.
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 30, "T9", "OU1"), "PARTIALLY_FILLED");
  EXPECT_EQ(entry()["confirmed_filled_amount"], 30);

  // A split count stored as text "4" is read as 4 and advanced to 5.
  state_["events"][kKey]["split_order_count"] = "4";
  EXPECT_EQ(e::_record_confirmed_fill(state_, kKey, 100, 10, "T10"), "PARTIALLY_FILLED");
  EXPECT_EQ(entry()["split_order_count"], 5);
}

// _lock_ambiguous keeps pending_attempt so the unproven attempt stays visible (remaining 100 − 40
// = 60), while _stop_split drops it and reports 100 − 12.5 = 87.5 left unplaced.
TEST_F(SplitProgress, StopClearsThePendingAttemptLockKeepsIt) {
  const Json attempt = {{"amount", 50}, {"gid", "G7"}};
  state_["events"][kKey] = {{"status", "ATTEMPTING"}, {"pending_attempt", attempt}};
  std::string out = printed([&] { e::_lock_ambiguous(state_, kKey, 100, 40, "提交结果未证实", Json{{"code", ""}}); });
  EXPECT_EQ(out, "[拆单锁定] 已确认=40/100；本笔结果无法确认；禁止继续补投，防止重复下注。\n");
  EXPECT_EQ(entry()["pending_attempt"], attempt);
  EXPECT_EQ(entry()["status"], "LOCKED_AMBIGUOUS");
  EXPECT_EQ(entry()["reason"], "提交结果未证实");
  EXPECT_EQ(entry()["remaining_amount"], 60);

  state_["events"][kKey]["pending_attempt"] = attempt;
  out = printed([&] { e::_stop_split(state_, kKey, 100, 12.5, "STOPPED_MARKET_UNAVAILABLE", "盘口已关闭"); });
  EXPECT_EQ(out, "[拆单停止] 已确认=12.5/100；盘口已关闭；剩余87.5不再补投\n");
  EXPECT_TRUE(entry()["pending_attempt"].is_null());
  EXPECT_EQ(entry()["status"], "STOPPED_MARKET_UNAVAILABLE");
}

TEST_F(SplitProgress, MarkProgressFieldsWinOverFurtherOnes) {
  // status, target_amount and the computed remaining (100 − 30) override the same keys in the
  // extra fields, other extras such as phase are copied, and updated_at is stamped.
  e::_mark_progress(state_, kKey, 100, 30, "PENDING",
                    Json{{"status", "X"}, {"target_amount", 1}, {"phase", "live"}, {"gid", "G7"}});
  Json ev = entry();
  EXPECT_EQ(ev["status"], "PENDING");
  EXPECT_EQ(ev["target_amount"], 100);
  EXPECT_EQ(ev["remaining_amount"], 70);
  EXPECT_EQ(ev["phase"], "live");
  EXPECT_FALSE(ev["updated_at"].get<std::string>().empty());
}

TEST_F(SplitProgress, LateWagerIds) {
  // With no event present, attaching an empty wager id writes no state file.
  e::_attach_wager_metadata(state_, kKey, "");
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  // Existing ids are normalised: empties are dropped, the number 7 becomes "7" and OU1 is not
  // added twice, while the status is left alone.
  state_["events"][kKey] = {{"status", "PARTIALLY_FILLED"}, {"confirmed_wager_ids", {"OU1", "", 7}}};
  e::_attach_wager_metadata(state_, kKey, "OU1");
  EXPECT_EQ(entry()["confirmed_wager_ids"], Json::array({"OU1", "7"}));
  EXPECT_EQ(entry()["last_confirmed_wager"], "OU1");
  e::_attach_wager_metadata(state_, kKey, "OU2");
  EXPECT_EQ(entry()["confirmed_wager_ids"], Json::array({"OU1", "7", "OU2"}));
  EXPECT_EQ(entry()["status"], "PARTIALLY_FILLED");
}

}  // namespace
}  // namespace qiv::test

/*
 * Tests the check that decides whether a rule may bet automatically given a map of verified
 * markets, and the loader that reads that map from a JSON file. The decision table feeds rules
 * built by valid_rule, plus a verified map, into auto_allowed and compares the verdict: an ok flag
 * and a reason text. Other tests show that an empty or null map makes auto_allowed read the file
 * at VERIFIED_PATH, and that a wrongly shaped group fails only when a rule reads it. load_verified
 * gives different message prefixes for missing, unparsable and non-object files. The last test
 * checks that the shipped file is identical in both layouts and that its entries are consistent.
 */
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"

#include <gtest/gtest.h>

#include "support/engine_layout.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace fs = std::filesystem;

// Runs the call and returns the message of a VerifiedMarketsError it throws, or "(no error)" when
// it returns normally; any other exception type passes through and fails the test.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const e::VerifiedMarketsError& error) {
    return error.what();
  }
  return "(no error)";
}

// One row of the decision table: a label printed on failure, fields added to the base rule, the
// map handed to auto_allowed, and the expected verdict.
struct AutoCase {
  const char* what;
  Json rule_fields;
  Json verified;
  e::AutoVerdict expected;
};

TEST(AutoAllowed, DecisionTable) {
  // all_verified marks both total directions in both phases and the prematch handicap as verified.
  const Json all_verified = Json::parse(R"({
    "live_total": {"O": {"verified": true}, "U": {"verified": true}},
    "prematch_total": {"O": {"verified": true}, "U": {"verified": true}},
    "prematch_handicap": {"verified": true}})");
  // over_only verifies just the live over, so any row that passes with it needs nothing else from
  // the map.
  const Json over_only = {{"live_total", {{"O", {{"verified", true}}}}}};
  // The verified flag must be the JSON boolean true: the text "true" and the number 1 both leave a
  // direction unverified. Directions and phases are matched case-sensitively, so "o" and "Live"
  // fail. Steps, a snapshot, and once_per_match false or null all refuse even with all_verified.
  const AutoCase cases[] = {
      {"live handicap, target the trailing team", {{"bet_target", "trailing_team"}}, over_only,
       {true, "滚球让球已验证"}},
      {"live handicap, unsupported target", {{"bet_target", "O"}}, all_verified, {false, "滚球让球方向不支持"}},
      {"prematch handicap, trailing team", {{"phase", "prematch"}, {"bet_target", "trailing_team"}}, all_verified,
       {false, "赛前让球方向/接口未验证"}},
      {"prematch handicap, giver, verified", {{"phase", "prematch"}, {"bet_target", "handicap_giver"}}, all_verified,
       {true, "赛前让球已验证"}},
      {"prematch handicap, not verified", {{"phase", "prematch"}}, over_only, {false, "赛前让球方向/接口未验证"}},
      {"live over, verified", {{"market", "total"}, {"bet_target", "O"}}, over_only, {true, "滚球大小球已验证"}},
      {"live over, verified as a text",
       {{"market", "total"}, {"bet_target", "O"}},
       {{"live_total", {{"O", {{"verified", "true"}}}}}},
       {false, "该滚球大小球方向未验证"}},
      {"live over, verified as 1",
       {{"market", "total"}, {"bet_target", "O"}},
       {{"live_total", {{"O", {{"verified", 1}}}}}},
       {false, "该滚球大小球方向未验证"}},
      {"live under, only over verified", {{"market", "total"}, {"bet_target", "U"}}, over_only,
       {false, "该滚球大小球方向未验证"}},
      {"live over in lower case", {{"market", "total"}, {"bet_target", "o"}}, all_verified,
       {false, "该滚球大小球方向未验证"}},
      {"prematch under, verified", {{"phase", "prematch"}, {"market", "total"}, {"bet_target", "U"}}, all_verified,
       {true, "赛前大小球已验证"}},
      {"prematch total, target H", {{"phase", "prematch"}, {"market", "total"}, {"bet_target", "H"}}, all_verified,
       {false, "该赛前大小球方向未验证"}},
      {"steps", {{"steps", Json::array({Json{{"field", "minute"}}})}}, all_verified,
       {false, "跨阶段/多步骤继续只监控"}},
      {"snapshot", {{"phase", "prematch"}, {"snapshot", {{"kind", "giver"}}}}, all_verified,
       {false, "跨阶段/多步骤继续只监控"}},
      {"repeated triggering", {{"once_per_match", false}}, all_verified, {false, "重复触发规则暂不自动下注"}},
      {"once_per_match null", {{"once_per_match", nullptr}}, all_verified, {false, "重复触发规则暂不自动下注"}},
      {"cross phase without steps", {{"phase", "cross_phase"}}, all_verified, {false, "当前规则类型未开放"}},
      {"phase in capitals", {{"phase", "Live"}}, all_verified, {false, "当前规则类型未开放"}},
  };
  // Each row starts from valid_rule("R1", "handicap", "H"), and the row's fields replace these
  // defaults: the total rows only reach the total verdicts because their market and bet_target
  // override them.
  for (const AutoCase& c : cases) {
    const Json rule = valid_rule("R1", "handicap", "H", c.rule_fields);
    EXPECT_EQ(e::auto_allowed(rule, c.verified), c.expected) << c.what;
  }
  // An absent once_per_match counts as once per match.
  Json rule = valid_rule("R1");
  // Erasing the key is what allows the rule; the null row in the table refuses.
  rule.erase("once_per_match");
  EXPECT_TRUE(e::auto_allowed(rule, all_verified).ok);
}

// An empty object and null are both taken as "no map given", so auto_allowed falls back to the
// file on disk.
TEST(AutoAllowed, EmptyMapReadsTheFile) {
  // With "{}" on disk, the live handicap toward the trailing team still passes, while the live
  // over on the next line is refused.
  write_verified("{}");
  EXPECT_EQ(e::auto_allowed(valid_rule("R1", "handicap", "trailing_team"), Json::object()),
            (e::AutoVerdict{true, "滚球让球已验证"}));
  EXPECT_EQ(e::auto_allowed(valid_rule("R1", "total", "O"), nullptr), (e::AutoVerdict{false, "该滚球大小球方向未验证"}));
  // Rewriting the file between calls changes the result, so the newer content is picked up.
  write_verified(R"({"live_total": {"U": {"verified": true}}})");
  EXPECT_TRUE(e::auto_allowed(valid_rule("R1", "total", "U"), Json::object()).ok);

  // Once the file is gone, even the default rule throws the missing-file message, which names the
  // full path.
  remove_verified();
  EXPECT_EQ(failure_of([] { e::auto_allowed(valid_rule("R1"), Json::object()); }),
            "找不到验证配置：" + e::VERIFIED_PATH().string());
}

TEST(AutoAllowed, GroupOrEntryOfTheWrongShapeFails) {
  // A group holding a list where an object of directions is expected makes a total rule fail with
  // the structure-error message.
  const Json list_group = {{"live_total", Json::array({1})}};
  EXPECT_NE(failure_of([&] { e::auto_allowed(valid_rule("R1", "total", "O"), list_group); }).find("验证配置结构错误"),
            std::string::npos);
  // A rule that never reads the group is not affected.
  EXPECT_TRUE(e::auto_allowed(valid_rule("R1"), list_group).ok);
  // An entry that is a string instead of an object fails with a message naming its path, group and
  // direction joined by a dot.
  const Json text_entry = {{"prematch_total", {{"U", "yes"}}}};
  EXPECT_NE(failure_of([&] {
              e::auto_allowed(valid_rule("R1", "total", "U", {{"phase", "prematch"}}), text_entry);
            }).find("prematch_total.U"),
            std::string::npos);
  // Empty values stand for an empty map.
  const Json empties = {{"live_total", {{"O", ""}}}, {"prematch_handicap", nullptr}};
  // Because "" and null count as empty, the live over finds no verified entry and is refused
  // instead of throwing.
  EXPECT_FALSE(e::auto_allowed(valid_rule("R1", "total", "O"), empties).ok);
}

TEST(LoadVerified, Failures) {
  TempDir dir;
  // The path is in a fresh temporary folder and is not written yet, so the first call gets the
  // missing-file message.
  const fs::path path = dir / "qiv_market_verified_v3_5.json";
  EXPECT_EQ(failure_of([&] { e::load_verified(path); }), "找不到验证配置：" + path.string());
  struct Case {
    const char* bytes;
    const char* message_start;
  } cases[] = {
      {"[1, 2]", "验证配置结构错误"},
      {"\xEF\xBB\xBF{}", "验证配置损坏："},
      {"{\"live_total\": ", "验证配置损坏："},
      {"\"text\"", "验证配置结构错误"},
  };
  // A JSON array or string parses but is not an object, which gives the structure error; the cases
  // that fail to parse give the corruption prefix.
  for (const Case& c : cases) {
    write_all(path, c.bytes);
    const std::string message = failure_of([&] { e::load_verified(path); });
    // rfind from position 0 only looks at the start, so a result of 0 means the message begins
    // with the prefix.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << c.bytes << " -> " << message;
    // Corruption messages must carry further text after the prefix.
    if (std::string(c.message_start) == "验证配置损坏：") {
      EXPECT_GT(message.size(), std::string(c.message_start).size());
    }
  }
  // Any object loads as written, unknown keys included; load_verified does not require the known
  // groups.
  write_all(path, R"({"other": 1})");
  EXPECT_EQ(e::load_verified(path), Json({{"other", 1}}));
}

// The shipped file sits in the program folder of both layouts, and its over/under
// entries send the site's own columns: the over is the "C" column, the under "H".
TEST(ShippedVerifiedMarkets, BothLayoutsHoldTheSameFile) {
  const fs::path source = fs::path(QIV_SOURCE_DIR) / "qiv_market_verified_v3_5.json";
  const fs::path packaged = fs::path(QIV_BINARY_DIR) / "out" / "qiv_market_verified_v3_5.json";
  // The source copy and the build output copy must match byte for byte.
  ASSERT_EQ(read_all(source), read_all(packaged));
  const Json verified = e::load_verified(packaged);
  for (const char* group : {"live_total", "prematch_total"}) {
    // Live totals use the prefix "ROU" and prematch totals "OU"; rtype is the prefix plus the
    // side, so the live over is "ROUC" and the prematch under "OUH".
    const std::string code = std::string(group) == "live_total" ? "ROU" : "OU";
    for (const auto& [direction, side] : {std::pair{"O", "C"}, std::pair{"U", "H"}}) {
      const Json& entry = verified.at(group).at(direction);
      EXPECT_EQ(entry.at("chose_team"), side) << group << direction;
      EXPECT_EQ(entry.at("rtype"), code + side) << group << direction;
      // Only the type of verified is fixed here, not its value.
      EXPECT_TRUE(entry.at("verified").is_boolean());
    }
  }
  EXPECT_TRUE(verified.at("prematch_handicap").at("verified").is_boolean());
}

}  // namespace
}  // namespace qiv::test

// Which new wager of today's list belongs to a submit without ticket id.
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_5_auto/bet_submission.hpp"
#include "util/hook_slot.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;

Json wager(const char* id, const char* gid, Json gold, const char* bet_wtype, const char* wtype, const char* type) {
  Json w = {{"w_id", id}, {"gid", gid}, {"gold", gold}, {"bet_wtype", bet_wtype}, {"wtype", wtype}};
  if (type) w["type"] = type;
  return w;
}

TEST(NewWagerMatch, Cases) {
  const std::set<std::string> baseline = {"OU1"};
  struct Case {
    const char* name;
    std::vector<Json> after;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"the one new wager", {wager("OU1", "G7", "50", "RE", "", "H"), wager("OU2", "G7", "50", "RE", "", "H")}, "OU2"},
      {"in the baseline only", {wager("OU1", "G7", "50", "RE", "", "H")}, nullptr},
      {"twins are never claimed", {wager("OU2", "G7", "50", "RE", "", "H"), wager("OU3", "G7", 50, "RE", "", "H")}, nullptr},
      {"lower-case wtype when bet_wtype is empty", {wager("OU2", "G7", "50", "", "re", "H")}, "OU2"},
      {"no type still matches", {wager("OU2", "G7", "50", "RE", "", nullptr)}, "OU2"},
      {"empty bet type passes", {wager("OU2", "G7", "50", "", "", "H")}, "OU2"},
      {"other side", {wager("OU2", "G7", "50", "RE", "", "C")}, nullptr},
      {"other market", {wager("OU2", "G7", "50", "ROU", "", "H")}, nullptr},
      {"gold within 1e-9", {wager("OU2", "G7", 50.0000000001, "RE", "", "H")}, "OU2"},
      {"gold off by a cent", {wager("OU2", "G7", "50.01", "RE", "", "H")}, nullptr},
      {"gold unreadable", {wager("OU2", "G7", "五十", "RE", "", "H")}, nullptr},
      {"other game", {wager("OU2", "G8", "50", "RE", "", "H")}, nullptr},
      {"no id", {wager("", "G7", "50", "RE", "", "H")}, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<Json> got = e::new_wager_match(c.after, baseline, "G7", 50, "RE", "H");
    if (c.expected) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ((*got)["w_id"], c.expected) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  EXPECT_EQ(e::new_wager_candidates({wager("OU2", "G7", "50", "RE", "", "H"), wager("OU3", "G7", 50, "RE", "", "H")},
                                    baseline, "G7", 50, "RE", "H")
                .size(),
            2u);
  // A stake that cannot be read matches nothing.
  EXPECT_FALSE(e::new_wager_match({wager("OU2", "G7", "50", "RE", "", "H")}, baseline, "G7", "abc", "RE", "H"));
}

TEST(NewWagerMatch, CallsGoThroughTheSlot) {
  ScopedHook<e::NewWagerMatchFn> hook(e::new_wager_match(), [](auto&&...) { return std::optional<Json>(Json("x")); });
  EXPECT_EQ(e::new_wager_match({}, {}, "G7", 50, "RE", "H"), Json("x"));
}

}  // namespace
}  // namespace qiv::test

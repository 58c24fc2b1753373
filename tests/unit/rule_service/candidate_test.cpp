// The candidate question's request text and the reading of its answer.
#include <gtest/gtest.h>

#include "qiv_rule_service/candidate.hpp"

namespace qiv_rule_service {
namespace {

using qiv::Json;

// The customer's fields. Their kickoff key appears as kickoff_et in the prompt.
const Json kFields{{"league", "英超"}, {"home", "曼联"}, {"away", "切尔西"}, {"kickoff", "2026-01-15 15:00"}};

// The three candidates cover an id padded with spaces, a numeric id, a null away name, an empty
// kickoff_et beside a kickoff, and an entry with no id at all.
Json candidates() {
  return Json::array({Json{{"match_id", " m1 "}, {"league_name", "英格兰超级联赛"}, {"home_name", "曼彻斯特联"},
                           {"away_name", "切尔西"}, {"kickoff_et", ""}, {"kickoff", "2026-01-15 15:00"}},
                      Json{{"match_id", 202}, {"league_name", "英超"}, {"home_name", "阿森纳"}, {"away_name", nullptr},
                           {"kickoff_et", "2026-01-15T15:00"}},
                      Json{{"league_name", "无ID"}}});
}

// The prompt must match byte for byte. The padded id is kept verbatim, 202 becomes the string
// "202", null or missing fields become "", and the first candidate's empty kickoff_et is replaced
// by its kickoff.
TEST(MatchCandidatePrompt, ExactBytes) {
  EXPECT_EQ(match_candidate_prompt(kFields, candidates()),
            "只做比赛名称映射。只能返回 candidate_id=<已有ID> 或 candidate_id=NONE；不得创建ID，不得改变主客队。\n"
            "客户输入={\"league\":\"英超\",\"home\":\"曼联\",\"away\":\"切尔西\",\"kickoff_et\":\"2026-01-15 15:00\"}\n"
            "候选=[{\"candidate_id\":\" m1 \",\"league\":\"英格兰超级联赛\",\"home\":\"曼彻斯特联\",\"away\":\"切尔西\","
            "\"kickoff_et\":\"2026-01-15 15:00\"},"
            "{\"candidate_id\":\"202\",\"league\":\"英超\",\"home\":\"阿森纳\",\"away\":\"\",\"kickoff_et\":\"2026-01-15T15:00\"},"
            "{\"candidate_id\":\"\",\"league\":\"无ID\",\"home\":\"\",\"away\":\"\",\"kickoff_et\":\"\"}]");
}

// The key and NONE are matched without regard to case, and whitespace around the answer is
// ignored. "m1" is accepted although the candidate's id is " m1 ", so ids are compared after
// trimming.
TEST(CandidateAnswer, OnlyASuppliedIdOrAnExplicitNone) {
  struct Case {
    std::string answer;
    std::optional<std::string> expected;
  };
  // "M1" and "m9" both return INVALID_CANDIDATE, because id matching is case-sensitive and limited
  // to the given list. Trailing punctuation, extra words, a leading phrase, an empty value or a
  // bare id give nullopt, the same as NONE.
  const std::vector<Case> cases = {
      {"candidate_id = NONE", std::nullopt},
      {"Candidate_Id=none", std::nullopt},
      {"CANDIDATE_ID = m1", "m1"},
      {"  candidate_id=202\n", "202"},
      {"candidate_id=M1", std::string(INVALID_CANDIDATE)},
      {"candidate_id=m9", std::string(INVALID_CANDIDATE)},
      {"candidate_id=m1；", std::nullopt},
      {"candidate_id=m1;", std::nullopt},
      {"candidate_id=m1 因为名称相近", std::nullopt},
      {"答案 candidate_id=m1", std::nullopt},
      {"candidate_id=", std::nullopt},
      {"m1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(candidate_from_answer(c.answer, candidates()), c.expected) << c.answer;
}

}  // namespace
}  // namespace qiv_rule_service

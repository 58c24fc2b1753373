// Saving confirmed rules into the account's real rules file, and the small readers
// beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "qiv_pc_control/rules_file.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_service/persist.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_test.hpp"
#include "util/clock.hpp"

namespace qiv_rule_service {
namespace {

using qiv::Json;
namespace fs = std::filesystem;

// A plain rule text that parse_rule_text must read without errors. The helper below checks this
// non-fatally.
constexpr const char* kRule = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";

Json match_scope(std::vector<Json> items) {
  return Json{{"version", 1}, {"mode", "match"}, {"items", Json(items)}};
}

// Swaps in a fake clock for each test so that ids built from the time stay fixed. TearDown
// restores the previous clock before the base class tears down.
class PersistTest : public qiv::test::UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    previous_ = qiv::set_default_clock(clock_);
  }
  void TearDown() override {
    qiv::set_default_clock(previous_);
    UserDataTest::TearDown();
  }
  static Json parsed(const std::string& text = kRule) {
    auto r = qiv_rule_parser_v4::parse_rule_text(text);
    EXPECT_TRUE(r.errors.empty());
    return r.rule;
  }
  // The saver is nullptr here, yet the tests below find the rules file at RULES_PATH written after
  // a save.
  RulePersistResult save(const Json& rule, PersistOptions options = {}) {
    return persist_validated_rule(counted_load(), nullptr, rule, options);
  }
  // Counts every load so that the rejection test can show no document was read.
  LoadDoc counted_load() {
    return [this] {
      ++loads_;
      return qiv_pc_control::load_doc();
    };
  }

  std::shared_ptr<qiv::FakeClock> clock_ = std::make_shared<qiv::FakeClock>();
  std::shared_ptr<qiv::Clock> previous_;
  int loads_ = 0;
};

// The first save stores enabled as true, keeps the source id as given and trims and lowercases the
// hash (" ABCDEF " → "abcdef"). The caller's Json is not modified.
TEST_F(PersistTest, ImportKeyMakesTheSaveIdempotent) {
  PersistOptions first;
  first.import_source_id = "TXT:20260115_3";
  first.import_content_hash = " ABCDEF ";
  Json rule = parsed();
  rule["enabled"] = false;
  const Json original = rule;
  RulePersistResult a = save(rule, first);
  EXPECT_TRUE(a.created);
  EXPECT_EQ(rule, original) << "the caller's rule is not changed";
  EXPECT_EQ(a.rule["enabled"], true);
  EXPECT_EQ(a.rule["import_source_id"], "TXT:20260115_3");
  EXPECT_EQ(a.rule["import_content_hash"], "abcdef");
  const std::string bytes = qiv::test::read_all(qiv_pc_control::RULES_PATH());
  const auto mtime = fs::last_write_time(qiv_pc_control::RULES_PATH());

  PersistOptions again;
  again.import_source_id = " TXT:20260115_3 ";
  again.import_content_hash = "other";
  // Same source id with different padding, a different hash and a different rule: nothing is
  // created and the stored rule is returned. The file's bytes and modification time stay
  // unchanged.
  RulePersistResult b = save(parsed("所有比赛;滚球;比分=1:0;方向=主队;金额=20"), again);
  EXPECT_FALSE(b.created);
  EXPECT_EQ(b.rule, a.rule);
  EXPECT_EQ(qiv::test::read_all(qiv_pc_control::RULES_PATH()), bytes);
  EXPECT_EQ(fs::last_write_time(qiv_pc_control::RULES_PATH()), mtime);

  Json doc = qiv_pc_control::load_doc();
  EXPECT_EQ(doc["version"], "3.3");
  ASSERT_EQ(doc["rules"].size(), 1u);
  // The lookup trims its key. A blank key, an array document or an object without rules finds
  // nothing.
  ASSERT_NE(find_imported_rule(doc, "  TXT:20260115_3"), nullptr);
  EXPECT_EQ(find_imported_rule(doc, "TXT:other"), nullptr);
  EXPECT_EQ(find_imported_rule(doc, ""), nullptr);
  EXPECT_EQ(find_imported_rule(Json::array(), "TXT:20260115_3"), nullptr);
  EXPECT_EQ(find_imported_rule(Json::object(), "TXT:20260115_3"), nullptr);
}

// The fake clock does not advance, so three saves of the same rule get the base id, then _2, then
// _3. The newest is appended last.
TEST_F(PersistTest, SameNameRulesInOneSecondGetDistinctIds) {
  const Json rule = parsed();
  RulePersistResult a = save(rule);
  RulePersistResult b = save(parsed());
  RulePersistResult c = save(parsed());
  EXPECT_EQ(b.rule["id"], a.rule["id"].get<std::string>() + "_2");
  EXPECT_EQ(c.rule["id"], a.rule["id"].get<std::string>() + "_3");
  const Json doc = qiv_pc_control::load_doc();
  ASSERT_EQ(doc["rules"].size(), 3u);
  EXPECT_EQ(doc["rules"][2], c.rule);
  EXPECT_FALSE(b.rule.contains("import_source_id")) << "a blank key stores no import keys";
}

// Scope and validator rejections throw std::invalid_argument before the loader runs, so loads_
// stays 0 and no rules file is created.
TEST_F(PersistTest, RejectionsComeBeforeAnyRead) {
  struct Case {
    std::string name;
    Json scope;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {"empty scope", Json::object(), "MATCH_SCOPE_INVALID："},
      {"no items", match_scope({}), "MATCH_SCOPE_EMPTY："},
      {"blank id", match_scope({Json{{"match_id", ""}, {"display_name", "A vs B"}}}), "MATCH_ID_MISSING："},
  };
  for (const auto& c : cases) {
    PersistOptions o;
    o.selected_scope = &c.scope;
    try {
      save(parsed(), o);
      ADD_FAILURE() << c.name;
    } catch (const std::invalid_argument& e) {
      // rfind with position 0 tests only whether the message starts with the expected code prefix.
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << c.name << ": " << e.what();
    }
  }
  PersistOptions seven;
  seven.validator = [](const Json&) { return std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}; };
  try {
    save(parsed(), seven);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    // Validator messages are capped at five and joined with a full-width semicolon.
    EXPECT_STREQ(e.what(), "a；b；c；d；e");
  }
  EXPECT_EQ(loads_, 0);
  EXPECT_FALSE(fs::exists(qiv_pc_control::RULES_PATH()));
}

TEST_F(PersistTest, ScopeIsBoundAndDocumentErrorsPassThrough) {
  const Json scope = match_scope({Json{{"match_id", "101"}, {"display_name", "A vs B"}, {"league_name", "L"}}});
  PersistOptions o;
  o.selected_scope = &scope;
  RulePersistResult r = save(parsed(), o);
  // A valid match scope is copied into the rule's match_scope.
  EXPECT_EQ(r.rule["match_scope"], scope);
  auto failing_save = [](const Json&) { throw std::runtime_error("disk full"); };
  try {
    // An exception thrown by the saver reaches the caller unchanged.
    persist_validated_rule(counted_load(), failing_save, parsed(), {});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  // Only the rule from the first save in this test is on disk, because the failed save did not add
  // a second one.
  EXPECT_EQ(qiv_pc_control::load_doc()["rules"].size(), 1u);
}

TEST(ScopeLogFields, ModeAndMatchIds) {
  struct Case {
    Json scope;
    std::pair<std::string, std::string> expected;
  };
  // A null or non-object scope reports "all" with "-". Match ids are joined with commas and
  // numeric ids are turned into text. A blank id leaves "-", and a non-match mode reports its mode
  // with "-".
  const std::vector<Case> cases = {
      {nullptr, {"all", "-"}},
      {Json("text"), {"all", "-"}},
      {match_scope({Json{{"match_id", "101"}, {"display_name", "A"}}, Json{{"match_id", 102}, {"display_name", "B"}}}),
       {"match", "101,102"}},
      {match_scope({Json{{"match_id", " "}, {"display_name", "A"}}}), {"match", "-"}},
      {Json{{"mode", "league"}, {"items", Json::array({Json{{"display_name", "英超"}}})}}, {"league", "-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(scope_log_fields(c.scope), c.expected) << c.scope.dump();
}

}  // namespace
}  // namespace qiv_rule_service

// The account-bound rules document: binding, reading every accepted and refused
// form, and whole-file saving.
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_api_auth/errors.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "support/error_message.hpp"
#include "support/packaged_layout.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control {
namespace {

using qiv::Json;
namespace fs = std::filesystem;

qiv_api_auth::AuthSession session(const std::string& account_id, const std::string& user_id) {
  qiv_api_auth::AuthSession s;
  s.access_token = "tok";
  s.username = "u";
  s.account_id = account_id;
  s.user_id = user_id;
  return s;
}

class RulesFileTest : public ::testing::Test {
 protected:
  qiv::test::PackagedLayout layout_;
};

TEST_F(RulesFileTest, BindsTheStableAccountId) {
  EXPECT_EQ(activate_account_rule_storage(session("A1", "U1")), qiv_app_paths::account_storage_key("A1"));
  EXPECT_EQ(activate_account_rule_storage(session("", "  U1 ")), qiv_app_paths::account_storage_key("U1"));
  const fs::path rules_dir = *qiv_app_paths::ACCOUNT_DIR() / "rules";
  EXPECT_EQ(RULES_PATH(), rules_dir / "qiv_rules_v3_3.json");
  EXPECT_EQ(qiv_rule_runner_v3_3::RULES_PATH(), rules_dir / "qiv_rules_v3_3.json");
  EXPECT_EQ(qiv_rule_runner_v3_3::STATE_PATH(), rules_dir / "qiv_rule_state_v3_4_auto.json");
  EXPECT_FALSE(fs::exists(rules_dir));
}

TEST_F(RulesFileTest, RefusesASessionWithoutStableId) {
  const fs::path before = RULES_PATH();
  for (const auto& s : {session("   ", "U1"), session("", ""), session("", " ")}) {
    try {
      activate_account_rule_storage(s);
      ADD_FAILURE() << "no error";
    } catch (const qiv_api_auth::QivApiError& e) {
      EXPECT_EQ(e.code(), "API_RESPONSE_INVALID");
      EXPECT_EQ(e.message(), "QIV API 登录状态缺少稳定账号标识。");
    }
    EXPECT_EQ(RULES_PATH(), before);
    EXPECT_EQ(qiv_app_paths::ACCOUNT_KEY(), "");
  }
}

TEST_F(RulesFileTest, LoadsEveryAcceptedForm) {
  activate_account_rule_storage(session("A1", ""));
  EXPECT_EQ(load_doc(), Json::parse(R"({"version":"3.3","rules":[]})"));
  EXPECT_FALSE(fs::exists(RULES_PATH()));

  fs::create_directories(RULES_PATH().parent_path());
  struct Case {
    std::string file;
    std::string doc;
  };
  const Case cases[] = {
      {"[]", R"({"version":"3.3","rules":[]})"},
      {R"([{"id":"r1"},{"id":"r2"}])", R"({"version":"3.3","rules":[{"id":"r1"},{"id":"r2"}]})"},
      {R"({"rules":[{"id":"r1"}]})", R"({"rules":[{"id":"r1"}],"version":"3.3"})"},
      {R"({"version":"9.9"})", R"({"version":"9.9","rules":[]})"},
      {R"({"version":"3.3","rules":[],"extra":{"k":1}})", R"({"version":"3.3","rules":[],"extra":{"k":1}})"},
  };
  for (const Case& c : cases) {
    qiv::test::write_all(RULES_PATH(), c.file);
    const Json doc = load_doc();
    EXPECT_EQ(doc, Json::parse(c.doc)) << c.file;
    EXPECT_EQ(doc.dump(), Json::parse(c.doc).dump()) << "key order of " << c.file;
  }
}

TEST_F(RulesFileTest, RefusesOtherDocuments) {
  activate_account_rule_storage(session("A1", ""));
  fs::create_directories(RULES_PATH().parent_path());
  for (const char* file : {"null", "\"text\"", "12", "true", "false", R"({"rules":{"a":1}})", R"({"rules":null})"}) {
    qiv::test::write_all(RULES_PATH(), file);
    EXPECT_EQ(qiv::test::error_message<std::runtime_error>([] { load_doc(); }), "规则文件格式错误。") << file;
  }
  for (const char* file : {"", "{", "\xEF\xBB\xBF[]", "[\"\xff\"]"}) {
    qiv::test::write_all(RULES_PATH(), file);
    EXPECT_THROW(load_doc(), std::runtime_error) << file;
  }
}

TEST_F(RulesFileTest, SavesWholeIntoAMissingFolder) {
  activate_account_rule_storage(session("A1", ""));
  Json doc = load_doc();
  doc["rules"].push_back({{"id", "r1"}, {"text", "今天英超比赛;方向=主队;金额=50"}});
  save_doc(doc);
  EXPECT_EQ(load_doc(), doc);
  const std::string bytes = qiv::test::read_all(RULES_PATH());
  EXPECT_NE(bytes.find("今天英超比赛"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 20), "{\n  \"version\": \"3.3\"");
  EXPECT_EQ(bytes.back(), '}');
  EXPECT_FALSE(fs::exists(RULES_PATH().parent_path() / "qiv_rules_v3_3.tmp"));
}

}  // namespace
}  // namespace qiv_pc_control

// The rule cloud endpoints and the sync of the cloud's rules into the local rules
// document, against the simulator over real TLS and with the real rule parser.
#include <gtest/gtest.h>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "support/error_message.hpp"
#include "support/rule_parse.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;
using qiv::test::read_all;

// Checks the rule cloud client calls and sync_rules_to_local, which fetches the account's rules,
// parses each with the local parser, passes the records it will write to the optional validator,
// and writes the rules document only when every item passes. RuleSyncTest logs in once in SetUp
// and keeps the token in session; set_list_reply replaces the list endpoint's reply for kUser so
// each test can feed any shape to the sync. A refused list, a failed fetch or an unreadable local
// file leaves the file byte-identical, while a successful sync carries the id, enabled flag and
// match scope of a matching local rule into the new record.
constexpr const char* kS1 = "所有比赛;滚球;65分钟以上;方向=小球;金额=50";
constexpr const char* kS2 = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";
// A sentence the local parser rejects; its parse errors form part of the expected refusal text.
constexpr const char* kBad = "今天天气很好";

const auto local_parse = qiv::test::local_rule_parse;

class RuleSyncTest : public VendorSimTest {
 protected:
  void SetUp() override {
    VendorSimTest::SetUp();
    // Only the access token is set on the session, taken from a real login so the simulator
    // accepts it.
    session.access_token = c.login(kUser, kPassword)["access_token"];
  }
  void set_list_reply(const Json& reply) const {
    // The reply is nested under rules.list_reply and keyed by the user, so it replaces the list
    // answer for kUser only.
    sim.control_post("/state", Json{{"rules", {{"list_reply", {{kUser, {{"reply", reply}}}}}}}});
  }
  RuleSyncResult sync(const RuleValidator& validator = nullptr) const {
    // Writes version "3.3" to rules_path; the default validator is null.
    return sync_rules_to_local(c, session, rules_path, local_parse, "3.3", validator);
  }
  // The write goes through a sibling named with .tmp appended; its absence shows no half-finished
  // write was left behind.
  bool no_tmp_left() const { return !std::filesystem::exists(rules_path.string() + ".tmp"); }

  QivApiClient c = client();
  AuthSession session;
  qiv::test::TempDir dir;
  std::filesystem::path rules_path = dir / "acct" / "qiv_rules_v3_3.json";
};

TEST_F(RuleSyncTest, EndpointsUnderTheBearerToken) {
  const std::string& token = session.access_token;
  Json created = c.create_rule(token, " 规则 ");
  EXPECT_EQ(created["rule"]["rule_text"], " 规则 ") << "the text goes out unstripped";
  const Json id = created["rule"]["id"];
  EXPECT_EQ(c.get_rules(token)["items"].size(), 1u);
  c.update_rule(token, id, "新规则");
  EXPECT_EQ(c.get_rules(token)["items"][0]["rule_text"], "新规则");
  EXPECT_TRUE(c.delete_rule(token, id)["deleted"].get<bool>());
  EXPECT_TRUE(c.rules_version(token).contains("version"));
  // An id with a slash and a space is percent-encoded into one path segment, a%2Fb%20c; the
  // simulator has no such rule, so the call ends as API_NOT_FOUND.
  EXPECT_EQ(api_error_of([&] { c.delete_rule(token, "a/b c"); }).code(), "API_NOT_FOUND");

  Json log = sim.requests();
  std::vector<std::string> targets;
  for (const Json& r : log) {
    targets.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
    // Every request except the login carries the bearer token.
    if (r["path"] != "/api/auth/login") {
      EXPECT_EQ(r["headers"]["Authorization"], "Bearer " + token);
    }
  }
  // text_form gives the id the form it takes in the request path.
  const std::string sid = qiv::text_form(id);
  EXPECT_EQ(targets, (std::vector<std::string>{"POST /api/auth/login", "POST /api/rules", "GET /api/rules",
                                               "PUT /api/rules/" + sid, "GET /api/rules", "DELETE /api/rules/" + sid,
                                               "GET /api/rules/version", "DELETE /api/rules/a%2Fb%20c"}));
  EXPECT_EQ(log[1]["body"], R"({"rule_text":" 规则 "})");
  EXPECT_EQ(log[3]["body"], R"({"rule_text":"新规则"})");
  // The DELETE is sent with an empty body.
  EXPECT_EQ(log[5]["body"], "");
  // Cloud rules are off by default, yet the endpoints stay callable directly.
  EXPECT_FALSE(CLOUD_RULES_ENABLED);
}

TEST_F(RuleSyncTest, SyncWritesTheCheckedCloudRules) {
  // One item is an object with a numeric id, the other a bare string padded with spaces; both are
  // accepted as rule sources.
  set_list_reply(Json{{"items", {{{"id", 7}, {"rule_text", kS1}}, std::string(" ") + kS2 + " "}}});
  Json seen_by_validator = Json::array();
  RuleSyncResult r = sync([&](const Json& rule) {
    seen_by_validator.push_back(rule);
    return std::vector<std::string>{};
  });
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.message, "已同步并验证 2 条云端规则。");
  EXPECT_TRUE(no_tmp_left());

  const std::string bytes = read_all(rules_path);
  EXPECT_NE(bytes.back(), '\n') << "no newline is added at the end";
  Json doc = Json::parse(bytes);
  EXPECT_EQ(bytes, qiv::json::dump(doc, 2)) << "indented by 2, non-ASCII kept";
  // version is the first key of the written document.
  EXPECT_EQ(doc.begin().key(), "version");
  EXPECT_EQ(doc["version"], "3.3");
  ASSERT_EQ(doc["rules"].size(), 2u);
  // The numeric id 7 is written as the string "7"; the bare string item has no id, so its record
  // has no server_rule_id.
  EXPECT_EQ(doc["rules"][0]["server_rule_id"], "7");
  EXPECT_EQ(doc["rules"][0]["source_text"], kS1);
  EXPECT_FALSE(doc["rules"][1].contains("server_rule_id"));
  EXPECT_EQ(doc["rules"][1]["source_text"], kS2) << "the cloud text is stripped";
  EXPECT_EQ(seen_by_validator, doc["rules"]) << "the validator checks the records as written";

  EXPECT_TRUE(sync().changed) << "every successful write reports a change";
}

TEST_F(RuleSyncTest, LocalChoicesSurviveASync) {
  // The user disabled the cloud rule 7 and narrowed the other rule to one match.
  Json disabled = local_parse(kS1).rule;
  disabled["id"] = "rule-local-1";
  disabled["enabled"] = false;
  disabled["match_scope"] = Json{{"type", "match"}, {"label", "曼联 vs 切尔西"}};
  disabled["server_rule_id"] = "7";
  disabled["source_text"] = "旧的说法";
  Json scoped = local_parse(kS2).rule;
  scoped["id"] = "rule-local-2";
  scoped["match_scope"] = Json{{"type", "league"}, {"label", "英超"}};
  Json unrelated = local_parse("所有比赛;滚球;方向=客队;金额=10").rule;
  unrelated["id"] = "rule-local-3";
  unrelated["enabled"] = false;
  // Seeded through the atomic writer with its .tmp sibling path.
  qiv::json::write_json_atomic(rules_path, qiv::json::tmp_appending(rules_path),
                               Json{{"version", "3.3"}, {"rules", {disabled, scoped, unrelated}}});

  // The first item names cloud rule 7 through rule_id while its id field is 0, and kS1 appears
  // twice: the first takes rule-local-1 through server_rule_id, so the second kS1 must get a new
  // identity.
  set_list_reply(Json{{"rules", {{{"rule_id", "7"}, {"id", 0}, {"rule_text", kS1}}, kS2, kS1}}});
  ASSERT_EQ(sync().count, 3);
  Json rules = Json::parse(read_all(rules_path))["rules"];
  EXPECT_EQ(rules[0]["id"], "rule-local-1");
  EXPECT_EQ(rules[0]["enabled"], false);
  EXPECT_EQ(rules[0]["match_scope"], disabled["match_scope"]);
  EXPECT_EQ(rules[0]["server_rule_id"], "7");
  EXPECT_EQ(rules[0]["source_text"], kS1) << "the cloud's sentence is what gets written";
  EXPECT_EQ(rules[1]["id"], "rule-local-2") << "matched by its sentence";
  EXPECT_EQ(rules[1]["enabled"], true);
  EXPECT_EQ(rules[1]["match_scope"], scoped["match_scope"]);
  EXPECT_NE(rules[2]["id"], "rule-local-1") << "one local rule lends its identity once";
  EXPECT_NE(rules[2]["id"], "rule-local-3");
  EXPECT_EQ(rules[2]["enabled"], true);
  // A rule with no local match starts enabled and has no match_scope.
  EXPECT_FALSE(rules[2].contains("match_scope"));
}

TEST_F(RuleSyncTest, RefusedListsLeaveTheFileByteIdentical) {
  // The trailing spaces make these bytes differ from anything the writer produces, so any rewrite
  // would show.
  const std::string before = R"({"version": "3.3", "rules": []}   )";
  qiv::test::write_all(rules_path, before);

  struct Case {
    std::string name;
    Json reply;
    std::string message;
  };
  // Ten items: item 2 is an object with a blank rule_text, items 4, 6 and 9 fail the parser, the
  // rest are kS1. The expected text names items 2, 4 and 6 but not 9, so the refusal lists at most
  // three problems.
  Json ten = Json::array();
  for (int i = 1; i <= 10; ++i) {
    if (i == 2) ten.push_back(Json{{"id", 2}, {"rule_text", "  "}});
    else if (i == 4 || i == 6 || i == 9) ten.push_back(kBad);
    else ten.push_back(kS1);
  }
  const std::vector<Case> cases = {
      {"a map without a list", Json{{"rules", "x"}, {"items", {{"a", 1}}}}, "服务器规则响应格式无效；已保留本地规则。"},
      {"a number", Json(5), "服务器规则响应格式无效；已保留本地规则。"},
      {"null", Json(nullptr), "服务器规则响应格式无效；已保留本地规则。"},
      {"a text", Json("rules"), "服务器规则响应格式无效；已保留本地规则。"},
  };
  for (const auto& tc : cases) {
    set_list_reply(tc.reply);
    EXPECT_EQ(qiv::test::error_message<RuleSyncError>([&] { sync(); }), tc.message) << tc.name;
    EXPECT_EQ(read_all(rules_path), before) << tc.name;
  }

  // An empty list under data is not an error: nothing is written and changed is false.
  set_list_reply(Json{{"data", Json::array()}});
  RuleSyncResult empty = sync();
  EXPECT_FALSE(empty.changed);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.message, "服务器当前未返回规则；已保留最后一次本地有效规则。");

  set_list_reply(ten);
  const std::string refused = qiv::test::error_message<RuleSyncError>([&] { sync(); });
  const auto bad = local_parse(kBad).errors;
  std::vector<std::string> bad_texts(bad.begin(), bad.end());
  // Each bad item's parser errors are joined with the full-width semicolon, as in the refusal
  // text.
  const std::string bad_line = qiv::text::join(bad_texts, "；");
  EXPECT_EQ(refused, "服务器规则未通过本地 V4 parser/validator 校验；已保留本地规则。第2条缺少 rule_text 第4条：" + bad_line +
                         " 第6条：" + bad_line);
  EXPECT_EQ(read_all(rules_path), before);

  set_list_reply(Json::array({kS1, kS2}));
  // The validator refuses only kS2's record; its two messages are joined into the entry for item
  // 2.
  const std::string by_validator = qiv::test::error_message<RuleSyncError>([&] {
    sync([](const Json& rule) {
      return rule.value("source_text", "") == kS2 ? std::vector<std::string>{"金额过大", "缺少范围"} : std::vector<std::string>{};
    });
  });
  EXPECT_EQ(by_validator, "服务器规则未通过本地 V4 parser/validator 校验；已保留本地规则。第2条执行器校验：金额过大；缺少范围");

  // A rejected token surfaces from the sync as TOKEN_INVALID, whereas the rule helper reports
  // AUTH_EXPIRED.
  sim.control_post("/state", Json{{"reject_tokens", true}});
  QivApiError rejected = api_error_of([&] { sync(); });
  EXPECT_EQ(rejected.code(), "TOKEN_INVALID");
  sim.control_post("/state", Json{{"reject_tokens", false}});

  // A local file that is not JSON makes the sync raise; the file keeps its bytes and no .tmp is
  // left.
  qiv::test::write_all(rules_path, "{broken");
  set_list_reply(Json::array({kS1}));
  EXPECT_THROW(sync(), std::runtime_error) << "local choices that cannot be read are never overwritten";
  EXPECT_EQ(read_all(rules_path), "{broken");
  EXPECT_TRUE(no_tmp_left());
}

TEST_F(RuleSyncTest, HostileRepliesAreRefused) {
  const std::string before = R"({"version":"3.3","rules":[]})";
  qiv::test::write_all(rules_path, before);
  const int depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  struct Case {
    std::string name;
    Json fault;
    std::string code;
  };
  // Failures of the list call come through as the general API_ codes, not the rule helper's own
  // codes.
  const std::vector<Case> cases = {
      {"nested 100000 deep", Json{{"kind", "raw"}, {"body", deep}, {"match", "/api/rules"}}, "API_RESPONSE_INVALID"},
      {"random bytes", Json{{"kind", "bytes"}, {"hex", "8f00ff13c3"}, {"match", "/api/rules"}}, "API_RESPONSE_INVALID"},
      {"server error", Json{{"kind", "status"}, {"status", 500}, {"match", "/api/rules"}}, "API_SERVER_ERROR"},
      {"reset", Json{{"kind", "reset"}, {"match", "/api/rules"}}, "API_UNREACHABLE"},
  };
  for (const auto& tc : cases) {
    // Each fault matches /api/rules, so only this sync's list request meets it.
    sim.add_fault(tc.fault);
    EXPECT_EQ(api_error_of([&] { sync(); }).code(), tc.code) << tc.name;
    EXPECT_EQ(read_all(rules_path), before) << tc.name;
  }
  // An array, a number and an object without rule_text: each is reported as missing rule_text, and
  // all three are named.
  sim.add_fault(Json{{"kind", "raw"}, {"body", "[[1], 2, {\"id\": 3}]"}, {"match", "/api/rules"}});
  EXPECT_EQ(qiv::test::error_message<RuleSyncError>([&] { sync(); }),
            "服务器规则未通过本地 V4 parser/validator 校验；已保留本地规则。第1条缺少 rule_text 第2条缺少 rule_text "
            "第3条缺少 rule_text");
}

}  // namespace
}  // namespace qiv_api_auth::test

// The rule helper against the simulator over real TLS: the request, the translation
// of every failure, the one retry, and the local validation of the answer.
#include <gtest/gtest.h>

#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_api_auth/rule_helper.hpp"
#include "qiv_api_auth/rule_helper_result.hpp"
#include "qiv_api_auth/session.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "support/error_message.hpp"
#include "support/rule_parse.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;

// Drives the rule helper client against the simulator, checking what it sends, how each failure is
// mapped to a code, how the retry wrapper behaves and how answers are checked against the local
// parser. RuleHelperTest logs in once in SetUp and clears the request log, so later counts cover
// only the test's own calls. The ask helper sends the retry wrapper's delays into sleeps instead
// of waiting, and reset_counts must run between scenarios in one test so the request count and the
// recorded sleeps start from zero. Faults are queued before each call, and /faults/clear drops any
// left over.
constexpr const char* kRule = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";
constexpr const char* kHelperPath = "/api/v1/rule-helper";

// The local parser entry, passed as the parse callback wherever an answer is validated.
const auto local_parse = qiv::test::local_rule_parse;

// Executor validator that never objects, so in the validation test only the parser comparison can
// reject an answer.
std::vector<std::string> accept_all(const Json&) { return {}; }

class RuleHelperTest : public VendorSimTest {
 protected:
  void SetUp() override {
    VendorSimTest::SetUp();
    // The token comes from a real login so every helper request carries a bearer the simulator
    // accepts; clearing the log afterwards keeps the login out of every count.
    token = client().login(kUser, kPassword)["access_token"];
    sim.clear_log();
  }
  size_t helper_requests() const {
    size_t n = 0;
    // Counts only requests to the helper path; the comparison adds 0 or 1 for each logged request.
    for (const Json& r : sim.requests()) n += r["path"] == kHelperPath;
    return n;
  }
  // Runs the retry wrapper, recording the sleeper's calls.
  Json ask(const QivApiClient& c, std::optional<std::vector<std::string>> retry_codes = std::nullopt,
           double delay = 1.0) {
    RuleHelperRetryOptions options;
    options.retry_delay_seconds = delay;
    // Records each requested delay instead of sleeping, so retries cost no wall time and the test
    // can assert the exact delays, e.g. {1.0} for one retry at the default delay.
    options.sleeper = [this](double s) { sleeps.push_back(s); };
    // std::nullopt leaves the wrapper's default retry codes in force; an empty vector is a
    // different value and retries nothing.
    options.retry_codes = std::move(retry_codes);
    return request_rule_helper_with_retry(c, token, kRule, options);
  }
  void reset_counts() {
    sim.clear_log();
    sleeps.clear();
  }

  std::string token;
  std::vector<double> sleeps;
};

// RULE_HELPER_RETRY_CODES without RULE_HELPER_TIMEOUT, for a caller that must not repeat a
// timed-out request; with it, a single hang gives exactly one request.
std::vector<std::string> analysis_retry_set() {
  std::vector<std::string> codes;
  for (std::string_view c : RULE_HELPER_RETRY_CODES) {
    if (c != "RULE_HELPER_TIMEOUT") codes.emplace_back(c);
  }
  return codes;
}

// Matched to the helper path only, so the login and other requests never meet it.
Json status_fault(int status) {
  return Json{{"kind", "status"}, {"status", status}, {"match", kHelperPath}};
}

TEST_F(RuleHelperTest, RequestAndDefaultAnswer) {
  QivApiClient c = client();
  // The rule is padded with spaces and a newline; the logged body holds the trimmed rule and the
  // default reply echoes it as rule_text.
  Json answer = c.rule_helper(token, std::string("  ") + kRule + " \n");
  EXPECT_EQ(answer["data"]["rule_text"], kRule);
  // An empty text is still sent, as {"text":""}, rather than refused locally.
  c.rule_helper(token, "");
  Json log = sim.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["target"], kHelperPath);
  EXPECT_EQ(log[0]["body"], std::string(R"({"text":")") + kRule + "\"}");
  EXPECT_EQ(log[0]["headers"]["Authorization"], "Bearer " + token);
  EXPECT_EQ(log[0]["headers"]["X-Client-Version"], "QIV-PC-Mobile/3.7.0");
  // The plain client call adds no X-Support-Session header.
  EXPECT_FALSE(log[0]["headers"].contains("X-Support-Session"));
  EXPECT_EQ(log[1]["body"], R"({"text":""})");
}

TEST_F(RuleHelperTest, FailuresBecomeTheHelpersOwnCodes) {
  struct Case {
    std::string name;
    Json fault;
    std::string code;
    std::string message;
    int status;
    std::string info_code;
  };
  // Each case gives the raised code, the message, the HTTP status kept on the error and the code
  // rule_helper_failure_info reports; 403, 404 and an unreadable 200 keep their own code but fall
  // back to RULE_HELPER_ERROR in the failure info, and transport failures carry status 0.
  const std::vector<Case> cases = {
      {"401", status_fault(401), "AUTH_EXPIRED", "登录状态已失效，请重新登录。", 401, "AUTH_EXPIRED"},
      {"429", status_fault(429), "RULE_HELPER_RATE_LIMIT", "规则解释请求过于频繁，请稍后再试。", 429, "RULE_HELPER_RATE_LIMIT"},
      {"500", status_fault(500), "QIV_SERVER_ERROR", "QIV 服务器处理规则时发生错误，请稍后重试。", 500, "QIV_SERVER_ERROR"},
      {"502", status_fault(502), "RULE_HELPER_BAD_RESPONSE", "AI 返回的规则格式异常，请重新解释一次。", 502,
       "RULE_HELPER_BAD_RESPONSE"},
      {"503", status_fault(503), "RULE_HELPER_UNAVAILABLE", "规则解释服务暂时不可用，请稍后重试。", 503,
       "RULE_HELPER_UNAVAILABLE"},
      {"504", status_fault(504), "QIV_SERVER_ERROR", "QIV 服务器处理规则时发生错误，请稍后重试。", 504, "QIV_SERVER_ERROR"},
      {"403", status_fault(403), "AUTH_FORBIDDEN", "当前账号无权使用 QIV。", 403, "RULE_HELPER_ERROR"},
      {"404", status_fault(404), "API_NOT_FOUND", "QIV API 接口不存在或尚未启用。", 404, "RULE_HELPER_ERROR"},
      {"reset", Json{{"kind", "reset"}}, "QIV_API_UNREACHABLE", "无法连接 QIV 服务器，请检查网络后重试。", 0,
       "QIV_API_UNREACHABLE"},
      {"hang", Json{{"kind", "hang"}, {"seconds", 3}}, "RULE_HELPER_TIMEOUT", "规则解释超时，请检查网络后重试。", 0,
       "RULE_HELPER_TIMEOUT"},
      {"unreadable answer", Json{{"kind", "bytes"}, {"hex", "ff"}}, "API_RESPONSE_INVALID", "QIV API 返回了无效数据。", 200,
       "RULE_HELPER_ERROR"},
  };
  // The 1.0 second timeout is shorter than the 3 second hang, so the hang case ends as
  // RULE_HELPER_TIMEOUT instead of waiting it out.
  QivApiClient c = client(1.0);
  for (const auto& tc : cases) {
    // Cleared before each case so a fault the previous case left unused cannot hit this request.
    sim.control_post("/faults/clear");
    sim.add_fault(tc.fault);
    QivApiError e = api_error_of([&] { c.rule_helper(token, kRule); });
    EXPECT_EQ(e.code(), tc.code) << tc.name;
    EXPECT_EQ(e.message(), tc.message) << tc.name;
    EXPECT_EQ(e.http_status(), tc.status) << tc.name;
    EXPECT_EQ(rule_helper_failure_info(e).code, tc.info_code) << tc.name;
  }
  // Token rejection is simulator state, not a queued fault; the helper still reports it as
  // AUTH_EXPIRED with status 401, like the 401 fault.
  sim.control_post("/state", Json{{"reject_tokens", true}});
  QivApiError rejected = api_error_of([&] { c.rule_helper(token, kRule); });
  EXPECT_EQ(rejected.code(), "AUTH_EXPIRED");
  EXPECT_EQ(rejected.http_status(), 401);
}

TEST_F(RuleHelperTest, AtMostOneRetry) {
  QivApiClient c = client(1.0);

  // One 503, then a clean answer: the wrapper sleeps retry_delay_seconds once, asks again and
  // returns the second reply.
  sim.add_fault(status_fault(503));
  EXPECT_EQ(ask(c)["data"]["rule_text"], kRule) << "the second answer is returned";
  EXPECT_EQ(helper_requests(), 2u);
  EXPECT_EQ(sleeps, std::vector<double>{1.0});

  reset_counts();
  // Two hangs: with the default codes a timeout is retried once, and the second timeout is raised.
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 3}, {"match", kHelperPath}});
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 3}, {"match", kHelperPath}});
  EXPECT_EQ(api_error_of([&] { ask(c); }).code(), "RULE_HELPER_TIMEOUT");
  EXPECT_EQ(helper_requests(), 2u);
  EXPECT_EQ(sleeps, std::vector<double>{1.0});

  reset_counts();
  sim.control_post("/faults/clear");
  sim.add_fault(Json{{"kind", "hang"}, {"seconds", 3}, {"match", kHelperPath}});
  // With the analysis set a single hang is raised at once, with no sleep.
  EXPECT_EQ(api_error_of([&] { ask(c, analysis_retry_set()); }).code(), "RULE_HELPER_TIMEOUT");
  EXPECT_EQ(helper_requests(), 1u) << "a time-out of a rule analysis is never asked again";
  EXPECT_TRUE(sleeps.empty());

  reset_counts();
  sim.control_post("/faults/clear");
  // 429 is not in the default retry codes: one request, no sleep.
  sim.add_fault(status_fault(429));
  EXPECT_EQ(api_error_of([&] { ask(c); }).code(), "RULE_HELPER_RATE_LIMIT");
  EXPECT_EQ(helper_requests(), 1u);
  EXPECT_TRUE(sleeps.empty());

  reset_counts();
  // Three 502s are queued but the wrapper stops after the second request; the delay of -5 reaches
  // the sleeper as 0.0, so a negative delay is raised to zero.
  for (int i = 0; i < 3; ++i) sim.add_fault(status_fault(502));
  QivApiError twice = api_error_of([&] { ask(c, std::nullopt, -5); });
  EXPECT_EQ(twice.code(), "RULE_HELPER_BAD_RESPONSE");
  EXPECT_EQ(helper_requests(), 2u) << "never a third request";
  EXPECT_EQ(sleeps, std::vector<double>{0.0});

  reset_counts();
  sim.control_post("/faults/clear");
  sim.add_fault(status_fault(503));
  EXPECT_EQ(api_error_of([&] { ask(c, std::vector<std::string>{}); }).code(), "RULE_HELPER_UNAVAILABLE");
  EXPECT_EQ(helper_requests(), 1u) << "an empty retry set retries nothing";

  reset_counts();
  sim.control_post("/faults/clear");
  sim.add_fault(status_fault(503));
  // The retry meets a different failure; the wrapper does not retry again and raises AUTH_EXPIRED
  // from the 401, not the first code.
  sim.add_fault(status_fault(401));
  QivApiError second = api_error_of([&] { ask(c); });
  EXPECT_EQ(second.code(), "AUTH_EXPIRED") << "the second failure is raised as it is";
}

TEST_F(RuleHelperTest, DefaultSleeperUsesTheClock) {
  // With no sleeper in the options the wrapper waits through the default clock; a FakeClock lets
  // the test measure that wait, 2.5 seconds seen as 2500 ms of monotonic time, without real delay.
  auto fake = std::make_shared<qiv::FakeClock>();
  auto previous = qiv::set_default_clock(fake);
  const auto before = fake->monotonic();
  sim.add_fault(status_fault(503));
  RuleHelperRetryOptions options;
  options.retry_delay_seconds = 2.5;
  EXPECT_NO_THROW(request_rule_helper_with_retry(client(), token, kRule, options));
  EXPECT_EQ(fake->monotonic() - before, std::chrono::milliseconds(2500));
  // Restores the previous clock for later tests; the EXPECT_ checks above never return early, so
  // this line always runs.
  qiv::set_default_clock(previous);
}

TEST_F(RuleHelperTest, AnswersAreValidatedLocally) {
  QivApiClient c = client();
  auto set_reply = [&](const Json& reply) {
    // Stores a canned reply for kRule in the simulator, so the next helper call for kRule returns
    // it.
    sim.control_post("/state", Json{{"rules", {{"helper_replies", {{kRule, reply}}}}}});
  };
  // Each call fetches a fresh answer and validates it with the local parser and accept_all.
  auto validate = [&] { return validate_rule_helper_result(c.rule_helper(token, kRule), local_parse, accept_all); };

  auto fake = std::make_shared<qiv::FakeClock>();
  // The validated rule and the reference parse below are both built while the fake clock is
  // installed, so they see the same clock.
  auto previous = qiv::set_default_clock(fake);
  // The reply's parsed_rule carries a stake of 1000000, yet the validated rule equals the local
  // parse of kRule, so the returned rule comes from the local parser; the status "OK " with a
  // trailing space is accepted.
  Json fields = Json{{"rule_text", kRule},
                     {"recognized", {{"score_condition", {{"type", "exact"}, {"home", 2}, {"away", 1}}}}},
                     {"warnings", Json::array()},
                     {"unrecognized", Json::array()},
                     {"needs_confirmation", false},
                     {"parsed_rule", {{"stake", 1000000}}}};
  set_reply(Json{{"status", "OK "}, {"data", fields}});
  EXPECT_EQ(validate().parsed_rule, qiv_rule_parser_v4::parse_rule_text(kRule).rule);
  qiv::set_default_clock(previous);

  // Swapping home and away makes the reply's exact score disagree with the local 2:1, raised as a
  // RuleSyncError rather than a QivApiError.
  fields["recognized"]["score_condition"] = Json{{"type", "exact"}, {"home", 1}, {"away", 2}};
  // This reply has no status field at all and still reaches the score comparison.
  set_reply(Json{{"data", fields}});
  EXPECT_EQ(qiv::test::error_message<RuleSyncError>(validate),
            "规则解释结果中的精确比分与本地 V4 parser 结果不一致，禁止保存。");

  // A top-level array, a number, a string, and a status of error: each is refused as
  // RULE_VALIDATION_ERROR with status 502.
  for (const Json& hostile : {Json::array({fields}), Json(12), Json("rule"), Json{{"status", "error"}, {"data", fields}}}) {
    set_reply(hostile);
    QivApiError e = api_error_of([&] { validate(); });
    // The failure label shows only the first 60 characters of the reply.
    EXPECT_EQ(e.code(), "RULE_VALIDATION_ERROR") << hostile.dump().substr(0, 60);
    EXPECT_EQ(e.http_status(), 502);
  }
}

TEST_F(RuleHelperTest, DeeplyNestedRepliesAreInvalidEverywhere) {
  // 100000 levels of nested objects and of nested arrays; both bodies are well-formed, so the
  // expected API_RESPONSE_INVALID comes from their depth.
  const int depth = 100000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "{\"a\":";
  deep += "1" + std::string(depth, '}');
  // Five characters per level, one digit and one closing brace per level: 500000 + 1 + 100000 =
  // 600001 bytes.
  ASSERT_GT(deep.size(), 500000u);
  const std::string deep_list = std::string(depth, '[') + std::string(depth, ']');
  ASSERT_EQ(deep_list.size(), 200000u);

  qiv::test::TempDir dir;
  QivApiClient c = client();
  // In-memory session store, so this manager needs no session file; load returns what the last
  // save wrote and clear empties it.
  struct Memory final : ApiSessionStore {
    void save_api_session(std::string_view t, std::string_view u, std::string_view e, std::string_view i) override {
      record = qiv_credentials::ApiSessionRecord{std::string(t), std::string(u), std::string(e), std::string(i)};
    }
    std::optional<qiv_credentials::ApiSessionRecord> load_api_session() override { return record; }
    void clear_api_session() override { record.reset(); }
    std::optional<qiv_credentials::ApiSessionRecord> record;
  };
  auto store = std::make_shared<Memory>();
  // The manager logs in before any fault is queued, so the session used by the sync call is a real
  // one.
  AuthManager manager(std::make_shared<const QivApiClient>(c), store);
  manager.login(kUser, kPassword);
  AuthSession session = *manager.session();

  RuleHelperRetryOptions no_wait;
  // A no-op sleeper keeps the helper's retry from waiting.
  no_wait.sleeper = [](double) {};
  // Login, session check, rule sync and rule helper each read a reply from a different path; each
  // must report the same invalid-data error.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"login", [&] { manager.login(kUser, kPassword); }},
      {"session check", [&] { manager.validate_saved(); }},
      {"sync", [&] { sync_rules_to_local(c, session, dir / "r.json", local_parse, "3.3"); }},
      {"rule helper", [&] { request_rule_helper_with_retry(c, token, kRule, no_wait); }},
  };
  for (const std::string& body : {deep, deep_list}) {
    for (const auto& [name, call] : calls) {
      sim.control_post("/faults/clear");
      // Queued twice so a call that sends a second request, such as the helper's retry, meets the
      // deep body again instead of a normal reply.
      sim.add_fault(Json{{"kind", "raw"}, {"body", body}});
      sim.add_fault(Json{{"kind", "raw"}, {"body", body}});
      QivApiError e = api_error_of(call);
      EXPECT_EQ(e.code(), "API_RESPONSE_INVALID") << name;
      EXPECT_EQ(e.message(), "QIV API 返回了无效数据。") << name;
      EXPECT_EQ(e.http_status(), 200) << name;
    }
  }
  // The sync never wrote its rules file, since each refused reply stopped it first.
  EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
}

}  // namespace
}  // namespace qiv_api_auth::test

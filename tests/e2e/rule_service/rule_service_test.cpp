// Rule analysis and the candidate question against the vendor simulator over real
// TLS (client time-out 1 s), counting the rule-helper requests from its log.
#include <gtest/gtest.h>

#include "../vendor/vendor_fixture.hpp"
#include "qiv_rule_service/analysis.hpp"
#include "qiv_rule_service/candidate.hpp"

namespace qiv_rule_service {
namespace {

using qiv::Json;
using qiv_api_auth::AuthManager;
using qiv_api_auth::QivApiClient;
using qiv_api_auth::QivApiError;

constexpr const char* kRule = "所有比赛;滚球;比分=2:1;方向=主队;金额=50";
constexpr const char* kHelperPath = "/api/v1/rule-helper";

// Points the given fault at the rule-helper path, so the simulator's faults hit only the helper
// requests that these tests count.
Json helper_fault(Json fault) {
  fault["match"] = kHelperPath;
  return fault;
}

class RuleServiceTest : public qiv_api_auth::test::VendorSimTest {
 protected:
  void SetUp() override {
    VendorSimTest::SetUp();
    // The client's time-out is 1.0 s, so a fault that hangs the helper for 3 s always outlasts it.
    manager = std::make_unique<AuthManager>(std::make_shared<QivApiClient>(qiv_api_auth::test::sim_url(sim), 1.0));
    manager->login(qiv_api_auth::test::kUser, qiv_api_auth::test::kPassword);
    // Clearing the log after login leaves only the requests the test itself causes, so
    // helper_requests() starts at zero.
    sim.clear_log();
  }
  size_t helper_requests() const {
    size_t n = 0;
    for (const Json& r : sim.requests()) n += r["path"] == kHelperPath;
    return n;
  }
  // The simulator answers a helper request whose text equals `text` with `reply`. A null reply, as
  // in the fault cases below, is also posted.
  void set_reply(const std::string& text, const Json& reply) {
    sim.control_post("/state", Json{{"rules", {{"helper_replies", {{text, reply}}}}}});
  }
  // Each event the analysis emits is appended to `events` in order, with its name and fields, for
  // names() and fields_of().
  SmartRuleParseResult analyse() {
    return smart_parse_rule_body(*manager, kRule, nullptr, nullptr, nullptr,
                                 [this](const std::string& e, const Json& f) { events.push_back({e, f}); });
  }
  // Besides listing the names, this checks that every event reports ai_call_count 1. So one
  // analysis counts as one AI call even when a retry sent the helper two requests.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [e, f] : events) {
      EXPECT_EQ(f["ai_call_count"], 1) << e;
      out.push_back(e);
    }
    return out;
  }
  // Returns the fields of the first event with that name. When there is none, it records a failure
  // and returns a static null Json so the caller's lookups still have something to read.
  const Json& fields_of(const std::string& name) const {
    for (const auto& [e, f] : events) {
      if (e == name) return f;
    }
    static const Json none;
    ADD_FAILURE() << "no event " << name;
    return none;
  }

  std::unique_ptr<AuthManager> manager;
  std::vector<std::pair<std::string, Json>> events;
};

// The event order every fallback case must show: the primary reading fails, then the local reading
// succeeds.
const std::vector<std::string> kFallbackEvents{"PRIMARY_BEGIN", "AI_CALL",     "PRIMARY_FAILED",
                                               "FALLBACK_BEGIN", "FALLBACK_OK", "FINAL"};

TEST_F(RuleServiceTest, AcceptedAnswerIsThePrimaryReading) {
  SmartRuleParseResult r = analyse();
  EXPECT_EQ(helper_requests(), 1u);
  EXPECT_EQ(r.method, "primary");
  EXPECT_EQ(r.ai_call_count, 1);
  EXPECT_EQ(r.primary_failure_reason, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"PRIMARY_BEGIN", "AI_CALL", "PRIMARY_OK", "FINAL"}));
  EXPECT_EQ(fields_of("AI_CALL"), (Json{{"purpose", "RULE_ANALYSIS"}, {"ai_call_count", 1}}));
  EXPECT_EQ(fields_of("FINAL")["method"], "primary");
  EXPECT_FALSE(headless_analysis_error(r.analysis));
}

TEST_F(RuleServiceTest, UnusableAnswersFallBackToTheLocalReading) {
  struct Case {
    std::string name;
    std::vector<Json> faults;
    Json reply;
    size_t requests;
    std::string reason;
  };
  const Json warned{{"data",
                     {{"rule_text", kRule},
                      {"recognized", Json::object()},
                      {"warnings", {"金额不明确"}},
                      {"unrecognized", {"某词"}},
                      {"needs_confirmation", true}}}};
  // hang: 3 s exceeds the 1 s time-out, one request, TIMEOUT. "502 twice": two requests, one
  // retry, then BAD_RESPONSE. warnings: no fault, but the reply carries warnings and
  // needs_confirmation, so the primary reading is rejected.
  const std::vector<Case> cases = {
      {"hang", {helper_fault({{"kind", "hang"}, {"seconds", 3}})}, nullptr, 1, "RULE_HELPER_TIMEOUT"},
      {"502 twice",
       {helper_fault({{"kind", "status"}, {"status", 502}}), helper_fault({{"kind", "status"}, {"status", 502}})},
       nullptr, 2, "RULE_HELPER_BAD_RESPONSE"},
      {"warnings", {}, warned, 1, "PRIMARY_WARNINGS"},
  };
  // Faults, log and events are reset per case so request counts and event lists never carry over
  // from the previous case.
  for (const auto& c : cases) {
    sim.control_post("/faults/clear");
    sim.clear_log();
    events.clear();
    set_reply(kRule, c.reply);
    for (const Json& f : c.faults) sim.add_fault(f);
    SmartRuleParseResult r = analyse();
    EXPECT_EQ(helper_requests(), c.requests) << c.name;
    EXPECT_EQ(r.method, "fallback") << c.name;
    EXPECT_EQ(r.primary_failure_reason, c.reason) << c.name;
    EXPECT_EQ(names(), kFallbackEvents) << c.name;
    EXPECT_EQ(fields_of("FALLBACK_BEGIN"), (Json{{"method", "local_v4"}, {"reason", c.reason}, {"ai_call_count", 1}}));
    EXPECT_EQ(fields_of("FINAL")["method"], "fallback");
    EXPECT_TRUE(r.analysis.needs_confirmation) << c.name;
    EXPECT_EQ(r.analysis.rule_text, kRule);
    EXPECT_FALSE(headless_analysis_error(r.analysis)) << c.name;
    // Only a rejected answer with warnings leaves a primary reading behind; its error text is the
    // first warning.
    EXPECT_EQ(r.unused_primary.has_value(), c.reason == "PRIMARY_WARNINGS") << c.name;
    if (r.unused_primary) {
      EXPECT_EQ(headless_analysis_error(*r.unused_primary)->second, "金额不明确");
    }
  }
}

TEST_F(RuleServiceTest, ServiceFailuresEndTheAnalysis) {
  struct Case {
    std::string name;
    std::vector<Json> faults;
    size_t requests;
    std::string code;
    std::string reason;
  };
  // Two connection resets cost two requests before QIV_API_UNREACHABLE. A 429 is not asked again:
  // one request.
  const std::vector<Case> cases = {
      {"reset twice", {helper_fault({{"kind", "reset"}}), helper_fault({{"kind", "reset"}})}, 2, "QIV_API_UNREACHABLE",
       "QIV_API_UNREACHABLE"},
      {"429", {helper_fault({{"kind", "status"}, {"status", 429}})}, 1, "RULE_HELPER_RATE_LIMIT",
       "RULE_HELPER_RATE_LIMIT"},
  };
  for (const auto& c : cases) {
    sim.control_post("/faults/clear");
    sim.clear_log();
    events.clear();
    for (const Json& f : c.faults) sim.add_fault(f);
    EXPECT_EQ(qiv_api_auth::test::api_error_of([&] { analyse(); }).code(), c.code) << c.name;
    EXPECT_EQ(helper_requests(), c.requests) << c.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"PRIMARY_BEGIN", "AI_CALL", "PRIMARY_FAILED"})) << c.name;
    EXPECT_EQ(fields_of("PRIMARY_FAILED")["reason"], c.reason) << c.name;
  }

  // Logged out, the analysis fails with AUTH_REQUIRED before any request reaches the simulator. It
  // still emits the three primary events, with reason RULE_HELPER_ERROR.
  manager->logout();
  sim.clear_log();
  events.clear();
  QivApiError e = qiv_api_auth::test::api_error_of([&] { analyse(); });
  EXPECT_EQ(e.code(), "AUTH_REQUIRED");
  EXPECT_EQ(sim.requests().size(), 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"PRIMARY_BEGIN", "AI_CALL", "PRIMARY_FAILED"}));
  EXPECT_EQ(fields_of("PRIMARY_FAILED")["reason"], "RULE_HELPER_ERROR");
}

TEST_F(RuleServiceTest, CandidateQuestion) {
  const Json fields{{"league", "英超"}, {"home", "曼联"}, {"away", "切尔西"}, {"kickoff", "2026-01-15 15:00"}};
  const Json candidates = Json::array({Json{{"match_id", "m1"}, {"league_name", "英格兰超级联赛"},
                                            {"home_name", "曼彻斯特联"}, {"away_name", "切尔西"},
                                            {"kickoff_et", "2026-01-15T15:00"}}});
  // Replies are keyed by this exact prompt text, so `answer` sets what the helper says to the
  // candidate question.
  const std::string prompt = match_candidate_prompt(fields, candidates);
  auto answer = [&](const std::string& text) { set_reply(prompt, Json{{"data", {{"rule_text", text}}}}); };

  answer("CANDIDATE_ID = m1");
  // The hang makes the first ask time out; the second gets the answer, hence two requests and
  // "m1".
  sim.add_fault(helper_fault({{"kind", "hang"}, {"seconds", 3}}));
  EXPECT_EQ(resolve_match_candidate_with_rule_helper(*manager, fields, candidates), "m1");
  EXPECT_EQ(helper_requests(), 2u) << "a time-out of the candidate question is asked again";
  const Json asked = sim.requests().back();
  EXPECT_EQ(Json::parse(asked["body"].get<std::string>())["text"], prompt);

  // "NONE" in any case means no candidate. "M1" is no listed id ("m1" is), so it gives
  // INVALID_CANDIDATE. An empty answer throws RULE_VALIDATION_ERROR.
  answer("candidate_id = NONE");
  EXPECT_EQ(resolve_match_candidate_with_rule_helper(*manager, fields, candidates), std::nullopt);
  answer("candidate_id=M1");
  EXPECT_EQ(resolve_match_candidate_with_rule_helper(*manager, fields, candidates), std::string(INVALID_CANDIDATE));
  answer("");
  EXPECT_EQ(qiv_api_auth::test::api_error_of([&] { resolve_match_candidate_with_rule_helper(*manager, fields, candidates); })
                .code(),
            "RULE_VALIDATION_ERROR");

  sim.clear_log();
  // Neither candidate has a usable match_id (missing, or only spaces), so no question is sent and
  // the result is nullopt.
  const Json no_ids = Json::array({Json{{"league_name", "英超"}}, Json{{"match_id", "  "}}});
  EXPECT_EQ(resolve_match_candidate_with_rule_helper(*manager, fields, no_ids), std::nullopt);
  EXPECT_EQ(sim.requests().size(), 0u);
}

}  // namespace
}  // namespace qiv_rule_service

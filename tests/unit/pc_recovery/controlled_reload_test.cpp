// The controlled reload against a scripted page: the new document proven by its time
// origin and ready state within 12 s, failed polls absorbed, the page classified
// afterwards, and its own socket closed on every way out.
#include <deque>
#include <stdexcept>

#include "qiv_pc_mobile_runner/recovery/controlled_reload.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "recovery_fixture.hpp"
#include "support/scripted_cdp.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class ControlledReload : public RecoveryTest {
 protected:
  // Each page connection is a fake socket, kept so every test can check that the reload closed it.
  // Classification is counted, throws when classify_fault_ is set, and otherwise reports UNKNOWN.
  void SetUp() override {
    RecoveryTest::SetUp();
    r::recovery_slots().connect_page.set([this] {
      r::PageSession s;
      s.ws = fake_page();
      socket_ = s.ws;
      return s;
    });
    r::recovery_slots().pc_login_state_details.set([this](WebSocket&, r::PendingEventQueue*) -> Json {
      ++classifications_;
      if (classify_fault_) throw std::runtime_error("classification failed");
      return Json{{"state", "UNKNOWN"}, {"reason", "r"}, {"evidence", {{"authenticated_group_A", false}}}};
    });
  }

  // Answers the readiness probe from `probes_` (the last one stays), a value that is a
  // function's failure as a throw.
  Json answer(const std::string& method, const Json& params) {
    // Only Page.reload can be made to fail. Every other method except Runtime.evaluate gets an
    // empty result.
    if (method == "Page.reload" && reload_fault_) throw std::runtime_error("reload refused");
    if (method != "Runtime.evaluate") return Json{{"result", Json::object()}};
    EXPECT_EQ(params["expression"], r::PC_RELOAD_READINESS_PROBE);
    // The last scripted probe is never removed, so a case with one probe left keeps giving it
    // until the reload's deadline.
    Json next = probes_.front();
    if (probes_.size() > 1) probes_.pop_front();
    // The string "fail" stands for the lost execution context a reload produces and is thrown
    // rather than returned.
    if (next == "fail") throw std::runtime_error("Execution context was destroyed.");
    return Json{{"result", {{"value", next}}}};
  }

  // A null origin leaves timeOrigin out of the record altogether.
  static Json probe(const std::string& ready, Json origin) {
    Json p{{"readyState", ready}};
    if (!origin.is_null()) p["timeOrigin"] = origin;
    return p;
  }

  // While the fixture exists, the page URL reads as the root of the configured site host.
  ScopedHook<qiv_rule_runner_v3_5_auto::PageUrlFn> on_site_{
      qiv_rule_runner_v3_5_auto::_page_url(),
      [](WebSocket&, r::PendingEventQueue*) { return "https://" + settings::site_host() + "/"; }};
  std::deque<Json> probes_;
  std::shared_ptr<r::PageSocket> socket_;
  bool reload_fault_ = false, classify_fault_ = false;
  int classifications_ = 0;
};

// The first probe is taken before the reload and sets the old origin. Afterwards, a probe counts
// only when it is complete with a new origin, or complete when no origin was known before or none
// is reported now. In the first case, the failure, the loading state and the unchanged origin are
// passed over until origin 2000 arrives. Cases that never qualify give up after 12 s.
TEST_F(ControlledReload, NewCompleteDocumentIsReady) {
  struct Case {
    std::string name;
    std::deque<Json> probes;
    bool ready;
    double waited;
  };
  const std::vector<Case> cases = {
      {"new origin after failed and loading polls",
       {probe("complete", 1000), "fail", probe("loading", 2000), probe("complete", 1000), probe("complete", 2000)},
       true, 0.75},
      {"no origin before: complete is enough", {probe("complete", nullptr), probe("complete", 0)}, true, 0},
      {"complete without origin after a known one", {probe("complete", 1000), probe("complete", nullptr)}, true, 0},
      {"not a record before", {Json("x"), probe("complete", 5)}, true, 0},
      {"origin never changes", {probe("complete", 1000)}, false, 12},
      {"every poll fails", {probe("complete", 1000), "fail"}, false, 12},
  };
  for (const Case& c : cases) {
    probes_ = c.probes;
    const double before = waited();
    classifications_ = 0;
    ScriptedCdp cdp([this](const std::string& m, const Json& p) { return answer(m, p); });
    const Json result = r::_pc_controlled_reload(false);
    EXPECT_EQ(result["reload_ready"], c.ready) << c.name;
    EXPECT_EQ(result["cache_bypassed"], false) << c.name;
    EXPECT_EQ(result["state"], "UNKNOWN") << c.name;
    EXPECT_EQ(classifications_, 1) << c.name;
    // The waited time is read from the fixture before and after each case, so only this reload's
    // waiting is measured.
    EXPECT_NEAR(waited() - before, c.waited, 0.26) << c.name;
    EXPECT_FALSE(socket_->is_open()) << c.name;
    // The pre-reload probe allows 6 s, Page.reload 8 s with ignoreCache false, and each later
    // probe 3 s.
    ASSERT_GE(cdp.calls.size(), 2u);
    EXPECT_EQ(cdp.calls[0].timeout, 6) << c.name;
    EXPECT_EQ(cdp.calls[1].method, "Page.reload") << c.name;
    EXPECT_EQ(cdp.calls[1].params, (Json{{"ignoreCache", false}})) << c.name;
    EXPECT_EQ(cdp.calls[1].timeout, 8) << c.name;
    if (cdp.calls.size() > 2) {
      EXPECT_EQ(cdp.calls[2].timeout, 3) << c.name;
    }
  }
}

// With bypass on, Network.setCacheDisabled comes between the first probe and the reload, and the
// reload itself ignores the cache.
TEST_F(ControlledReload, CacheBypassDisablesTheCacheFirst) {
  probes_ = {probe("complete", 0)};
  ScriptedCdp cdp([this](const std::string& m, const Json& p) { return answer(m, p); });
  const Json result = r::_pc_controlled_reload(true);
  EXPECT_EQ(result["cache_bypassed"], true);
  ASSERT_GE(cdp.calls.size(), 3u);
  EXPECT_EQ(cdp.calls[1].method, "Network.setCacheDisabled");
  EXPECT_EQ(cdp.calls[1].params, (Json{{"cacheDisabled", true}}));
  EXPECT_EQ(cdp.calls[2].params, (Json{{"ignoreCache", true}}));
}

// A refused reload and a failing classification both escape as exceptions only after the page
// socket is closed. A refused reload never reaches classification.
TEST_F(ControlledReload, FailuresPassOutAfterTheSocketIsClosed) {
  probes_ = {probe("complete", 0)};
  {
    reload_fault_ = true;
    ScriptedCdp cdp([this](const std::string& m, const Json& p) { return answer(m, p); });
    EXPECT_THROW(r::_pc_controlled_reload(false), std::runtime_error);
    EXPECT_FALSE(socket_->is_open());
    EXPECT_EQ(classifications_, 0);
  }
  {
    reload_fault_ = false;
    classify_fault_ = true;
    ScriptedCdp cdp([this](const std::string& m, const Json& p) { return answer(m, p); });
    EXPECT_THROW(r::_pc_controlled_reload(false), std::runtime_error);
    EXPECT_FALSE(socket_->is_open());
  }
  {
    probes_ = {"fail"};  // the probe before the reload is not absorbed
    classify_fault_ = false;
    ScriptedCdp cdp([this](const std::string& m, const Json& p) { return answer(m, p); });
    EXPECT_THROW(r::_pc_controlled_reload(false), std::runtime_error);
    // When the probe before the reload fails, nothing else is sent.
    EXPECT_EQ(cdp.calls.size(), 1u);
  }
}

}  // namespace
}  // namespace qiv::test

/*
 * Checks three parts of the maintenance probe. The first is the table that turns a page snapshot
 * plus its document record into a probe word. The second is the choice of a newer main-frame
 * document that is still pending. The third is closing the temporary target and then proving
 * through target inventories that it is gone. Each cleanup case gets its own fake clock and
 * socket, so waits and sent commands do not carry over.
 */
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/maintenance/probe_target.hpp"
#include "qiv_pc_mobile_runner/maintenance/site_response.hpp"
#include "qiv_pc_mobile_runner/site_address.hpp"
#include "maintenance_test.hpp"
#include "support/fake_browser_socket.hpp"
#include "util/settings.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// A document record that passes every document check: status 200, not failed and not refused by
// the probe.
const Json kGood = {{"status", 200}, {"failed", false}, {"blocked_by_probe", false}};

// Each row patches a ready login page to trip one check. The rows also fix precedence: maintenance
// signals beat a challenge title and a pending navigation, and a challenge beats a foreign host. A
// usable login form beats a welcome title, and the bootstrap flag beats a missing document.
TEST(ProbeDomClass, ClassifiesEachPageByTheTable) {
  struct Case {
    const char* name;
    Json top;
    Json document;  // null: none
    bool pending;
    const char* word;
  };
  // update with merge_objects set merges nested objects key by key, so a patch such as
  // kick.blockingVisible keeps the rest of the base object.
  auto with = [](Json base, const Json& patch) {
    base.update(patch, true);
    return base;
  };
  using J = Json;
  const Json page = ready_login_page(r::QIV_URL() + "index.php", "Site");
  const std::vector<Case> cases = {
      {"ready login form", page, kGood, false, r::PROBE_RECOVERY_CONFIRMED},
      {"maintenance with challenge title",
       with(page, J{{"maintenanceSignals", {"WEBSITE_SYSTEM_MAINTENANCE_ZH"}}, {"title", "Just a moment"}}), kGood, true,
       r::PROBE_MAINTENANCE},
      {"challenge on another host", with(page, J{{"title", "captcha"}, {"documentUrl", "https://other.test/"}}), kGood,
       false, r::PROBE_CHALLENGE},
      {"challenge flag", with(page, J{{"challengeVisible", true}}), kGood, false, r::PROBE_CHALLENGE},
      {"another host", with(page, J{{"documentUrl", "https://other.test/"}}), kGood, false, r::PROBE_UNKNOWN},
      {"another scheme", with(page, J{{"documentUrl", "http://" + qiv::settings::site_host() + "/"}}), kGood, false,
       r::PROBE_UNKNOWN},
      {"explicit port", with(page, J{{"documentUrl", "https://" + qiv::settings::site_host() + ":443/"}}), kGood, false,
       r::PROBE_UNKNOWN},
      {"pending navigation", page, kGood, true, r::PROBE_DOCUMENT},
      {"no document", page, nullptr, false, r::PROBE_DOCUMENT},
      {"failed document", page, with(kGood, J{{"failed", true}}), false, r::PROBE_DOCUMENT},
      {"refused document", page, with(kGood, J{{"blocked_by_probe", true}}), false, r::PROBE_DOCUMENT},
      {"status 503", page, with(kGood, J{{"status", 503}}), false, r::PROBE_DOCUMENT},
      {"still loading", with(page, J{{"readyState", "loading"}}), kGood, false, r::PROBE_DOCUMENT},
      {"loading cover", with(page, J{{"loadingOverlayVisible", true}}), kGood, false, r::PROBE_DOCUMENT},
      {"forced-logout notice", with(page, J{{"kick", {{"blockingVisible", true}}}}), kGood, false, r::PROBE_DOCUMENT},
      {"covered button", with(page, J{{"loginButtonHitTest", false}}), kGood, false, r::PROBE_DOCUMENT},
      {"disabled button", with(page, J{{"loginButtonEnabled", false}}), kGood, false, r::PROBE_DOCUMENT},
      {"welcome title", with(page, J{{"title", "  WELCOME "}, {"readyState", "loading"}}), kGood, false,
       r::PROBE_BOOTSTRAP},
      {"welcome but usable", with(page, J{{"title", "Welcome"}}), kGood, false, r::PROBE_RECOVERY_CONFIRMED},
      {"bootstrap flag", with(page, J{{"bootstrapVisible", true}}), nullptr, false, r::PROBE_BOOTSTRAP},
      {"nothing known", J{{"documentUrl", r::QIV_URL()}}, kGood, false, r::PROBE_UNKNOWN},
      {"no record", Json(nullptr), nullptr, false, r::PROBE_UNKNOWN},
  };
  for (const auto& c : cases) {
    // A null document in the table stands for no record at all, so a null pointer is passed.
    const Json* document = c.document.is_null() ? nullptr : &c.document;
    EXPECT_EQ(r::_pc_maintenance_probe_dom_class(c.top, document, c.pending), c.word) << c.name;
  }
}

class ProbeTargetTest : public ::testing::Test {
 protected:
  ScopedFakeClock time;
  FakeBrowserSocket browser{time.clock};
  r::_PCMaintenanceProbeSocket probe{browser, "S"};
  void request(const std::string& id, const std::string& frame, const std::string& loader) {
    probe._observe("Network.requestWillBeSent",
                   {{"requestId", id}, {"type", "Document"}, {"frameId", frame}, {"loaderId", loader}});
  }
  // Fakes a refusal record directly and stamps it with the current event_sequence, which the
  // pending-document rule compares against the current loader's record.
  void refused(const std::string& key, const std::string& frame) {
    Json& record = probe._document(key);
    record["frame_id"] = frame;
    record["blocked_by_probe"] = true;
    record["event_sequence"] = probe.event_sequence;
  }
};

// A record counts as pending only if it is in the snapshot's main frame and came after the current
// loader's record. OLD has a lower sequence, so only NEW qualifies, and the result points at the
// live record.
TEST_F(ProbeTargetTest, PendingDocumentIsTheNewerMainFrameDocument) {
  const Json snapshot = Json::array({"F1", "L1", "https://a.test/"});
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), nullptr);
  request("OLD", "F1", "L0");
  request("CUR", "F1", "L1");
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), nullptr);  // older loader, lower sequence
  request("NEW", "F1", "L2");
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), &probe.documents["NEW"]);
}

// Refusals stamped at 5, before the current record at 6, are ignored. A later refusal with no
// frame counts as pending, and a still later one in the main frame, LATE, is returned instead.
TEST_F(ProbeTargetTest, PendingDocumentCountsRefusalsSeenAfterTheCurrentOne) {
  const Json snapshot = Json::array({"F1", "L1", ""});
  probe.event_sequence = 5;
  refused("EARLY", "F1");
  refused("EARLY_NO_FRAME", "");
  probe.event_sequence = 6;
  request("CUR", "F1", "L1");
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), nullptr);
  probe.event_sequence = 9;
  refused("LATE_NO_FRAME", "");
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), &probe.documents["LATE_NO_FRAME"]);
  refused("LATE", "F1");
  EXPECT_EQ(r::_pc_maintenance_probe_pending_document(probe, snapshot), &probe.documents["LATE"]);
}

// The PAGE target is always listed; T1 appears only while the case says the target still exists.
Json inventory(const Json& command, bool listed) {
  Json infos = Json::array({{{"targetId", "PAGE"}, {"type", "page"}}});
  if (listed) infos.push_back({{"targetId", "T1"}, {"type", "page"}});
  return FakeBrowserSocket::reply(command, {{"targetInfos", infos}});
}

// Close is sent once, then inventories are polled. Seeing T1 vanish gives PASS when the close was
// acknowledged and ALREADY_CLOSED otherwise. If T1 stays listed, or no inventory succeeds, the
// call gives false with TARGET_NOT_CLOSED or CLOSE_UNCONFIRMED after about four virtual seconds.
TEST_F(ProbeTargetTest, CleanupProvesTheTargetGone) {
  struct Case {
    const char* name;
    bool acknowledged;
    int listed_rounds;  // inventories that still list the target; -1 forever
    bool inventory_fails;
    bool result;
    Json closed, remaining;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"acknowledged and gone", true, 0, false, true, 1, 0, "PASS"},
      {"gone after two listings", true, 2, false, true, 1, 0, "PASS"},
      {"no success but gone", false, 0, false, true, 1, 0, "ALREADY_CLOSED"},
      {"still listed at 4 s", true, -1, false, false, 0, 1, "TARGET_NOT_CLOSED"},
      {"inventories fail", true, 0, true, false, "UNKNOWN", "UNKNOWN", "CLOSE_UNCONFIRMED"},
  };
  for (const auto& c : cases) {
    ScopedFakeClock case_time;
    FakeBrowserSocket ws{case_time.clock};
    int rounds = 0;
    ws.on("Target.closeTarget", [&](const Json& command) {
      return std::vector<Json>{FakeBrowserSocket::reply(command, c.acknowledged ? Json{{"success", true}} : Json::object())};
    });
    ws.on("Target.getTargets", [&](const Json& command) {
      if (c.inventory_fails) return std::vector<Json>{FakeBrowserSocket::error_reply(command, "no")};
      // rounds counts the inventories that have listed T1, so listed_rounds 2 lists it twice
      // before it disappears.
      const bool listed = c.listed_rounds < 0 || rounds++ < c.listed_rounds;
      return std::vector<Json>{inventory(command, listed)};
    });
    Json detail = Json::object();
    const double start = case_time.seconds();
    bool result = true;
    // result starts true, so a false here can only come from the call; cleanup reports through its
    // return value and detail and must not throw.
    EXPECT_NO_THROW(result = r::_pc_cleanup_maintenance_probe(ws, "T1", detail, nullptr)) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(detail["close_ack"], c.acknowledged) << c.name;
    EXPECT_EQ(detail["temp_target_closed"], c.closed) << c.name;
    EXPECT_EQ(detail["temp_target_remaining"], c.remaining) << c.name;
    EXPECT_EQ(detail["cleanup_status"], c.status) << c.name;
    EXPECT_EQ(ws.sent_of("Target.closeTarget").size(), 1u) << c.name;
    if (!c.result) {
      EXPECT_NEAR(case_time.seconds() - start, 4.0, 1.0) << c.name;
    }
  }
}

// closeTarget has no handler and is never answered, and the first inventory holds a string instead
// of a list. Cleanup still reaches the second, clean inventory and reports ALREADY_CLOSED.
TEST_F(ProbeTargetTest, CleanupSurvivesAnUnansweredCloseAndMalformedInventories) {
  int rounds = 0;
  browser.on("Target.getTargets", [&](const Json& command) {
    if (rounds++ == 0) return std::vector<Json>{FakeBrowserSocket::reply(command, {{"targetInfos", "x"}})};
    return std::vector<Json>{inventory(command, false)};
  });
  Json detail = Json::object();
  EXPECT_TRUE(r::_pc_cleanup_maintenance_probe(browser, "T1", detail, nullptr));
  EXPECT_EQ(detail["close_ack"], false);
  EXPECT_EQ(detail["cleanup_status"], "ALREADY_CLOSED");
}

// When the probe is passed in, paused requests for its session S that arrive during cleanup are
// still refused and counted.
TEST_F(ProbeTargetTest, CleanupKeepsAnsweringTheProbeSessionsPausedRequests) {
  browser.on("Target.closeTarget", [&](const Json& command) {
    return std::vector<Json>{
        {{"method", "Fetch.requestPaused"},
         {"sessionId", "S"},
         {"params", {{"requestId", "I1"}, {"request", {{"url", "https://a.test/?p=logout"}}}, {"resourceType", "XHR"}}}},
        FakeBrowserSocket::reply(command, {{"success", true}})};
  });
  browser.on("Target.getTargets", [&](const Json& command) { return std::vector<Json>{inventory(command, false)}; });
  Json detail = Json::object();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(r::_pc_cleanup_maintenance_probe(browser, "T1", detail, &probe));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(detail["cleanup_status"], "PASS");
  EXPECT_EQ(probe.blocked_writes, 1);
  EXPECT_EQ(browser.sent_of("Fetch.failRequest").size(), 1u);
}

}  // namespace
}  // namespace qiv::test

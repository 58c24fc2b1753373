#pragma once
// The ledger tests' ground: a state file in a fresh folder, a fixed clock at
// kNowMillis and a fixed site session.
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "support/state_file_test.hpp"

namespace qiv::test {

class LedgerTest : public StateFileTest {
 protected:
  static constexpr long long kNowMillis = 1718000000123;

  void SetUp() override {
    StateFileTest::SetUp();
    clock_->set(Clock::SystemTime(std::chrono::milliseconds(kNowMillis)));
    saved_session_ = qiv_single_bet_test_v1_5::site_session();
    qiv_single_bet_test_v1_5::set_site_session(
        {"u7f3a9c", "2025-11-08-m1", "", "https://qiv-site.test/transform.php?ver=2025-11-08-m1"});
  }
  void TearDown() override {
    qiv_single_bet_test_v1_5::set_site_session(saved_session_);
    StateFileTest::TearDown();
  }

 private:
  qiv_single_bet_test_v1_5::SiteSession saved_session_;
};

}  // namespace qiv::test

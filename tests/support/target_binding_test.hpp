#pragma once
// A test with a user data folder of its own and the runner's page-target binding state
// empty before and after it.
#include "qiv_pc_mobile_runner/target_binding.hpp"
#include "support/user_data_test.hpp"

namespace qiv::test {

class TargetBindingTest : public UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    qiv_pc_mobile_runner::_reset_target_binding_state();
  }
  void TearDown() override {
    qiv_pc_mobile_runner::_reset_target_binding_state();
    UserDataTest::TearDown();
  }
};

}  // namespace qiv::test

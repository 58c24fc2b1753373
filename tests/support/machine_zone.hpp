#pragma once
// Tests whose answers must not depend on the machine's time zone: each runs once per
// zone named by its parameter (TZ set, tzset called), with TZ restored afterwards.
#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.hpp"

namespace qiv::test {

class MachineZoneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    env_.set("TZ", GetParam());
    tzset();
  }
  void TearDown() override { tzset(); }
  ScopedEnv env_;
};

}  // namespace qiv::test

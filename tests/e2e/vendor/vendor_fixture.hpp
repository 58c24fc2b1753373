#pragma once
// Ground of the vendor client tests: the vendor simulator over real TLS, trusted
// through a packaged layout whose CA bundle is the test CA alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qiv_api_auth/client.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"

namespace qiv_api_auth::test {

inline constexpr const char* kUser = "qiv-tester";
inline constexpr const char* kPassword = "Pa55-qiv-SECRET-测试";  // the simulator's default account

inline std::string sim_url(const qiv::test::SimProcess& sim, const std::string& host = "localhost") {
  return "https://" + host + ":" + std::to_string(sim.https_port());
}

// Runs `call` and returns the QivApiError it raised; fails the test when it raised
// nothing or something else.
inline QivApiError api_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const QivApiError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error kind: " << e.what();
    return QivApiError("<other>", e.what());
  }
  ADD_FAILURE() << "no error raised";
  return QivApiError("<none>", "<none>");
}

class VendorSimTest : public ::testing::Test {
 protected:
  void SetUp() override { qiv::test::ensure_qt_application(); }

  QivApiClient client(double timeout = 5.0) const { return QivApiClient(sim_url(sim), timeout); }

  qiv::test::PackagedLayout layout{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim{"vendor_sim.py"};
};

}  // namespace qiv_api_auth::test

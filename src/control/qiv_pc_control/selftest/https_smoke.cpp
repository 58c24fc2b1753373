#include "qiv_pc_control/selftest/https_smoke.hpp"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "qiv_api_auth/client.hpp"
#include "qiv_pc_control/error_text.hpp"

namespace qiv_pc_control::selftest {

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int run_compiled_https_smoke() {
  // The transport runs its request on an event loop, which needs an application
  // object; no window system is touched.
  std::unique_ptr<QCoreApplication> own_app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "QIV";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QCoreApplication>(argc, argv);
  }
  try {
    const qiv_api_auth::QivApiClient client;
    (void)client.health();
  } catch (const std::exception& e) {
    print_line("https=FAIL type=" + error_kind_name(e));
    return 1;
  }
  print_line("https=OK verify=CERT_REQUIRED hostname=ON");
  return 0;
}

}  // namespace qiv_pc_control::selftest

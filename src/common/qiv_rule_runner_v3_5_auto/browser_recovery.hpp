#pragma once
// The engine's error kind for a site page that is gone or unusable, so that the browser
// session must be recovered. Like the time-out kind it stands beside std::runtime_error,
// so handlers for ordinary failures never catch it: only the loops that recover the
// session do. One kind per process, raised and caught under this name.
#include "util/errors.hpp"

namespace qiv_rule_runner_v3_5_auto {

class BrowserRecoveryNeeded : public qiv::Failure {
 public:
  using qiv::Failure::Failure;
};

}  // namespace qiv_rule_runner_v3_5_auto

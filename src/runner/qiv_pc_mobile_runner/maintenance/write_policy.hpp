#pragma once
// What the hidden maintenance probe tab may send: pages, scripts and other resources,
// and a fixed set of read-only questions to the site's data endpoint; never a login,
// logout, quote, bet or any other write.
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// Judges one paused request (the `request` map of Fetch.requestPaused: url, method,
// postData, hasPostData). True lets it go on. Pure; never throws; whatever it cannot
// decode is refused.
bool _pc_maintenance_probe_request_allowed(const qiv::Json& request) noexcept;

}  // namespace qiv_pc_mobile_runner

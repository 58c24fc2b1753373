#pragma once
// One website-maintenance episode: AUTO paused and the execution gate closed while the
// page is re-read, the site probed, and the page navigated back after repeated proofs.

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// Runs one episode for the classification record that found the maintenance; returns
// when the page reads without maintenance, the bound target changed or failed.
void pc_wait_for_website_maintenance(const qiv::Json& details);

}  // namespace qiv_pc_mobile_runner

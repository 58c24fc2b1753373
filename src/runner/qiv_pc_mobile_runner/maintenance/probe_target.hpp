#pragma once
// The probe tab's page class, its pending main-frame document, and the cleanup that
// closes the hidden probe target and proves it gone.
#include <string>

#include "platform/websocket.hpp"
#include "qiv_pc_mobile_runner/maintenance/probe_socket.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// `top`: the probe tab's page evidence with the landing flags challengeVisible and
// bootstrapVisible; `document`: the main frame's current document record or null.
// -> PROBE_MAINTENANCE, PROBE_CHALLENGE, PROBE_UNKNOWN, PROBE_RECOVERY_CONFIRMED,
// PROBE_BOOTSTRAP or PROBE_DOCUMENT.
std::string _pc_maintenance_probe_dom_class(const Json& top, const Json* document, bool navigation_pending);

// `snapshot`: [main frame id, main loader id, main frame URL]. The main-frame document
// still on its way, or null.
const Json* _pc_maintenance_probe_pending_document(const _PCMaintenanceProbeSocket& probe_ws, const Json& snapshot);

// Closes the target and waits up to 4 s for the browser's target list to drop it;
// writes close_ack, temp_target_closed, temp_target_remaining and cleanup_status into
// `detail`. True when the target is proven gone. Never throws for a failing command.
bool _pc_cleanup_maintenance_probe(qiv::platform::WebSocket& browser_ws, const std::string& target_id, Json& detail,
                                   _PCMaintenanceProbeSocket* probe_ws);

}  // namespace qiv_pc_mobile_runner

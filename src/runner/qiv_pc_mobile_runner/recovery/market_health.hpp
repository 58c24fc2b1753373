#pragma once
// One read-only market health read of a recovered page: the page check must find the
// page logged in and one live-games read through the page must answer with the site's
// game list. An error reply, the logged-out reply and an empty reply fail the read like
// a failed fetch does; nothing is retried or printed here.
#include "qiv_pc_mobile_runner/runner_slots.hpp"

namespace qiv_pc_mobile_runner {

// Throws what the page check or the read throws, or GameListReplyInvalid.
void _pc_market_health_read(WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner

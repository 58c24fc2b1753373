#pragma once
// State documents of earlier releases hold events "uncertain_locked": a submit whose
// outcome had neither a ticket nor a wager found in today's wagers. Such an order may
// have reached the site (those releases did not prove that today's wagers were read,
// whatever the failure code), so every one of them becomes this engine's final lock
// "LOCKED_AMBIGUOUS", which is never submitted again automatically.
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// Changes every "uncertain_locked" entry of the `events` map in place: status
// "LOCKED_AMBIGUOUS", `legacy_status` "uncertain_locked", the old `reason` kept as
// `legacy_reason`, a new `reason` and `updated_at`; every other field stays. Saves the
// state document and prints one "[状态升级]" line when it changed any; the number
// changed. Run once at start-up, right after the state document is loaded.
int migrate_old_explicit_reject_locks(qiv::Json& state);

}  // namespace qiv_rule_runner_v3_5_auto

#include "qiv_pc_mobile_runner/maintenance/episode.hpp"

#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"

namespace qiv_pc_mobile_runner {

void pc_wait_for_website_maintenance(const qiv::Json&) {
  throw qiv_rule_runner_v3_5_auto::EngineHookMissing("pc_wait_for_website_maintenance 尚未提供。");
}

}  // namespace qiv_pc_mobile_runner

/*
 * Runs the page check, then one live-games read, and throws GameListReplyInvalid when
 * game_list_reply_fault finds a fault in the raw reply; both calls go through the runner slots.
 */
#include "qiv_pc_mobile_runner/recovery/market_health.hpp"

#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_5_auto/page_session.hpp"

namespace qiv_pc_mobile_runner {

void _pc_market_health_read(WebSocket& ws, PendingEventQueue* pending) {
  auto& slots = runner_slots();
  slots.pc_normal_page_check.get()(ws, pending);
  const auto live = slots.fetch_live_games_with_raw.get()(ws, pending);
  const std::string fault = qiv_rule_runner_v3_3::game_list_reply_fault(live.raw);
  if (!fault.empty())
    throw qiv_rule_runner_v3_5_auto::GameListReplyInvalid("盘口回复不是赛事列表：" + fault);
}

}  // namespace qiv_pc_mobile_runner

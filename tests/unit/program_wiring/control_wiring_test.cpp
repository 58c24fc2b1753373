// The control program's wiring of its window parts (default_app_parts, the table every
// App of the program starts from): every entry holds its production operation, not
// the do-nothing stand-in of the tests' idle table, and every worker result event has
// its handler.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "qiv_pc_control/app_parts.hpp"

namespace qiv_pc_control::test {
namespace {

// Every entry of AppParts but ui_handlers, with whether the idle table already holds
// the production operation for it.
#define QIV_APP_PART_ENTRIES(X)                                                                                    \
  X(build_rules, false) X(refresh_rules, false) X(set_rule_sync_status, false) X(push_new_rule, false)             \
  X(match_scope_mode_changed, false) X(refresh_match_scope_catalog, false)                                        \
  X(match_scope_match_league_selected, false) X(match_scope_match_league_search, false)                           \
  X(match_scope_filter_results, false) X(match_scope_add_selected_result, false) X(parse_rule_smart, false)        \
  X(load_selected_rule, false) X(txt_inbox_switch_changed, false) X(refresh_start_button_state, false)             \
  X(require_api_session, false) X(start_support_unread_polling, false) X(stop_support_unread_polling, false)       \
  X(schedule_api_auth_tick, false) X(set_support_badge, false) X(support_messages_read, false)                     \
  X(logout_api, false) X(logout_on_invalid_session, true) X(open_credentials, false)                               \
  X(open_support_dialog, false) X(open_mobile_browser, false) X(cleanup_owned_chrome, false)                       \
  X(on_browser_host_resize, false) X(periodic_embed_check, false) X(build_auto, false) X(drain_log_queue, false)  \
  X(start_auto, false) X(stop_auto, false) X(start_compiled_release_smoke_runner, false) X(append_log, false)     \
  X(make_txt_inbox_scanner, false) X(load_txt_inbox_switch, false) X(start_txt_inbox_polling, false)               \
  X(window_dpi, false) X(open_mobile_browser_off_gui, false)

TEST(ControlProgramWiring, EveryWindowPartHoldsItsProductionOperation) {
  const AppParts shipped = default_app_parts();
  const AppParts idle = idle_app_parts();
  int entries = 0;
#define QIV_CHECK_PART(name, idle_is_production)                                                 \
  ++entries;                                                                                     \
  EXPECT_TRUE(static_cast<bool>(shipped.name)) << #name;                                        \
  if (!(idle_is_production)) {                                                                  \
    EXPECT_NE(shipped.name.target_type(), idle.name.target_type()) << #name;                     \
  }
  QIV_APP_PART_ENTRIES(QIV_CHECK_PART)
#undef QIV_CHECK_PART
  // A new entry of the table joins the list above.
  EXPECT_EQ(sizeof(AppParts), entries * sizeof(AppParts::Action) + sizeof(AppParts::ui_handlers));
  for (const char* event : UI_RESULT_EVENTS) {
    const auto handler = shipped.ui_handlers.find(event);
    EXPECT_TRUE(handler != shipped.ui_handlers.end() && handler->second) << event;
  }
}

}  // namespace
}  // namespace qiv_pc_control::test

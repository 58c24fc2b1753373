/*
 * Connects the panel's status line to two background exchanges with the cloud rules service, both
 * gated by cloud_rules_enabled. _push_new_rule and sync_cloud_rules each start a detached worker
 * through start_worker. The worker posts a UiResult tagged "rule_push" or "cloud_rules" to the UI
 * result queue, and _rule_push_finished or _cloud_rules_finished turns that outcome into status
 * text. The flag app.rule_sync_running is set before a sync starts and cleared when its result is
 * handled, so at most one sync runs at a time.
 */
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"

#include <QLabel>
#include <thread>

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/rule_checks.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_rule_parser_v4/rule_record.hpp"

namespace qiv_pc_control {

namespace {

// Runs `work` on a detached worker and posts its outcome; the worker keeps the manager
// and the queue alive by itself.
template <class Outcome, class Work>
void start_worker(App& app, std::string event, Work work) {
  // Copies of the shared handles go into the thread, so the worker never touches App itself.
  std::shared_ptr<qiv_api_auth::AuthManager> manager = app.api_manager;
  SharedQueue<UiResult> queue = app.ui_result_queue;
  std::thread([manager, queue, event = std::move(event), work = std::move(work)] {
    Outcome outcome;
    try {
      // Without a manager the outcome becomes an AUTH_REQUIRED error instead of a dereference of
      // null.
      if (!manager) throw qiv_api_auth::QivApiError(qiv_api_auth::errors::AUTH_REQUIRED, 401);
      work(*manager, outcome);
      outcome.ok = true;
    } catch (...) {
      outcome.ok = false;
      outcome.error = std::current_exception();
    }
    queue.put(UiResult{event, outcome});
  }).detach();
}

}  // namespace

qiv::HookSlot<bool()>& cloud_rules_enabled_slot() {
  // The default reads CLOUD_RULES_ENABLED on each call; tests can swap the function in the slot.
  static qiv::HookSlot<bool()> slot([] { return qiv_api_auth::CLOUD_RULES_ENABLED; });
  return slot;
}

bool cloud_rules_enabled() { return cloud_rules_enabled_slot().get()(); }

std::string rule_sync_status(App& app) {
  return app.rules_ui ? label_text(app.rules_ui->rule_sync_status_label) : std::string();
}

void _set_rule_sync_status(App& app, const std::string& text) {
  if (app.rules_ui && app.rules_ui->rule_sync_status_label) app.rules_ui->rule_sync_status_label->setText(qs(text));
}

// A null error gives the fallback. A std::exception gives user_message's text, and any other
// thrown type also gives the fallback.
std::string exchange_failure_message(const std::exception_ptr& error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return user_message(e);
  } catch (...) {
    return std::string(fallback);
  }
}

void _push_new_rule(App& app, const std::string& source_text) {
  if (!cloud_rules_enabled()) {
    _set_rule_sync_status(app, "规则已保存到本地；云端规则服务暂不可用");
    return;
  }
  start_worker<RulePushOutcome>(app, "rule_push",
                                [source_text](qiv_api_auth::AuthManager& manager, RulePushOutcome& outcome) {
                                  // require_saved supplies the session whose access token
                                  // authorises the request.
                                  const auto session = manager.require_saved();
                                  outcome.answer = manager.client().create_rule(session->access_token, source_text);
                                });
}

// any_cast throws if the posted value is not a RulePushOutcome.
void _rule_push_finished(App& app, const std::any& outcome) {
  const auto& result = std::any_cast<const RulePushOutcome&>(outcome);
  if (result.ok) {
    _set_rule_sync_status(app, "规则已保存到本地并提交云端");
    return;
  }
  _set_rule_sync_status(app, "本地规则已保留，云端提交失败：" + exchange_failure_message(result.error, "云端规则提交失败"));
}

void sync_cloud_rules(App& app) {
  if (!cloud_rules_enabled()) {
    _set_rule_sync_status(app, "云端规则服务暂不可用（本地规则继续使用）");
    return;
  }
  // A second request while a sync runs, or during shutdown, is dropped without changing the
  // status.
  if (app.rule_sync_running || app.closing) return;
  app.rule_sync_running = true;
  _set_rule_sync_status(app, "云端规则：同步中……");
  // The rules path is read on the GUI thread and handed to the worker by value.
  const std::filesystem::path rules_path = RULES_PATH();
  start_worker<CloudRulesOutcome>(
      app, "cloud_rules", [rules_path](qiv_api_auth::AuthManager& manager, CloudRulesOutcome& outcome) {
        const auto session = manager.require_saved();
        outcome.result = qiv_api_auth::sync_rules_to_local(manager.client(), *session, rules_path, local_rule_parser(),
                                                           qiv_rule_parser_v4::VERSION, local_rule_validator(),
                                                           &rules_document_mutex());
      });
}

void _cloud_rules_finished(App& app, const std::any& outcome) {
  // The flag is cleared before anything else, so a later sync can start even after a failure.
  app.rule_sync_running = false;
  const auto& result = std::any_cast<const CloudRulesOutcome&>(outcome);
  if (!result.ok) {
    _set_rule_sync_status(app, "云端规则同步失败，本地规则已保留：" +
                                   exchange_failure_message(result.error, "规则同步失败"));
    return;
  }
  _set_rule_sync_status(app, "云端规则：" + result.result.message);
  // The list is reloaded only when the sync reported a changed rules file.
  if (!result.result.changed) return;
  try {
    app.refresh_rules();
  } catch (const std::exception& e) {
    // The synced file could not be listed: logged, and the next result is handled.
    app.report_callback_error("App._cloud_rules_finished(refresh_rules)", e);
  }
}

}  // namespace qiv_pc_control

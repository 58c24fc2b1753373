/*
 * Runs a rule analysis off the window thread and turns its progress events into log text.
 * parse_rule_smart checks the input and scope on the GUI thread, sets rule_helper_running, fills a
 * Snapshot and hands it to a detached thread. run_request calls the service with that snapshot
 * and, on success or failure, puts one "rule_helper" UiResult on the snapshot's queue. The
 * progress events are gathered during the call and travel inside that single outcome.
 */
#include "qiv_pc_control/rules_panel/smart_parse.hpp"

#include <memory>
#include <thread>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/local_parse.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_control {

using qiv::Json;

namespace {

// Everything the worker needs, held by value so the thread reads no App state; the shared_ptr
// keeps the account manager alive while the request runs.
struct Snapshot {
  std::string text;
  Json scope;
  std::shared_ptr<qiv_api_auth::AuthManager> manager;
  SharedQueue<UiResult> queue;
};

void run_request(const Snapshot& snap) {
  RuleHelperOutcome outcome;
  outcome.scope = snap.scope;
  outcome.path = "smart";
  std::vector<ProgressEvent> events;
  try {
    // A missing account manager gives the same error outcome as a failed call: the throw lands in
    // the catch below with AUTH_REQUIRED and status 401.
    if (!snap.manager) throw qiv_api_auth::QivApiError(qiv_api_auth::errors::AUTH_REQUIRED, 401);
    const qiv_rule_service::EventCallback collect = [&events](const std::string& event, const Json& fields) {
      events.emplace_back(event, fields);
    };
    outcome.result = qiv_rule_service::smart_parse_rule_body(*snap.manager, snap.text, &snap.scope,
                                                             qiv_rule_service::default_rule_parser,
                                                             qiv_rule_service::default_rule_validator, collect);
    outcome.kind = "ok";
  } catch (...) {
    outcome.kind = "error";
    outcome.error = std::current_exception();
  }
  outcome.events = std::move(events);
  snap.queue.put(UiResult{"rule_helper", std::move(outcome)});
}

}  // namespace

void parse_rule_smart(App& app) {
  if (app.rule_helper_running) return;
  Snapshot snap;
  snap.text = _rule_input_text(app);
  if (snap.text.empty()) {
    if (app.prompts.show_warning) app.prompts.show_warning(app.root, "解析规则", "请先输入规则。");
    return;
  }
  std::vector<std::string> problems;
  std::tie(snap.scope, problems) = selected_scope_with_problems(app);
  if (warn_scope_problems(app, problems)) return;

  // Set before the thread starts, so a second click returns at the top; nothing in this file
  // clears it.
  app.rule_helper_running = true;
  _set_rule_sync_status(app, "规则解析中……");
  snap.manager = app.api_manager;
  snap.queue = app.ui_result_queue;
  std::thread([snap = std::move(snap)] {
    try {
      run_request(snap);
    } catch (...) {
      // Only the queue's own allocation can fail here; nothing is left to report to.
    }
  }).detach();
}

void use_rule_helper(App& app) { parse_rule_smart(app); }

std::string rule_parse_log_line(const std::string& event, const Json& fields) {
  std::string line = "[规则解析] " + event;
  if (fields.is_object()) {
    for (const auto& [name, value] : fields.items()) line += " " + name + "=" + qiv::text_form(value);
  }
  return line;
}

void _rule_parse_log(App& app, const std::string& event, const Json& fields) noexcept {
  try {
    const std::string line = rule_parse_log_line(event, fields);
    if (app.log_box) {
      // A failing pane append is swallowed here, so the control-log block below is still written.
      try {
        app.parts.append_log(app, line + "\n");
      } catch (...) {
      }
    }
    LogFields block{{"event", event}};
    if (fields.is_object()) {
      for (const auto& [name, value] : fields.items()) block.push_back({name, value});
    }
    write_control_log("规则解析", block);
  } catch (...) {
    // The log never stops the request's handling.
  }
}

}  // namespace qiv_pc_control

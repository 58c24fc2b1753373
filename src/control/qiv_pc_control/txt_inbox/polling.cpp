/*
 * Runs the TXT inbox from the window's timer. Each poll asks the scanner for one file that has
 * held still, then looks in the rules document and the account's ledger for an earlier result. It
 * either finishes that source at once or starts one detached worker thread. The worker runs the
 * replaceable prepare step on copies of the API manager, Chrome pid and result queue, then posts
 * its collected progress events and its outcome as two UiResults. The UI handlers log those
 * events, clear app.txt_inbox_worker_running, pass the outcome to handle_outcome and re-arm the
 * timer, which keeps at most one pending poll in app.txt_inbox_after_id.
 */
#include "qiv_pc_control/txt_inbox/polling.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_match_catalog/catalog_cache.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_pc_control::txt_inbox {

namespace fs = std::filesystem;
using qiv::Json;

namespace {

std::string file_name(const inbox::StableFile& stable) { return stable.path.filename().string(); }

std::string account_key() { return qiv_app_paths::active_account().key; }

// Every hook captures the App by reference, so the hooks must not outlive it; account_key is read
// once, when the hooks are built.
OutcomeHooks outcome_hooks(App& app) {
  OutcomeHooks h;
  h.load_doc = [] { return load_doc(); };
  h.save_doc = [](const Json& doc) { save_doc(doc); };
  h.log = [&app](const std::string& event, const LogFields& fields) { _txt_inbox_log(app, event, fields); };
  h.set_status = [&app](const std::string& text) { app.parts.set_rule_sync_status(app, text); };
  // A list that cannot be refilled must not cost the import its report.
  h.refresh_rules = [&app] {
    try {
      app.refresh_rules();
    } catch (const std::exception& e) {
      app.report_callback_error("App.refresh_rules(TXT)", e);
    }
  };
  h.push_new_rule = [&app](const std::string& source_text) { app.parts.push_new_rule(app, source_text); };
  // The fields are copied into the control log's own LogFields type and written as a separate
  // "规则保存" block, not as a "TXT导入" entry.
  h.rule_save_record = [](const LogFields& fields) {
    qiv_pc_control::LogFields block;
    for (const auto& [name, value] : fields) block.push_back({name, value});
    write_control_log("规则保存", block);
  };
  h.account_key = account_key();
  return h;
}

// An unreadable ledger is set aside whole (never overwritten); nothing is imported on
// this poll, and the log and status line name the kept file.
void set_unreadable_ledger_aside(App& app, const inbox::LedgerUnreadableError& unreadable) {
  try {
    // If setting the ledger aside throws, the log and status name the original ledger instead; the
    // file is not deferred either way, so the next poll reads the ledger again.
    const fs::path kept = inbox::set_ledger_aside(unreadable.path);
    _txt_inbox_log(app, "TXT台账无法读取，已另存", {{"file", kept.filename().string()}, {"path", kept.string()}});
    app.parts.set_rule_sync_status(app, "TXT导入台账无法读取，已另存为：" + kept.filename().string());
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "TXT台账无法读取且另存失败", {{"file", unreadable.path.filename().string()}, {"error", error_kind(e)}});
    app.parts.set_rule_sync_status(app, "TXT导入台账无法读取：" + unreadable.path.filename().string());
  }
}

// One scan and its checks; true when a worker was started.
bool poll_once(App& app) {
  // Without a scanner of the window's kind there is nothing to poll; returning false lets the
  // caller re-arm the timer.
  inbox::InboxScanner* scanner = window_scanner(app);
  if (!scanner) return false;
  std::optional<inbox::StableFile> stable;
  try {
    // At most one file comes back per poll; if the scan throws, this poll ends before the
    // scanner's events are drained.
    stable = scanner->next_stable();
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "Inbox目录暂不可用", {{"error", error_kind(e)}});
    return false;
  }
  // Events are drained after every successful scan, even when no file is ready yet, so discovery
  // and change notices reach the log while a file waits; any event not named DISCOVERED gets the
  // "changed" text.
  for (const inbox::InboxScanEvent& event : scanner->drain_events()) {
    _txt_inbox_log(app, event.name == "DISCOVERED" ? "发现文件，等待5秒稳定" : "文件发生变化，重新等待5秒",
                   {{"file", event.file}});
  }
  if (!stable) return false;

  Json doc;
  try {
    // A rules document that cannot be read defers the file through defer_transient rather than
    // dropping it, so a later poll retries it.
    doc = load_doc();
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "读取规则文件失败，稍后重试", {{"error", error_kind(e)}});
    scanner->defer_transient(*stable);
    return false;
  }
  // The stored rule is found by a metadata id derived from source_id, so a rule already saved for
  // this source counts as done whatever the ledger says.
  const Json* existing = qiv_rule_service::find_imported_rule(doc, inbox::import_metadata_id(stable->source_id));
  std::optional<Json> entry;
  try {
    entry = inbox::ledger_entry(account_key(), stable->source_id);
  } catch (const inbox::LedgerUnreadableError& unreadable) {
    set_unreadable_ledger_aside(app, unreadable);
    return false;
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "读取TXT台账失败，稍后重试", {{"error", error_kind(e)}});
    scanner->defer_transient(*stable);
    return false;
  }
  // A missing entry, a non-object entry or one without status gives an empty status, which falls
  // through to a fresh import.
  const std::string status = entry && entry->is_object() ? qiv::json::member_text(*entry, "status") : "";
  // Three cases need no worker: a stored rule, a FAILED entry or an IMPORTED entry; for example
  // {"status":"IMPORTED"} with no stored rule reaches finish_terminal_source with existing null.
  if (existing || status == "FAILED" || status == "IMPORTED") {
    finish_terminal_source(*stable, existing, entry, *scanner, outcome_hooks(app));
    return false;
  }

  // Set before the thread starts so _poll_txt_inbox skips scanning while the import runs;
  // _txt_inbox_finished clears it, or the catch below clears it if the thread cannot start.
  app.txt_inbox_worker_running = true;
  _txt_inbox_log(app, "开始处理", {{"file", file_name(*stable)}});
  // The worker gets these copies taken now and never reads the App itself.
  std::shared_ptr<qiv_api_auth::AuthManager> manager = app.api_manager;
  const std::optional<long long> chrome_pid = app.chrome_pid;
  SharedQueue<UiResult> queue = app.ui_result_queue;
  try {
    // The detached thread's only way back is the queue.
    std::thread([stable = *stable, manager, chrome_pid, queue] {
      run_import_worker(stable, manager, chrome_pid, queue);
    }).detach();
  } catch (const std::system_error& e) {
    app.txt_inbox_worker_running = false;
    _txt_inbox_log(app, "TXT导入线程启动失败", {{"file", file_name(*stable)}, {"error", error_kind(e)}});
    scanner->defer_transient(*stable);
    return false;
  }
  // True tells _poll_txt_inbox not to re-arm; _txt_inbox_finished re-arms once the outcome
  // arrives.
  return true;
}

inbox::PreparedImport production_prepare(const inbox::StableFile& stable, qiv_api_auth::AuthManager& manager,
                                         const inbox::PrepareOptions& options) {
  return inbox::prepare_import(stable, manager, options);
}

}  // namespace

// A function-local static, so one slot per process, filled with production_prepare on first use;
// tests swap the prepare step through it.
qiv::HookSlot<PrepareFn>& txt_inbox_prepare_slot() {
  static qiv::HookSlot<PrepareFn> slot(production_prepare);
  return slot;
}

// The App's slot holds the abstract TxtInboxScanner, so only a WindowScanner yields the engine's
// scanner.
inbox::InboxScanner* window_scanner(App& app) {
  auto* window = dynamic_cast<WindowScanner*>(app.txt_inbox_scanner.get());
  return window ? window->scanner.get() : nullptr;
}

// Empty values are dropped and every part goes through console_safe; for example event "开始处理" with
// file "a.txt" and an empty error gives "[TXT导入] 开始处理 file=a.txt".
std::string txt_inbox_line(const std::string& event, const LogFields& fields) {
  std::string line = "[TXT导入] " + qiv::console_safe(event);
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    line += " " + qiv::console_safe(name) + "=" + qiv::console_safe(value);
  }
  return line;
}

// Two separate try blocks, so a failing control log does not stop the pane line and the reverse;
// the control-log block starts with event and keeps empty values, unlike the pane line.
void _txt_inbox_log(App& app, const std::string& event, const LogFields& fields) noexcept {
  try {
    qiv_pc_control::LogFields block{{"event", event}};
    for (const auto& [name, value] : fields) block.push_back({name, value});
    write_control_log("TXT导入", block);
  } catch (...) {
    // The pane line is still written.
  }
  try {
    if (app.log_box) app.parts.append_log(app, txt_inbox_line(event, fields) + "\n");
  } catch (...) {
  }
}

bool _txt_inbox_snapshot_unchanged(const inbox::StableFile& stable) { return snapshot_unchanged(stable); }

// The switch is saved first; if saving fails, scanning still turns on or off. Turning it off
// cancels the pending poll but not a running worker, whose outcome is still handled.
void _txt_inbox_switch_changed(App& app) {
  const bool enabled = app.txt_inbox_enabled_var;
  try {
    inbox::save_switch(enabled);
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "开关状态保存失败", {{"error", error_kind(e)}});
  }
  if (enabled) {
    try {
      if (app.txt_inbox_scanner) app.txt_inbox_scanner->ensure_directory();
    } catch (const std::exception& e) {
      _txt_inbox_log(app, "Inbox目录创建失败", {{"error", error_kind(e)}});
    }
    const inbox::InboxScanner* scanner = window_scanner(app);
    _txt_inbox_log(app, "扫描开启", {{"path", (scanner ? scanner->inbox_dir() : inbox::INBOX_DIR()).string()}});
    // Immediate means a delay of 0; nothing happens if a poll is already pending.
    _start_txt_inbox_polling(app, true);
    return;
  }
  _txt_inbox_log(app, "扫描关闭");
  if (app.txt_inbox_after_id) {
    app._cancel_root_after(app.txt_inbox_after_id);
    app.txt_inbox_after_id = std::nullopt;
  }
}

void _start_txt_inbox_polling(App& app, bool immediate) {
  // Closing, a disabled switch or a poll already pending all return here, which keeps at most one
  // timer armed.
  if (app.closing || !app.txt_inbox_enabled_var || app.txt_inbox_after_id) return;
  // Seconds become milliseconds; an interval of 1.0 gives 1000.
  const long long delay = immediate ? 0 : static_cast<long long>(inbox::SCAN_INTERVAL_SECONDS * 1000);
  app.txt_inbox_after_id =
      app._schedule_root_after(delay, [&app] { _poll_txt_inbox(app); }, false, "App._poll_txt_inbox");
}

void _poll_txt_inbox(App& app) {
  // Cleared first because this timer has fired; left set, _start_txt_inbox_polling would refuse to
  // re-arm.
  app.txt_inbox_after_id = std::nullopt;
  if (app.closing || !app.txt_inbox_enabled_var) return;
  // While a worker runs, the timer is only re-armed and no scan happens.
  if (app.txt_inbox_worker_running) {
    _start_txt_inbox_polling(app);
    return;
  }
  bool started = false;
  try {
    started = poll_once(app);
  } catch (const std::exception& e) {
    // Whatever failed, the inbox keeps polling.
    _txt_inbox_log(app, "TXT导入轮询失败", {{"error", error_kind(e)}});
  }
  // When a worker started, _txt_inbox_finished re-arms instead, so no poll runs beside the import.
  if (!started) _start_txt_inbox_polling(app);
}

void run_import_worker(const inbox::StableFile& stable, std::shared_ptr<qiv_api_auth::AuthManager> manager,
                       std::optional<long long> chrome_pid, SharedQueue<UiResult> queue) {
  TxtInboxEvents events{file_name(stable), {}};
  std::optional<TxtInboxOutcome> outcome;
  try {
    // Events go into a vector owned by this thread in call order, so they are posted oldest first.
    const qiv_rule_service::EventCallback receive = [&events](const std::string& event, const Json& fields) {
      events.events.emplace_back(event, fields);
    };
    inbox::PrepareOptions options;
    options.event_callback = receive;
    // The provider captures receive by reference, so it is valid only while the prepare call below
    // runs; a stale catalog is accepted when fetching fails.
    options.catalog_provider = [&receive, chrome_pid]() -> Json {
      receive("CATALOG_LOOKUP", Json::object());
      qiv_match_catalog::CatalogFetchOptions fetch;
      fetch.expected_pid = chrome_pid;
      fetch.source = "TXT";
      fetch.allow_stale_on_error = true;
      fetch.diagnostic_logger = receive;
      return qiv_match_catalog::fetch_current_match_catalog(fetch).catalog;
    };
    // A missing manager becomes a permanent AI_PARSE_FAILED outcome carrying this text, through
    // the std::exception handler.
    if (!manager) throw std::runtime_error("QIV API 授权必须在创建主程序前完成。");
    outcome = OkOutcome{txt_inbox_prepare_slot().get()(stable, *manager, options)};
  } catch (const inbox::TransientImportError& e) {
    outcome = TransientOutcome{stable, e};
  } catch (const inbox::InboxFileError& e) {
    outcome = PermanentOutcome{stable, e};
  } catch (const std::exception& e) {
    outcome = PermanentOutcome{stable, inbox::InboxFileError("AI_PARSE_FAILED", error_text(e), "")};
  } catch (...) {
    outcome = PermanentOutcome{stable, inbox::InboxFileError("AI_PARSE_FAILED", "未知错误", "")};
  }
  // The events go first, and a failure to post them is swallowed, so the UI logs progress before
  // it handles the result; one catch branch always sets outcome.
  try {
    queue.put(UiResult{"txt_inbox_events", std::move(events)});
  } catch (...) {
  }
  queue.put(UiResult{"txt_inbox", std::move(*outcome)});
}

// A payload of another type is ignored. Each event becomes one log entry with file first, then its
// object fields as text; an event whose fields are not an object logs only file.
void _txt_inbox_events_finished(App& app, const std::any& payload) {
  const auto* received = std::any_cast<TxtInboxEvents>(&payload);
  if (!received) return;
  for (const auto& [event, fields] : received->events) {
    LogFields line{{"file", received->file}};
    if (fields.is_object()) {
      for (const auto& [name, value] : fields.items()) line.emplace_back(name, qiv::text_form(value));
    }
    _txt_inbox_log(app, event, line);
  }
}

void _txt_inbox_finished(App& app, const std::any& outcome) {
  // Cleared before anything can throw, so a failing handler cannot leave the inbox blocked;
  // polling is re-armed at the end whatever happened.
  app.txt_inbox_worker_running = false;
  try {
    const auto* received = std::any_cast<TxtInboxOutcome>(&outcome);
    inbox::InboxScanner* scanner = window_scanner(app);
    // An outcome of another type, or an App without a window scanner, is dropped without a log
    // line.
    if (received && scanner) handle_outcome(*received, *scanner, outcome_hooks(app));
  } catch (const std::exception& e) {
    _txt_inbox_log(app, "TXT导入结果处理失败", {{"error", error_kind(e)}});
    app.report_callback_error("App._txt_inbox_finished", e);
  } catch (...) {
    _txt_inbox_log(app, "TXT导入结果处理失败", {{"error", "UnknownError"}});
  }
  _start_txt_inbox_polling(app);
}

// The two handler keys must match the UiResult names that run_import_worker posts.
void install_txt_inbox_parts(AppParts& parts) {
  parts.make_txt_inbox_scanner = [] {
    return std::make_shared<WindowScanner>(std::make_shared<inbox::InboxScanner>());
  };
  parts.load_txt_inbox_switch = [] { return inbox::load_switch(); };
  parts.start_txt_inbox_polling = [](App& app, bool immediate) { _start_txt_inbox_polling(app, immediate); };
  parts.txt_inbox_switch_changed = [](App& app) { _txt_inbox_switch_changed(app); };
  parts.ui_handlers["txt_inbox_events"] = [](App& app, const std::any& payload) {
    _txt_inbox_events_finished(app, payload);
  };
  parts.ui_handlers["txt_inbox"] = [](App& app, const std::any& outcome) { _txt_inbox_finished(app, outcome); };
}

}  // namespace qiv_pc_control::txt_inbox

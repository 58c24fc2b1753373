#include "qiv_pc_control/app.hpp"

#include <QCloseEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_pc_control/constants.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_rule_parser_v4/rule_record.hpp"
#include "qiv_version/version.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;

namespace {

bool env_switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v && qiv::text::strip(v) == "1";
}

}  // namespace

QEvent::Type support_messages_read_event_type() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

std::string main_window_title() {
  return std::string(MAIN_WINDOW_TITLE_PREFIX) + std::string(qiv_version::DISPLAY_VERSION) + " | 网站 + 规则 + AUTO";
}

std::string geometry_text(int w, int h, int x, int y) {
  auto sign = [](int v) { return (v >= 0 ? "+" : "-") + std::to_string(v >= 0 ? v : -v); };
  return std::to_string(w) + "x" + std::to_string(h) + sign(x) + sign(y);
}

MainWindowGeometry main_window_geometry(const WorkArea& a) {
  const int aw = std::max(1, a.right - a.left), ah = std::max(1, a.bottom - a.top);
  const int w = std::min(1680, aw), h = std::min(940, ah);
  return {w, h, a.left + std::max(0, (aw - w) / 2), a.top + std::max(0, (ah - h) / 2), std::min(1120, aw),
          std::min(700, ah)};
}

App::App(QWidget* root_window, std::shared_ptr<qiv_api_auth::AuthManager> manager, AppParts app_parts,
         Prompts app_prompts)
    : parts(std::move(app_parts)), prompts(std::move(app_prompts)) {
  // 1. Nothing happens without a confirmed session.
  const std::shared_ptr<const qiv_api_auth::AuthSession> session = manager ? manager->session() : nullptr;
  if (!session) throw std::runtime_error("QIV API 授权必须在创建主程序前完成。");
  scheduler_ = std::make_unique<RootScheduler>([this] { return _root_is_alive(); }, error_reporter());

  // 2.-3. The account's files, then the folders.
  activate_account_rule_storage(*session);
  qiv_app_paths::ensure_user_data_dirs();

  // 4. Start record; its failure never stops the window.
  try {
    write_control_log("Control启动", {{"compiled", qiv_app_paths::IS_COMPILED() ? "true" : "false"},
                                      {"app_dir", qiv_app_paths::APP_DIR().string()},
                                      {"user_data_dir", qiv_app_paths::USER_DATA_DIR().string()},
                                      {"control_pid", static_cast<long long>(::getpid())}});
  } catch (const std::exception& e) {
    std::printf("[PC控制] PC_CONTROL.log初始化失败：%s\n", error_text(e).c_str());
    std::fflush(stdout);
  }

  // 5. The first window of an account writes its empty rules document.
  if (!fs::exists(RULES_PATH())) save_doc(qiv_rule_parser_v4::make_doc(qiv::Json::array()));

  // 6. Fields.
  root = root_window;
  api_manager = std::move(manager);
  api_display_username = session->username;
  api_auth_state = std::string(AUTH_STATE_VALID);

  // 7.-9. Look, title, size and place.
  configure_black_gold_theme(root);
  root->setWindowTitle(QString::fromStdString(main_window_title()));
  const MainWindowGeometry g = main_window_geometry(_active_work_area(root));
  root->setMinimumSize(g.min_width, g.min_height);
  root->resize(g.width, g.height);
  root->move(g.x, g.y);

  // 10. Inbox scanner and switch.
  txt_inbox_scanner = parts.make_txt_inbox_scanner ? parts.make_txt_inbox_scanner() : nullptr;
  if (txt_inbox_scanner) {
    try {
      txt_inbox_scanner->ensure_directory();
    } catch (const fs::filesystem_error&) {
      // The inbox meets the missing folder on its own terms.
    }
  }
  txt_inbox_enabled_var = parts.load_txt_inbox_switch && parts.load_txt_inbox_switch();

  // 11.-13. Window, rules, start button.
  build();
  refresh_rules();
  parts.refresh_start_button_state(*this);

  // 14. The close request of the window manager.
  hooks_.push_back(std::make_unique<EventHook>(root, [this](QObject*, QEvent* e) {
    if (e->type() != QEvent::Close) return false;
    e->ignore();
    run_guarded("App.on_close", [this] { on_close(); }, error_reporter());
    return true;
  }));

  // 15. Timers.
  arm_start_timers();
}

App::App(BareTag, BareWindowStandIns stand_ins)
    : bare_stand_ins(std::make_shared<const BareWindowStandIns>(std::move(stand_ins))), parts(default_app_parts()) {}

std::unique_ptr<App> App::bare(BareWindowStandIns stand_ins) {
  return std::unique_ptr<App>(new App(BareTag{}, std::move(stand_ins)));
}

App::~App() {
  after_callbacks_cancelled_ = true;
  closing = true;
  chrome_launch_watch->closing = true;
  if (scheduler_) scheduler_->cancel_all();
  hooks_.clear();
}

void App::arm_start_timers() {
  scheduler_->schedule_repeating(log_drain_after_id, 100, 100, [this] { parts.drain_log_queue(*this); },
                                 "App.drain_log_queue");
  ui_queue_after_id = _schedule_root_after(50, [this] { _drain_ui_queue(); }, false, "App._drain_ui_queue");
  parts.start_support_unread_polling(*this);
  if (txt_inbox_enabled_var) parts.start_txt_inbox_polling(*this, false);
  parts.schedule_api_auth_tick(*this);
  browser_start_after_id =
      _schedule_root_after(700, [this] { parts.open_mobile_browser(*this); }, false, "App.open_mobile_browser");
  scheduler_->schedule_repeating(embed_after_id, 1400, 1500, [this] { parts.periodic_embed_check(*this); },
                                 "App._periodic_embed_check");
  if (env_switch_on("QIV_PC_COMPILED_CONTROL_SMOKE")) {
    smoke_after_id = _schedule_root_after(2500, [this] { parts.start_compiled_release_smoke_runner(*this); }, false,
                                          "App._start_compiled_release_smoke_runner");
  }
}

// --- scheduler ---------------------------------------------------------------------

bool App::_root_is_alive() const { return !closing && !root_destroyed_ && !root.isNull(); }

TimerId App::_schedule_root_after(long long delay_ms, std::function<void()> callback, bool idle,
                                  const std::string& where) {
  if (bare_stand_ins) return bare_stand_ins->schedule_after(delay_ms, where);
  return scheduler_->schedule(delay_ms, std::move(callback), idle, where);
}

void App::_cancel_root_after(TimerId id) {
  if (scheduler_) scheduler_->cancel(id);
}

void App::_cancel_all_after_callbacks() {
  if (after_callbacks_cancelled_) return;
  after_callbacks_cancelled_ = true;
  if (scheduler_) scheduler_->cancel_all();
  for (TimerId* field : {&ui_queue_after_id, &log_drain_after_id, &api_auth_after_id, &embed_after_id,
                         &browser_start_after_id, &smoke_after_id, &browser_layout_after, &right_layout_after,
                         &support_unread_poll_after_id, &txt_inbox_after_id}) {
    *field = std::nullopt;
  }
}

// --- worker results ------------------------------------------------------------------

void App::post_ui_result(std::string event, std::any outcome) {
  ui_result_queue.put(UiResult{std::move(event), std::move(outcome)});
}

void App::_drain_ui_queue() {
  ui_queue_after_id = std::nullopt;
  if (!_root_is_alive()) return;
  while (auto item = ui_result_queue.try_take()) {
    if (!_root_is_alive()) return;
    auto handler = parts.ui_handlers.find(item->event);
    if (handler != parts.ui_handlers.end() && handler->second) {
      // One failing handler costs its own item only: the pass goes on.
      run_guarded("UiResult " + item->event, [&] { handler->second(*this, item->outcome); }, error_reporter());
    }
    if (!_root_is_alive()) return;
  }
  ui_queue_after_id = _schedule_root_after(50, [this] { _drain_ui_queue(); }, false, "App._drain_ui_queue");
}

// --- shutdown --------------------------------------------------------------------------

void App::_begin_shutdown() {
  closing = true;
  chrome_launch_watch->closing = true;
  run_guarded("App._stop_support_unread_polling", [this] { parts.stop_support_unread_polling(*this, true); },
              error_reporter());
  _cancel_all_after_callbacks();
  std::shared_ptr<ClosableDialog> dialog = std::move(support_dialog);
  support_dialog = nullptr;
  if (dialog) run_guarded("SupportDialog.close", [&] { dialog->close(); }, error_reporter());
}

void App::on_close() { close_window(true); }

void App::close_without_question() {
  if (!root_destroyed_) close_window(false);
}

void App::close_window(bool ask) {
  bool runner_running = false;
  run_guarded("App.on_close(runner)", [&] { runner_running = auto_proc && !auto_proc->poll().has_value(); },
              error_reporter());
  if (ask && runner_running &&
      !prompts.ask_yes_no(root, "关闭 PC版", "关闭控制中心会同时停止 VO DOVI。\n\n确定关闭？")) {
    return;
  }
  // Every step runs even when one before it failed; each failure is logged.
  _begin_shutdown();
  if (runner_running) {
    run_guarded("App.stop_auto",
                [this] { parts.stop_auto(*this, std::string(RUNNER_REASON_CONTROL_SHUTDOWN), "App.on_close(WINDOW_CLOSE)"); },
                error_reporter());
  }
  run_guarded("App._cleanup_owned_chrome", [this] { parts.cleanup_owned_chrome(*this, "CONTROL_SHUTDOWN"); },
              error_reporter());
  run_guarded("release_main_window_icon", [this] { release_main_window_icon(root); }, error_reporter());
  destroy_root();
}

void App::destroy_root() {
  if (root_destroyed_) return;
  root_destroyed_ = true;
  if (root) {
    root->hide();
    root->deleteLater();
  }
}

// --- logging ---------------------------------------------------------------------------

std::string App::_control_log(std::string_view section, const LogFields& fields) {
  if (bare_stand_ins) return bare_stand_ins->control_log(section, fields);
  std::string result;
  try {
    result = write_control_log(section, fields);
  } catch (const std::exception& e) {
    result = "[" + std::string(section) + "] PC_CONTROL.log写入失败：" + error_text(e) + "\n";
  }
  if (log_box) {
    try {
      parts.append_log(*this, result);
    } catch (...) {
    }
  }
  return result;
}

void App::report_callback_error(const std::string& where, const std::exception& error) {
  const std::string text = error_text(error);
  std::fprintf(stderr, "[PC界面] 回调失败：%s：%s\n", qiv::console_safe(where).c_str(),
               qiv::console_safe(text).c_str());
  std::fflush(stderr);
  _control_log("PC界面回调失败", {{"callback", where}, {"error", text}});
}

ErrorReporter App::error_reporter() {
  return [this](const std::string& where, const std::exception& e) { report_callback_error(where, e); };
}

void App::refresh_rules() { parts.refresh_rules(*this); }

}  // namespace qiv_pc_control

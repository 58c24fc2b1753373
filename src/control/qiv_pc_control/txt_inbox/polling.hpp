#pragma once
// The main window's side of the TXT inbox: the "自动读取TXT规则" switch, the poll timer
// (one poll 1000 ms after the previous one ended, none while an import runs), the one
// import worker, the hand-back of its progress events and outcome, and the inbox log
// entry ("TXT导入" control-log block and "[TXT导入] " pane line). Everything here runs on
// the GUI thread except the worker, which gets its inputs at the poll and touches
// nothing of the window.
#include <any>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qiv_pc_control/app_parts.hpp"
#include "qiv_pc_control/thread_queue.hpp"
#include "qiv_pc_control/txt_inbox/outcome.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_control {

class App;

namespace txt_inbox {

// The window's scanner: the inbox engine's scanner in the App's scanner slot.
class WindowScanner : public TxtInboxScanner {
 public:
  explicit WindowScanner(std::shared_ptr<inbox::InboxScanner> scanner) : scanner(std::move(scanner)) {}
  void ensure_directory() override { scanner->ensure_directory(); }
  std::shared_ptr<inbox::InboxScanner> scanner;
};

// Payload of the UiResult "txt_inbox_events": the file name and the import's progress
// events, oldest first.
struct TxtInboxEvents {
  std::string file;
  std::vector<std::pair<std::string, qiv::Json>> events;
};

// The import the worker runs: prepare_import, replaceable (tests of the window side).
using PrepareFn = inbox::PreparedImport(const inbox::StableFile&, qiv_api_auth::AuthManager&,
                                        const inbox::PrepareOptions&);
qiv::HookSlot<PrepareFn>& txt_inbox_prepare_slot();

// "[TXT导入] EVENT name=value ..." without empty values, safe for one console line.
std::string txt_inbox_line(const std::string& event, const LogFields& fields);

void _txt_inbox_log(App& app, const std::string& event, const LogFields& fields = {}) noexcept;
void _txt_inbox_switch_changed(App& app);
void _start_txt_inbox_polling(App& app, bool immediate = false);
void _poll_txt_inbox(App& app);
void _txt_inbox_events_finished(App& app, const std::any& payload);
void _txt_inbox_finished(App& app, const std::any& outcome);
bool _txt_inbox_snapshot_unchanged(const inbox::StableFile& stable);

// The window's scanner, or null when the App has none of this kind.
inbox::InboxScanner* window_scanner(App& app);

// The worker's body: never throws; posts "txt_inbox_events" then "txt_inbox".
void run_import_worker(const inbox::StableFile& stable, std::shared_ptr<qiv_api_auth::AuthManager> manager,
                       std::optional<long long> chrome_pid, SharedQueue<UiResult> queue);

// Fills the inbox's parts of the App table (scanner, switch, polling, both handlers).
void install_txt_inbox_parts(AppParts& parts);

}  // namespace txt_inbox
}  // namespace qiv_pc_control

#pragma once
// The rules panel's status line and the two exchanges of rules with the vendor's
// cloud behind the cloud switch: the push of a newly saved rule's sentence and the
// sync that replaces the local rules document with the cloud's rules. With the switch
// off neither makes a request; nothing in the window starts the sync.
//
// Each exchange runs on a detached worker that holds only shared handles (the account
// manager, the UI result queue) and posts its outcome as "rule_push" or "cloud_rules";
// the handlers run on the GUI thread. The sync writes the rules file on its worker
// under rules_document_mutex(), so it never interleaves with the window's own writes.
#include <any>
#include <exception>
#include <string>
#include <string_view>

#include "qiv_api_auth/rule_cloud.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// The cloud switch as the panel reads it before each push and sync (and for the status
// line's start text): qiv_api_auth::CLOUD_RULES_ENABLED unless replaced (tests).
qiv::HookSlot<bool()>& cloud_rules_enabled_slot();
bool cloud_rules_enabled();

inline constexpr std::string_view SYNC_STATUS_START_ON = "云端规则：等待同步";
inline constexpr std::string_view SYNC_STATUS_START_OFF = "规则助手：可用｜云端规则同步暂不可用";

struct RulePushOutcome {
  bool ok = false;
  qiv::Json answer;          // the service's answer (not used)
  std::exception_ptr error;  // null: no error value
};

struct CloudRulesOutcome {
  bool ok = false;
  qiv_api_auth::RuleSyncResult result{false, 0, ""};
  std::exception_ptr error;
};

// The status line's text; empty before the panel exists.
std::string rule_sync_status(App& app);
// The one writer of the status line; does nothing before the panel exists.
void _set_rule_sync_status(App& app, const std::string& text);

void _push_new_rule(App& app, const std::string& source_text);
void _rule_push_finished(App& app, const std::any& outcome);
void sync_cloud_rules(App& app);
void _cloud_rules_finished(App& app, const std::any& outcome);

// The message of a failed exchange: a vendor error's own message, else the error's
// text, else `fallback`.
std::string exchange_failure_message(const std::exception_ptr& error, std::string_view fallback);

}  // namespace qiv_pc_control

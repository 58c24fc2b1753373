#pragma once
// What the control program does with the end of one inbox import, on its UI thread:
// store the rule once, record the ledger, remove the source; or record the failure
// and move the source aside; or finish a source that was handled before. No widget
// code: the window hands in its rules document, log, status line and panel refresh.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qiv_rule_service/persist.hpp"
#include "qiv_txt_rule_inbox/prepare.hpp"
#include "qiv_txt_rule_inbox/scanner.hpp"

namespace qiv_pc_control::txt_inbox {

namespace inbox = qiv_txt_rule_inbox;

struct OkOutcome {
  inbox::PreparedImport prepared;
};
struct TransientOutcome {
  inbox::StableFile stable;
  inbox::TransientImportError error;
};
struct PermanentOutcome {
  inbox::StableFile stable;
  inbox::InboxFileError error;
};
using TxtInboxOutcome = std::variant<OkOutcome, TransientOutcome, PermanentOutcome>;

// One log entry: event text and ordered (name, value) fields.
using LogFields = std::vector<std::pair<std::string, std::string>>;

struct OutcomeHooks {
  qiv_rule_service::LoadDoc load_doc;
  qiv_rule_service::SaveDoc save_doc;
  qiv_rule_service::RuleValidator validator;  // null: the engine's
  std::function<void(const std::string& event, const LogFields& fields)> log;
  std::function<void(const std::string& text)> set_status;
  std::function<void()> refresh_rules;
  std::function<void(const std::string& source_text)> push_new_rule;
  std::function<void(const LogFields& fields)> rule_save_record;  // the "规则保存" block
  std::string account_key;                                        // whose ledger entries
  inbox::Path ledger_path = inbox::LEDGER_PATH();
};

// The name of an error's kind for the log's `error` field (never its message).
std::string error_kind(const std::exception& e);

// Handles one outcome (worker flag and re-arming are the caller's).
void handle_outcome(const TxtInboxOutcome& outcome, inbox::InboxScanner& scanner, const OutcomeHooks& hooks);
void handle_success(const inbox::PreparedImport& prepared, inbox::InboxScanner& scanner, const OutcomeHooks& hooks);
void handle_permanent_failure(const inbox::StableFile& stable, const inbox::InboxFileError& error,
                              inbox::InboxScanner& scanner, const OutcomeHooks& hooks);
// A source whose rule is stored or whose ledger entry is final.
void finish_terminal_source(const inbox::StableFile& stable, const qiv::Json* existing_rule,
                            const std::optional<qiv::Json>& entry, inbox::InboxScanner& scanner,
                            const OutcomeHooks& hooks);

// True when the file still has the StableFile's snapshot.
bool snapshot_unchanged(const inbox::StableFile& stable);

}  // namespace qiv_pc_control::txt_inbox

#pragma once
// The inbox's two small JSON files in the user data folder: the on/off switch and
// the ledger of processed sources.
//
// The ledger is kept per account, so that one account's entry never stands for
// another's source of the same name:
//   {"version": 1,
//    "entries": {"<account key>": {"<source id>": {"date", "source_id", "content_hash",
//                                                  "status", "rule_id", "processed_at",
//                                                  "failure_type"}}}}
// Other top-level keys survive a rewrite; entries keep their order.
// An unreadable ledger is never overwritten: readers raise LedgerUnreadableError and
// the caller sets the file aside (set_ledger_aside) so that nothing is lost.
#include <optional>
#include <stdexcept>
#include <string>

#include "qiv_txt_rule_inbox/inbox_files.hpp"
#include "util/json_file.hpp"

namespace qiv_txt_rule_inbox {

class LedgerUnreadableError : public std::runtime_error {
 public:
  LedgerUnreadableError(Path path, const std::string& why)
      : std::runtime_error("TXT导入台账无法读取：" + why), path(std::move(path)) {}
  Path path;
};

bool load_switch(const Path& path = SETTINGS_PATH());
void save_switch(bool enabled, const Path& path = SETTINGS_PATH());

// The whole ledger: a fresh {"version": 1, "entries": {}} when the file is missing.
// Throws LedgerUnreadableError for a file that exists but is not a usable ledger
// (bad UTF-8 or JSON, not an object, "entries" or an account's map not an object) and
// filesystem_error when it cannot be read.
qiv::Json load_ledger(const Path& path = LEDGER_PATH());

// The value stored for the account's source id, or nullopt.
std::optional<qiv::Json> ledger_entry(const std::string& account_key, const std::string& source_id,
                                      const Path& path = LEDGER_PATH());

// Writes the account's entry for the source id (replacing one in place) and returns it.
qiv::Json record_ledger(const std::string& account_key, const std::string& source_id, const std::string& date_text,
                        const std::string& content_hash, const std::string& status, const std::string& rule_id = {},
                        const std::string& failure_type = {}, const Path& path = LEDGER_PATH(),
                        std::optional<EasternDateTime> now = std::nullopt);

// Renames an unreadable ledger to "<name>.unreadable" (or "<name>.unreadable.<n>",
// n from 2) beside it, keeping its bytes; returns the new path.
Path set_ledger_aside(const Path& path = LEDGER_PATH());

}  // namespace qiv_txt_rule_inbox

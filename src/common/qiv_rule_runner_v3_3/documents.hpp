#pragma once
// The rules document (read only) and the engine state document (fail-closed: a damaged
// or foreign state file stops the engine and is never reset; a missing one starts empty).
// Both are written whole through "<name>.tmp", flushed to disk before the replace.
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

// Failures carry the user's message only.
class RulesDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class StateDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The `rules` list of the rules document, in file order, disabled rules included.
// Throws RulesDocumentError.
qiv::Json load_rules();
qiv::Json load_rules(const std::filesystem::path& rules_path);

// {"version": VERSION, events, snapshots, sequence, halftime_scores, live_initial_totals}.
qiv::Json new_state();

// The state document, or new_state() when there is no file (nothing is created).
// Throws StateDocumentError and leaves the file untouched.
qiv::Json load_state();
qiv::Json load_state(const std::filesystem::path& state_path);

// Writes the whole document; a failure (std::filesystem::filesystem_error) leaves the
// previous complete file in place.
void save_state(const qiv::Json& state);
void save_state(const qiv::Json& state, const std::filesystem::path& state_path);

// Shallow-merges `values` (a JSON object) into events[key], stamps `updated_at` with the
// local time "%Y-%m-%d %H:%M:%S" and saves the whole document.
void mark_event(qiv::Json& state, std::string_view key, const qiv::Json& values = qiv::Json::object());
void mark_event(qiv::Json& state, std::string_view key, const qiv::Json& values,
                const std::filesystem::path& state_path);

}  // namespace qiv_rule_runner_v3_3

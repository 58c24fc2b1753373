/*
 * Loads the rules list, loads or creates the state document, and saves it back. mark_event merges
 * into one event and saves at once. An operation called without a path reads the path bound in
 * document_paths at the moment of the call. Load failures become RulesDocumentError or
 * StateDocumentError with the user's message; save failures pass through unchanged.
 */
#include "qiv_rule_runner_v3_3/documents.hpp"

#include <ctime>
#include <string>
#include <system_error>
#include <variant>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/version.hpp"
#include "util/clock.hpp"
#include "util/json_bounded.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

namespace fs = std::filesystem;
using qiv::Json;

// Like "does the file exist": a folder standing at the path exists and then fails to
// read, so it is reported as a damaged file rather than a missing one.
bool path_exists(const fs::path& p) {
  // With the error_code form, a failed check returns false instead of throwing, so it counts as a
  // missing file.
  std::error_code ec;
  return fs::exists(p, ec);
}

// Reads and parses the file; any failure becomes `prefix` + the reason, which names the
// file.
template <typename Error>
Json read_document(const fs::path& path, size_t max_bytes, const std::string& prefix) {
  // Holds nothing for a missing file, a ParseFailure with its reason, or the parsed document.
  std::optional<std::variant<Json, qiv::json::ParseFailure>> parsed;
  try {
    parsed = qiv::json::read_json_file(path, max_bytes);
  } catch (const fs::filesystem_error& e) {
    // Filesystem errors are rewrapped in the caller's error type, so callers catch only that type.
    throw Error(prefix + e.what());
  }
  if (!parsed) throw Error(prefix + "文件不存在：" + path.string());  // vanished since the existence check
  if (auto* failure = std::get_if<qiv::json::ParseFailure>(&*parsed)) throw Error(prefix + failure->reason);
  return std::move(std::get<Json>(*parsed));
}

}  // namespace

Json load_rules() { return load_rules(RULES_PATH()); }

Json load_rules(const fs::path& rules_path) {
  // Unlike the state file, a missing rules file is an error.
  if (!path_exists(rules_path)) throw RulesDocumentError("找不到规则文件：" + rules_path.string());
  Json doc = read_document<RulesDocumentError>(rules_path, qiv::json::kRulesFileCap, "规则文件损坏：");
  // Only an object with a `rules` array passes. An empty array is accepted and yields no rules.
  if (!doc.is_object() || !doc.contains("rules") || !doc["rules"].is_array()) {
    throw RulesDocumentError("规则文件结构错误");
  }
  return std::move(doc["rules"]);
}

Json new_state() {
  Json state = Json::object();
  state["version"] = VERSION;
  state["events"] = Json::object();
  state["snapshots"] = Json::object();
  state["sequence"] = Json::object();
  state["halftime_scores"] = Json::object();
  state["live_initial_totals"] = Json::object();
  return state;
}

Json load_state() { return load_state(STATE_PATH()); }

Json load_state(const fs::path& state_path) {
  // A missing file yields a fresh document in memory only; it reaches disk when the caller saves.
  if (!path_exists(state_path)) return new_state();
  Json state = read_document<StateDocumentError>(state_path, qiv::json::kStateFileCap, "状态文件损坏，已阻止运行：");
  const auto version = state.is_object() ? state.find("version") : state.end();
  // A missing or different version stops the run instead of migrating or resetting the document.
  if (!state.is_object() || version == state.end() || !version->is_string() ||
      version->get_ref<const std::string&>() != VERSION) {
    throw StateDocumentError("状态文件版本不匹配，已阻止自动重置。请人工核对后再处理。");
  }
  // Sections added later in the format's life; a present one keeps its value, even null.
  for (const char* name : {"halftime_scores", "live_initial_totals"}) {
    // Filled in before the shape check, so a file written before these sections existed still
    // loads. A present null is kept, and then the check below rejects it.
    if (!state.contains(name)) state[name] = Json::object();
  }
  for (const char* name : {"events", "snapshots", "sequence", "halftime_scores", "live_initial_totals"}) {
    const auto section = state.find(name);
    if (section == state.end() || !section->is_object()) {
      throw StateDocumentError(std::string("状态文件 ") + name + " 结构损坏，已阻止运行。");
    }
  }
  return state;
}

void save_state(const Json& state) { save_state(state, STATE_PATH()); }

void save_state(const Json& state, const fs::path& state_path) {
  qiv::json::write_json_atomic(state_path, qiv::json::tmp_replacing_extension(state_path), state);
}

void mark_event(Json& state, std::string_view key, const Json& values) {
  mark_event(state, key, values, STATE_PATH());
}

void mark_event(Json& state, std::string_view key, const Json& values, const fs::path& state_path) {
  // state["events"] creates the section when it is absent.
  Json& events = state["events"];
  const std::string k(key);
  if (!events.contains(k)) events[k] = Json::object();
  Json& event = events[k];
  // A key in `values` replaces the stored value whole, nested objects included, and other keys
  // stay. For example, {"status":"sent"} over {"status":"armed","id":3} gives status sent with id
  // 3.
  for (auto it = values.begin(); it != values.end(); ++it) event[it.key()] = it.value();
  event["updated_at"] = qiv::local_time_text();
  // Each mark writes the whole document, not only this event.
  save_state(state, state_path);
}

}  // namespace qiv_rule_runner_v3_3

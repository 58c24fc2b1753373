#include "qiv_rule_runner_v3_5_auto/phone/state_pruning.hpp"

#include <algorithm>
#include <iostream>

#include "qiv_rule_runner_v3_3/documents.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {

using qiv::Json;

namespace {

// The id as text; "" for a value that counts as false (null, false, 0, "").
std::string id_text(const Json& value) {
  if (value.is_null() || (value.is_boolean() && !value.get<bool>())) return "";
  if (value.is_number() && value == 0) return "";
  return qiv::json::text_of(value);
}

struct Split {
  std::string before;
  bool has_separator = false;
  std::string after;
};

Split split_first_colon(const std::string& key) {
  const auto colon = key.find(':');
  if (colon == std::string::npos) return {key, false, ""};
  return {key.substr(0, colon), true, key.substr(colon + 1)};
}

// A copy of a map's keys in its order, so entries can be removed while going through it.
std::vector<std::string> keys_of(const Json& map) {
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  return keys;
}

class Tally {
 public:
  void count(const std::string& id, int PruneCounts::*kind) {
    auto it = std::find_if(by_rule_.begin(), by_rule_.end(), [&](const auto& e) { return e.first == id; });
    if (it == by_rule_.end()) {
      by_rule_.emplace_back(id, PruneCounts{});
      it = std::prev(by_rule_.end());
    }
    ++(it->second.*kind);
  }
  PruneResult result() && {
    PruneResult r;
    r.changed = !by_rule_.empty();
    for (const auto& [id, c] : by_rule_) {
      r.totals.unstarted += c.unstarted;
      r.totals.snapshots += c.snapshots;
      r.totals.sequence += c.sequence;
    }
    r.by_rule = std::move(by_rule_);
    return r;
  }

 private:
  std::vector<std::pair<std::string, PruneCounts>> by_rule_;
};

}  // namespace

std::set<std::string> current_rule_ids(const Json& rules) {
  std::set<std::string> ids;
  if (!rules.is_array()) return ids;
  for (const Json& rule : rules) {
    if (!rule.is_object()) continue;
    const Json* id = qiv::json::find_member(rule, "id");
    if (!id) continue;
    if (std::string text = id_text(*id); !text.empty()) ids.insert(std::move(text));
  }
  return ids;
}

PruneResult prune_deleted_rule_state(Json& state, const std::set<std::string>& existing_ids) {
  Tally tally;
  const auto present = [&](const std::string& id) { return existing_ids.count(id) > 0; };
  if (state.is_object() && state.contains("snapshots") && state["snapshots"].is_object()) {
    Json& snapshots = state["snapshots"];
    for (const std::string& key : keys_of(snapshots)) {
      const Split parts = split_first_colon(key);
      if (parts.before == "UNSTARTED_SCOPE" && parts.has_separator && !parts.after.empty() &&
          !present(parts.after)) {
        snapshots.erase(key);
        tally.count(parts.after, &PruneCounts::unstarted);
        continue;
      }
      const Json& record = snapshots[key];
      std::string owner;
      if (record.is_object())
        if (const Json* rid = qiv::json::find_member(record, "rule_id")) owner = id_text(*rid);
      if (!owner.empty() && !present(owner)) {
        snapshots.erase(key);
        tally.count(owner, &PruneCounts::snapshots);
      }
    }
  }
  if (state.is_object() && state.contains("sequence") && state["sequence"].is_object()) {
    Json& sequence = state["sequence"];
    for (const std::string& key : keys_of(sequence)) {
      const Split parts = split_first_colon(key);
      if (parts.has_separator && !parts.before.empty() && !present(parts.before)) {
        sequence.erase(key);
        tally.count(parts.before, &PruneCounts::sequence);
      }
    }
  }
  return std::move(tally).result();
}

PruneResult prune_deleted_rule_state_and_save(Json& state, const Json& rules) {
  PruneResult result = prune_deleted_rule_state(state, current_rule_ids(rules));
  if (!result.changed) return result;
  qiv_rule_runner_v3_3::save_state(state);
  auto lines = result.by_rule;
  // std::string compares bytes; for UTF-8 that is code-point order.
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [id, c] : lines)
    std::cout << qiv::console_safe("[STATE] 已清理删除规则状态 rule_id=" + id + " unstarted=" +
                                   std::to_string(c.unstarted) + " snapshots=" + std::to_string(c.snapshots) +
                                   " sequence=" + std::to_string(c.sequence))
              << std::endl;
  return result;
}

}  // namespace qiv_rule_runner_v3_5_auto

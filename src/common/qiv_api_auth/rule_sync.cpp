// The rule cloud sync: the cloud's list, checked rule by rule with the local parser
// and validator, replaces the local rules document whole, or nothing is written.
#include <optional>

#include "util/json_value.hpp"
#include "qiv_api_auth/rule_cloud.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_api_auth {

using qiv::Json;
using qiv::json::is_empty_value;
static constexpr auto& field = qiv::json::find_member;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShapeMessage = "服务器规则响应格式无效；已保留本地规则。";
constexpr std::string_view kEmptyMessage = "服务器当前未返回规则；已保留最后一次本地有效规则。";
constexpr std::string_view kRefusedMessage = "服务器规则未通过本地 V4 parser/validator 校验；已保留本地规则。";
// At most three failure lines go into the refusal message; further failures still block the sync
// but are not listed.
constexpr size_t kFailureLinesShown = 3;

// What a synced record takes over from the local record it replaces.
constexpr std::string_view kLocalKeys[] = {"id", "enabled", "match_scope"};

struct CloudItem {
  std::string text;
  std::string id;
  // Points into the locals document inside sync_rules_to_local, which must outlive the items.
  const Json* counterpart = nullptr;  // the local record this item replaces
};

std::string joined_errors(const std::vector<std::string>& errors) { return qiv::text::join(errors, "；"); }

// For example, position 2 joined with "条缺少 rule_text" gives "第2条缺少 rule_text".
std::string position_line(size_t position, std::string_view what) {
  return "第" + std::to_string(position) + std::string(what);
}

// The rules of the current local document; none when there is no file.
Json local_rules(const fs::path& rules_path) {
  std::error_code ec;
  // A missing file gives an empty list. If the existence check itself fails, load_rules is still
  // tried and its error surfaces.
  if (!fs::exists(rules_path, ec) && !ec) return Json::array();
  return qiv_rule_runner_v3_3::load_rules(rules_path);
}

std::string text_field(const Json& record, std::string_view key) {
  const Json* v = field(record, key);
  // Null and missing both give empty text, so they never match a cloud item, because items with an
  // empty id skip the id pass.
  if (!v || v->is_null()) return {};
  return qiv::text_form(*v);
}

// Pairs each cloud item with its local record: first by cloud id, then, for the
// items left, by stripped source text. Each local record is taken at most once.
void find_counterparts(std::vector<CloudItem>& items, const Json& locals) {
  // The taken flags let each local record be claimed at most once. Running the id pass first means
  // a text match cannot claim a record that an id would have matched.
  std::vector<bool> taken(locals.size(), false);
  auto take = [&](CloudItem& item, auto&& same) {
    for (size_t i = 0; i < locals.size(); ++i) {
      // Entries of the local list that are not maps are never paired.
      if (taken[i] || !locals[i].is_object() || !same(locals[i])) continue;
      taken[i] = true;
      item.counterpart = &locals[i];
      return;
    }
  };
  for (CloudItem& item : items) {
    if (item.id.empty() || item.text.empty()) continue;
    take(item, [&](const Json& local) { return text_field(local, "server_rule_id") == item.id; });
  }
  for (CloudItem& item : items) {
    if (item.counterpart || item.text.empty()) continue;
    // The local source_text is stripped here; the cloud text was already stripped by _rule_text.
    take(item, [&](const Json& local) { return qiv::text::strip(text_field(local, "source_text")) == item.text; });
  }
}

void keep_local_choices(Json& record, const Json& local) {
  for (std::string_view key : kLocalKeys) {
    if (const Json* v = field(local, key)) {
      // For each key the local record has, its value replaces the parser's. For a key the local
      // record lacks, the parser's value is removed, so a local record without match_scope gives a
      // record without one.
      record[std::string(key)] = *v;
    } else if (record.is_object()) {
      record.erase(std::string(key));
    }
  }
}

}  // namespace

const Json& _rules_list(const Json& payload) {
  // A top-level list wins; otherwise "rules" is tried before "items" and "data". For example,
  // {"items":[...]} yields the items list.
  if (payload.is_array()) return payload;
  for (std::string_view key : {"rules", "items", "data"}) {
    const Json* v = field(payload, key);
    if (v && v->is_array()) return *v;
  }
  throw RuleSyncError(std::string(kShapeMessage));
}

std::pair<std::string, std::string> _rule_text(const Json& item) {
  // A plain text item never carries an id.
  if (item.is_string()) return {qiv::text::strip(item.get_ref<const std::string&>()), {}};
  if (!item.is_object()) return {};
  std::string text;
  for (std::string_view key : {"rule_text", "source_text", "text"}) {
    const Json* v = field(item, key);
    // The first key with non-blank text wins, so a blank rule_text falls through to source_text.
    if (v && v->is_string() && !qiv::text::is_blank(v->get_ref<const std::string&>())) {
      text = qiv::text::strip(v->get_ref<const std::string&>());
      break;
    }
  }
  if (text.empty()) return {};
  for (std::string_view key : {"id", "rule_id"}) {
    const Json* v = field(item, key);
    // "id" is preferred over "rule_id", and the value is kept in its text form, so 7 becomes "7".
    if (!is_empty_value(v)) return {text, qiv::text_form(*v)};
  }
  return {text, {}};
}

RuleSyncResult sync_rules_to_local(const QivApiClient& client, const AuthSession& session, const fs::path& rules_path,
                                   const RuleParser& parser, std::string_view schema_version,
                                   const RuleValidator& validator, std::recursive_mutex* document_lock) {
  // The request runs before the lock is taken. Any QivApiError leaves the file untouched.
  const Json answer = client.get_rules(session.access_token);
  const Json& list = _rules_list(answer);
  // An empty list returns before the lock is taken and without reading the local file.
  if (list.empty()) return RuleSyncResult{false, 0, std::string(kEmptyMessage)};

  std::unique_lock<std::recursive_mutex> lock;
  // With no lock given, the unique_lock stays empty; otherwise it is released on every return or
  // throw.
  if (document_lock) lock = std::unique_lock<std::recursive_mutex>(*document_lock);

  std::vector<CloudItem> items;
  items.reserve(list.size());
  for (const Json& entry : list) {
    auto [text, id] = _rule_text(entry);
    items.push_back(CloudItem{std::move(text), std::move(id)});
  }
  // The local rules are read under the lock, and the object stays alive to the end because the
  // counterpart pointers point into it.
  const Json locals = local_rules(rules_path);
  find_counterparts(items, locals);

  Json accepted = Json::array();
  std::vector<std::string> failures;
  for (size_t i = 0; i < items.size(); ++i) {
    const CloudItem& item = items[i];
    const size_t position = i + 1;
    // Items with an unusable shape become failures at their 1-based position instead of being
    // dropped.
    if (item.text.empty()) {
      failures.push_back(position_line(position, "条缺少 rule_text"));
      continue;
    }
    RuleParseResult parsed = parser(item.text);
    if (!parsed.errors.empty()) {
      failures.push_back(position_line(position, "条：" + joined_errors(parsed.errors)));
      continue;
    }
    Json record = std::move(parsed.rule);
    // Local choices and the cloud id are applied before validation, so the validator sees the
    // record exactly as it will be written.
    if (item.counterpart) keep_local_choices(record, *item.counterpart);
    // The cloud id replaces any server_rule_id taken from the local record.
    if (!item.id.empty()) record["server_rule_id"] = item.id;
    if (validator) {
      const std::vector<std::string> errors = validator(record);
      if (!errors.empty()) {
        failures.push_back(position_line(position, "条执行器校验：" + joined_errors(errors)));
        continue;
      }
    }
    accepted.push_back(std::move(record));
  }

  // Every item is checked before this point, so one failure blocks the whole list and the message
  // can still name up to three.
  if (!failures.empty()) {
    failures.resize(std::min(failures.size(), kFailureLinesShown));
    throw RuleSyncError(std::string(kRefusedMessage) + qiv::text::join(failures, " "));
  }

  Json document = Json::object();
  document["version"] = std::string(schema_version);
  document["rules"] = std::move(accepted);
  // Because any failure threw above, this count equals the number of cloud items.
  const int count = static_cast<int>(document["rules"].size());
  // The file is rewritten whole; nothing earlier writes to it, so any throw above leaves the old
  // file as it was.
  qiv::json::write_file_atomic(rules_path, qiv::json::tmp_appending(rules_path), qiv::json::dump(document, 2));
  return RuleSyncResult{true, count, "已同步并验证 " + std::to_string(count) + " 条云端规则。"};
}

}  // namespace qiv_api_auth

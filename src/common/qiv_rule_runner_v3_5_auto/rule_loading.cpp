/*
 * Reads and checks the rules document. build_valid_rules validates every entry, skips invalid and
 * disabled ones, labels the rest by whether they may run automatically, and can print a report.
 * load_current_active_rule re-reads the file to find one rule by id, and rules_file_signature
 * hashes the file's bytes so a caller can tell when it changed. A shape error in an entry becomes
 * a document error naming the entry's position.
 */
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"

#include <iostream>
#include <vector>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

namespace b = qiv_rule_runner_v3_3;
using qiv::Json;
using qiv::json::find_member;
using qiv::json::is_set;
using qiv::json::member;

// An absent key counts as enabled.
bool is_disabled(const Json& rule) {
  const Json* enabled = find_member(rule, "enabled");
  // A key that is present, with a value is_set rejects, disables the rule.
  return enabled && !is_set(*enabled);
}

// "第 <n> 条规则" with " (id：<id>)" when the entry has one.
std::string entry_label(const Json& entry, size_t index) {
  // Positions are shown counting from 1, so index 0 is labelled as the first rule.
  std::string label = "第 " + std::to_string(index + 1) + " 条规则";
  const Json& id = member(entry, "id");
  if (is_set(id)) label += "（id：" + qiv::text_form(id) + "）";
  return label;
}

// validate_rule, with a rule of the wrong shape named by its place in the file.
std::vector<std::string> validate_entry(const Json& entry, size_t index) {
  try {
    return validate_rule(entry);
  } catch (const RuleShapeError& e) {
    // Rethrowing as RulesDocumentError makes a single misshapen entry abort the whole build.
    throw b::RulesDocumentError(entry_label(entry, index) + "：" + e.what());
  }
}

void print_line(const std::string& line) { std::cout << qiv::console_safe(line) << std::endl; }

}  // namespace

std::string rules_file_signature() { return rules_file_signature(b::RULES_PATH()); }

std::string rules_file_signature(const std::filesystem::path& rules_path) {
  try {
    const auto bytes = qiv::json::read_file(rules_path, qiv::json::kRulesFileCap);
    // A missing file and a failed read get sentinel texts that differ from any hex digest, so
    // comparing signatures still notices those states.
    if (!bytes) return "__MISSING__";
    return qiv::sha256_hex(*bytes);
  } catch (const std::filesystem::filesystem_error& e) {
    return "__ERROR__:filesystem_error:" + e.code().message();
  } catch (const std::exception& e) {
    return std::string("__ERROR__:exception:") + e.what();
  }
}

std::string rule_display_name(const Json& rule) {
  const Json* name = find_member(rule, "name");
  return name ? qiv::text_form(*name) : "未命名";
}

Json build_valid_rules(const Json& verified, bool announce, std::string_view prefix, const Json* rules) {
  const Json list = rules ? *rules : b::load_rules();
  // A list is required whether the rules were passed in or read from the file.
  if (!list.is_array()) throw b::RulesDocumentError("规则文件结构错误");
  Json valid = Json::array();
  std::vector<std::string> lines;
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& rule = list[i];
    const std::vector<std::string> errors = validate_entry(rule, i);
    if (!errors.empty()) {
      lines.push_back("❌ 规则无效：" + rule_display_name(rule) + " | " + qiv::text::join(errors, "；"));
      continue;
    }
    // Validation runs before the disabled test, so an invalid disabled rule is still reported and
    // a misshapen one still throws.
    if (is_disabled(rule)) continue;
    // auto_allowed only chooses the label; a rule it refuses is still loaded, for monitoring only.
    const AutoVerdict verdict = auto_allowed(rule, verified);
    valid.push_back(rule);
    lines.push_back(std::string("✅ 已载入 [") + (verdict.ok ? "全自动" : "只监控") + "：" + verdict.reason +
                    "]：" + rule_display_name(rule));
  }
  // Lines are collected first and printed only at the end, so a throw partway through prints
  // nothing.
  if (announce) {
    if (!prefix.empty()) print_line(std::string(prefix));
    for (const std::string& line : lines) print_line(line);
    if (valid.empty()) print_line("[规则] 当前没有启用中的有效规则；AUTO继续运行，等待你保存新规则。");
  }
  return valid;
}

CurrentRule load_current_active_rule(const Json& rule) {
  Json list;
  try {
    list = b::load_rules();
  } catch (const std::exception& e) {
    // A failed read is returned as a value rather than thrown; shape errors in entries are thrown
    // below.
    return RulesUnreadable{e.what()};
  }
  const Json& rid = member(rule, "id");
  // The scan stops at the first entry with the same id, and each entry visited up to that point
  // must be an object.
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    if (!entry.is_object()) throw RuleShapeError(entry_label(entry, i) + "：规则格式错误：规则不是对象");
    // Ids are compared as JSON values, so 5 and "5" differ.
    if (member(entry, "id") != rid) continue;
    // A disabled or invalid entry counts as gone, just like an absent one.
    if (is_disabled(entry) || !validate_rule(entry).empty()) return RuleGone{};
    return entry;
  }
  return RuleGone{};
}

}  // namespace qiv_rule_runner_v3_5_auto

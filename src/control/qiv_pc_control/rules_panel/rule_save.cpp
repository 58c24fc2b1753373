/*
 * Stores the rule in the editor after a chain of checks, any of which can stop the save with
 * false. The scope comes from the caller or the selector, and the input is parsed again. The
 * engine's validate_rule must return no refusals, and a source_text already on disk needs a yes.
 * persist_validated_rule then reads the document, appends the rule and writes it back. After
 * storage, a failing log write or list refresh does not undo the save.
 */
#include "qiv_pc_control/rules_panel/rule_save.hpp"

#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/build.hpp"
#include "qiv_pc_control/rules_panel/local_parse.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_validation.hpp"
#include "qiv_rule_service/persist.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_control {

using qiv::Json;

namespace {

// True when any stored rule has exactly this source_text; a document without a rules array counts
// as none.
bool same_sentence_stored(const Json& doc, const std::string& source_text) {
  const Json* rules = qiv::json::find_member(doc, "rules");
  if (!rules || !rules->is_array()) return false;
  for (const Json& rule : *rules) {
    const Json* stored = qiv::json::find_member(rule, "source_text");
    if (stored && stored->is_string() && stored->get<std::string>() == source_text) return true;
  }
  return false;
}

void log_saved_rule(App& app, const std::string& source, const Json& selected_scope, const Json& stored_rule) {
  const auto requested = qiv_rule_service::scope_log_fields(selected_scope);
  const auto stored = qiv_rule_service::scope_log_fields(qiv::json::member(stored_rule, "match_scope"));
  try {
    write_control_log("规则保存", {{"source", source},
                                   {"requested_scope", requested.first},
                                   {"validated_scope", requested.first},
                                   {"final_persisted_scope", stored.first},
                                   {"match_id", stored.second}});
  } catch (...) {
    // The save stands without its log block.
  }
}

}  // namespace

bool save_rule(App& app, const std::optional<Json>& validated_scope, const std::string& source) {
  // 1.-2. The scope.
  Json scope;
  std::vector<std::string> problems;
  if (validated_scope) {
    scope = *validated_scope;
  } else {
    std::tie(scope, problems) = selected_scope_with_problems(app);
  }
  // A caller-given scope brings no problems, so only the selector path can stop here.
  if (warn_scope_problems(app, problems)) return false;

  // 3. The input as it is now.
  const bool scoped = validated_scope.has_value() || has_match_scope_selector(app);
  // With neither a given scope nor a selector, the parse gets no scope.
  if (!parse_rule(app, scoped ? std::optional<Json>(scope) : std::nullopt)) return false;

  // 4. The engine's own check.
  const std::vector<std::string> refusals = qiv_rule_runner_v3_5_auto::validate_rule(app.parsed_rule);
  if (!refusals.empty()) {
    _set_rule_validation_status(app, "✖ 执行器校验失败，禁止保存", "invalid");
    std::string text = "\n\n❌ 执行器校验失败，禁止保存：\n";
    for (const std::string& r : refusals) text += "- " + r + "\n";
    preview_append(app, text);
    // The refused rule is dropped, so any later save must parse again.
    app.parsed_rule = nullptr;
    return false;
  }

  // 5.-7. Duplicate question, then the rule service appends the rule.
  app.parsed_rule["match_scope"] = scope;
  const std::string source_text = qiv::json::member_text(app.parsed_rule, "source_text");
  qiv_rule_service::RulePersistResult stored;
  try {
    // The question is asked only when the same sentence is already stored; a missing ask_yes_no
    // counts as no.
    if (same_sentence_stored(load_doc(), source_text) &&
        !(app.prompts.ask_yes_no && app.prompts.ask_yes_no(app.root, "重复规则", "已经存在相同原文，仍然再保存一份？"))) {
      return false;
    }
    qiv_rule_service::PersistOptions options;
    options.selected_scope = &scope;
    // The service gets read and write callbacks, so the document it appends to is the one it reads
    // itself.
    stored = qiv_rule_service::persist_validated_rule([] { return load_doc(); },
                                                      [](const Json& doc) { save_doc(doc); }, app.parsed_rule, options);
  } catch (const std::exception& e) {
    app.report_callback_error("App.save_rule", e);
    if (app.prompts.show_error) app.prompts.show_error(app.root, "规则保存失败", user_message(e));
    return false;
  }

  // 8.-12.
  log_saved_rule(app, source, scope, stored.rule);
  try {
    app.refresh_rules();
  } catch (const std::exception& e) {
    // Stored all the same; the list shows it after the next good read.
    app.report_callback_error("App.save_rule(refresh_rules)", e);
  }
  preview_append(app, "\n\n✅ 已保存。VO DOVI运行中会自动热加载。\n");
  // The cloud push runs only after the rule was stored.
  app.parts.push_new_rule(app, source_text);
  return true;
}

}  // namespace qiv_pc_control

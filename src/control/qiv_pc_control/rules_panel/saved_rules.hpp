#pragma once
// The saved-rules list at the bottom of the rules panel: listing the account's rules
// document, deleting the selected rule after a question, and emptying the editor.
#include <optional>
#include <string>

#include "util/json_file.hpp"

namespace qiv_pc_control {

class App;

// The list row of a rule: "1. ✅ name" ("⏸" when enabled is false, "未命名" without a
// name); `number` counts from 1.
std::string rule_row_text(size_t number, const qiv::Json& rule);
std::string rules_count_text(size_t count);
inline constexpr const char* NO_SAVED_RULES_ROW = "暂无已保存规则";

// Re-reads the rules document into App::current_rules and redraws the list and the
// count. Throws what load_doc throws (a corrupt file: "规则文件格式错误。"); the list
// is then already empty while current_rules and the count keep their values.
void refresh_rules(App& app);

// The position in `rules` of the rule that a list row drew as `drawn`: the one rule
// with the drawn rule's id, or among several with that id (or, without an id, among
// all) the one equal to the drawn record; none when it is gone.
std::optional<size_t> find_drawn_rule(const qiv::Json& rules, const qiv::Json& drawn);

// "删除选中规则": asks, then deletes the drawn rule of the selected row from the
// document as it is on disk (found by find_drawn_rule, so a document rewritten behind
// the list never loses another rule); a rule that is gone deletes nothing and the list
// is redrawn. Throws the errors of load_doc and save_doc.
void delete_rule(App& app);

// "清空输入": empties the input and the preview, forgets the parsed rule, and sets the
// badge neutral; the scope selection and the list stay.
void clear_input(App& app);

// The "↻ 刷新" button and the delete button: their errors end in the control log and
// an error box.
void refresh_rules_clicked(App& app);
void delete_rule_clicked(App& app);

}  // namespace qiv_pc_control

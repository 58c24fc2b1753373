/*
 * Builds the rule confirmation text from the picked scope and a rule explanation.
 * _format_rule_confirmation_content joins the scope block from
 * _format_match_scope_for_confirmation with the explanation after
 * _remove_legacy_scope_from_human_rule has dropped the scope lines the parser's explanation
 * repeats. Text is split into lines after decoding it to code points, so multi-byte UTF-8
 * characters are never cut.
 */
#include "qiv_pc_control/rules_panel/confirmation_text.hpp"

#include <algorithm>
#include <vector>

#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_rule_parser_v4/explain.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {
namespace {

constexpr std::string_view EXPLANATION_HEADING = "我理解为：";

// Besides LF and CR this counts VT, FF, the separators 0x1C to 0x1E, NEL, and U+2028 and U+2029 as
// line ends.
bool is_line_boundary(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x1C || c == 0x1D || c == 0x1E ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The lines of `text` without their ends; CR LF counts as one end.
std::vector<std::string> text_lines(std::string_view text) {
  // For example, "a\r\nb\n" gives {"a", "b"}, and "a\n\nb" gives {"a", "", "b"}. A trailing line
  // end adds no empty last line.
  const std::u32string cps = qiv::text::to_u32(text);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!is_line_boundary(cps[i])) continue;
    lines.push_back(qiv::text::to_utf8(std::u32string_view(cps).substr(start, i - start)));
    if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < cps.size()) lines.push_back(qiv::text::to_utf8(std::u32string_view(cps).substr(start)));
  return lines;
}

// Gives "" for a non-object, a missing "display_name" or a non-string one; otherwise the name
// trimmed.
std::string item_name(const qiv::Json& item) {
  if (!item.is_object()) return {};
  const auto it = item.find("display_name");
  if (it == item.end() || !it->is_string()) return {};
  return qiv::text::strip(it->get<std::string>());
}

}  // namespace

// Empty names are dropped. For example, mode "team" with items named A and B gives
// "比赛范围：按球队\n已选球队：A、B". Any mode other than league, match or team gives the all-matches line.
std::string _format_match_scope_for_confirmation(const qiv::Json& selected_scope) {
  const qiv::Json scope = qiv_match_catalog::normalize_saved_scope(selected_scope);
  const std::string mode = scope.value("mode", std::string());
  std::vector<std::string> names;
  if (const auto items = scope.find("items"); items != scope.end() && items->is_array()) {
    for (const auto& item : *items) {
      std::string name = item_name(item);
      if (!name.empty()) names.push_back(std::move(name));
    }
  }
  std::string joined = qiv::text::join(names, "、");
  if (joined.empty()) joined = "未选择";
  if (mode == "league") return "比赛范围：按联赛\n已选联赛：" + joined;
  if (mode == "match") return "比赛范围：按比赛\n已选比赛：" + joined;
  if (mode == "team") return "比赛范围：按球队\n已选球队：" + joined;
  return "比赛范围：全部比赛";
}

// Lines are compared after trimming. The heading line itself is kept and starts a run, and while
// the run lasts any line equal to a scope line is dropped. Empty lines are kept and do not end the
// run; any other non-empty line ends it and is kept.
std::string _remove_legacy_scope_from_human_rule(std::string_view text, const qiv::Json* rule) {
  const std::vector<std::string> scope_lines =
      rule ? qiv_rule_parser_v4::human_rule_scope_lines(*rule) : std::vector<std::string>{};
  std::vector<std::string> kept;
  bool in_scope_run = false;
  for (auto& line : text_lines(text)) {
    const std::string trimmed = qiv::text::strip(line);
    if (trimmed == EXPLANATION_HEADING) {
      in_scope_run = true;
    } else if (in_scope_run && std::find(scope_lines.begin(), scope_lines.end(), trimmed) != scope_lines.end()) {
      continue;
    } else if (!trimmed.empty()) {
      in_scope_run = false;
    }
    kept.push_back(std::move(line));
  }
  return qiv::text::strip(qiv::text::join(kept, "\n"));
}

// For example, the all-matches scope with the explanation "X" gives "比赛范围：全部比赛\n\n标准规则：\nX".
std::string _format_rule_confirmation_content(std::string_view content, const qiv::Json& selected_scope,
                                              const qiv::Json* rule) {
  return qiv::text::strip(_format_match_scope_for_confirmation(selected_scope) + "\n\n标准规则：\n" +
                          _remove_legacy_scope_from_human_rule(content, rule));
}

}  // namespace qiv_pc_control

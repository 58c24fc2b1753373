/*
 * Builds the two example lists from the single definitions table and filters the one-line list by
 * category. Each list is built on its first call into a function-local static and keeps table
 * order. A definition joins the one-line list when its inline text is non-empty and the window
 * list when its popup title is non-empty, so one row can feed both lists.
 */
#include "qiv_pc_control/rules_panel/examples_data.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qiv_pc_control {

// The first seven rows feed only the examples box, the next two only the window, and the last two
// both: the box gets 例1 to 例9 and the window 示例1 to 示例4.
const std::array<RuleExampleDefinition, 11> RULE_EXAMPLE_DEFINITIONS = {{
    {"滚球大小", "例1：滚球；方向=小球；金额=50", {}, {}, {}},
    {"滚球大小", "例2：滚球；65分钟以上；方向=小球；金额=50", {}, {}, {}},
    {"赛前", "例3：赛前；盘口=-0.5；方向=主队；主队赔率>=1.00；金额=50", {}, {}, {}},
    {"比分规则", "例4：滚球；比分=1:2；方向=主队；金额=50", {}, {}, {}},
    {"未开赛滚球", "例5：今天未开赛的比赛；滚球；5分钟以上；方向=小球；金额=50", {}, {}, {}},
    {"滚球让球", "例6：滚球；65分钟以上；落后2球；方向=落后队；落后队赔率>=0.70；金额=50", {}, {}, {}},
    {"滚球让球",
     "例7：滚球；85分钟以上；方向=受让方；赔率=0.39<=受让方赔率<0.80；平手盘=排除；每场=最多下注一次；金额=50",
     {},
     {},
     {}},
    {{},
     {},
     "示例1｜基础",
     "滚球；\n方向=主队；\n比分=0:0；\n金额=50",
     "滚球比分为0:0时选择主队，金额50。"},
    {{},
     {},
     "示例2｜时间 + 赔率",
     "滚球；\n82分钟以上；\n方向=受让方；\n赔率=0.45<=受让方赔率<0.85；\n平手盘=排除；\n每场=最多下注一次；\n金额=50",
     "82分钟后，当受让方赔率在0.45至0.85之间时下注；排除平手盘，每场最多一次，金额50。"},
    {"滚球让球",
     "例8：滚球；82分钟以上；方向=受让方；受让方落后1球；赔率=0.45<=受让方赔率<0.85；平手盘=排除；每场=最多下注一次；"
     "金额=50",
     "示例3｜复杂动态条件",
     "滚球；\n82分钟以上；\n方向=受让方；\n受让方落后1球；\n赔率=0.45<=受让方赔率<0.85；\n平手盘=排除；\n每场=最多下注一次；"
     "\n金额=50",
     "82分钟后，仅当当前受让方落后1球，且受让方赔率在0.45至0.85之间时下注；排除平手盘，每场最多一次，金额50。"},
    {"滚球让球",
     "例9：滚球；65分钟以上；方向=落后队；落后2球；落后队赔率>=0.70；每场=最多下注一次；金额=50",
     "示例4｜落后队动态条件",
     "滚球；\n65分钟以上；\n方向=落后队；\n落后2球；\n落后队赔率>=0.70；\n每场=最多下注一次；\n金额=50",
     "65分钟后，仅当当前落后队落后2球且赔率不低于0.70时下注；每场最多一次，金额50。"},
}};

const std::vector<InlineRuleExample>& RULE_EXAMPLES() {
  static const std::vector<InlineRuleExample> examples = [] {
    std::vector<InlineRuleExample> out;
    for (const RuleExampleDefinition& d : RULE_EXAMPLE_DEFINITIONS) {
      // A row with inline text but no category gets the empty category, which only the
      // all-examples filter lets through.
      if (d.inline_text && !d.inline_text->empty())
        out.push_back({std::string(d.inline_category.value_or("")), std::string(*d.inline_text)});
    }
    return out;
  }();
  return examples;
}

const std::vector<CustomerRuleExample>& CUSTOMER_RULE_EXAMPLES() {
  static const std::vector<CustomerRuleExample> examples = [] {
    std::vector<CustomerRuleExample> out;
    for (const RuleExampleDefinition& d : RULE_EXAMPLE_DEFINITIONS) {
      if (d.popup_title && !d.popup_title->empty())
        out.push_back({std::string(*d.popup_title), std::string(d.rule_text.value_or("")),
                       std::string(d.explanation.value_or(""))});
    }
    return out;
  }();
  return examples;
}

std::string filtered_rule_examples(std::string_view category) {
  std::string selected = qiv::text::strip(category);
  // The category is stripped, then matched against the fixed filter list; "" or any unlisted name
  // becomes 全部示例. For example, "滚球让球" selects 例6, 例7, 例8 and 例9, joined by "\n" with no trailing
  // break.
  if (std::find(RULE_EXAMPLE_FILTERS.begin(), RULE_EXAMPLE_FILTERS.end(), selected) == RULE_EXAMPLE_FILTERS.end())
    selected = std::string(RULE_EXAMPLE_FILTER_ALL);
  std::vector<std::string> lines;
  for (const InlineRuleExample& e : RULE_EXAMPLES()) {
    if (selected == RULE_EXAMPLE_FILTER_ALL || selected == e.category) lines.push_back(e.text);
  }
  return qiv::text::join(lines, "\n");
}

}  // namespace qiv_pc_control

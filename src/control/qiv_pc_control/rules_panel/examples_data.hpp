#pragma once
// The built-in rule examples: one fixed table of definitions, from which the one-line
// examples of the panel's examples box (with their categories) and the worked examples
// of the examples window are taken.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_pc_control {

struct RuleExampleDefinition {
  std::optional<std::string_view> inline_category, inline_text;
  std::optional<std::string_view> popup_title, rule_text, explanation;
};

extern const std::array<RuleExampleDefinition, 11> RULE_EXAMPLE_DEFINITIONS;

inline constexpr std::string_view RULE_EXAMPLE_FILTER_ALL = "全部示例";
inline constexpr std::array<std::string_view, 6> RULE_EXAMPLE_FILTERS = {"全部示例", "滚球大小", "滚球让球",
                                                                         "赛前",     "比分规则", "未开赛滚球"};

struct InlineRuleExample {
  std::string category, text;
};
struct CustomerRuleExample {
  std::string title, rule_text, explanation;
};

// The examples box's (category, text) pairs in table order: 例1 to 例9.
const std::vector<InlineRuleExample>& RULE_EXAMPLES();
// The window's examples in table order: 示例1 to 示例4.
const std::vector<CustomerRuleExample>& CUSTOMER_RULE_EXAMPLES();

// The examples of a category, one per line (no line break at the end); a category
// that is empty, blank or unknown counts as "全部示例".
std::string filtered_rule_examples(std::string_view category);

}  // namespace qiv_pc_control

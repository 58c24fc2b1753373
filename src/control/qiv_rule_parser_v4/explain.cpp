#include "qiv_rule_parser_v4/explain.hpp"

namespace qiv_rule_parser_v4 {

// Not written yet.
std::string human_rule(const Json& /*rule*/) { return ""; }
std::string _fmt_num(const Json& /*value*/) { return ""; }
std::string _fmt_cond(const Json& /*cond*/) { return ""; }

}  // namespace qiv_rule_parser_v4

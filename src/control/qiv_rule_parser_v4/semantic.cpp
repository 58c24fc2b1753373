#include "qiv_rule_parser_v4/semantic.hpp"

namespace qiv_rule_parser_v4 {

// No checks yet.
std::vector<std::string> _semantic_errors(const Json& /*rule*/) { return {}; }

}  // namespace qiv_rule_parser_v4

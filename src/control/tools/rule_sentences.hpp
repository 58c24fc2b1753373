#pragma once
// The sentence input of the rule checkers: the words of the command line joined by
// blanks as one rule, or else one rule per line of standard input (a leading UTF-8
// byte-order mark dropped, blank lines skipped).
#include <iostream>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace qiv_tools {

// Runs `check` on each rule; `check` returns whether that rule has errors. The exit
// status: 1 when any rule has errors, else 0.
template <class Check>
int check_rule_sentences(const std::vector<std::string>& words, Check check) {
  bool any_errors = false;
  if (!words.empty()) {
    any_errors = check(qiv::text::join(words, " "));
  } else {
    std::string line;
    bool first = true;
    while (std::getline(std::cin, line)) {
      if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      first = false;
      if (qiv::text::is_blank(line)) continue;
      any_errors = check(line) || any_errors;
    }
  }
  return any_errors ? 1 : 0;
}

}  // namespace qiv_tools

#pragma once
// The rule parser's span tracker: the shared tracker with this parser's filler words.
#include <string>

#include "util/regex.hpp"
#include "util/span_tracker.hpp"

namespace qiv_rule_parser_v4 {

using qiv::compile_pattern;
using qiv::SpanTracker;

// Filler words that carry no rule meaning of their own; longer words stand before
// the words they begin with, so they are removed whole.
const qiv::Regex& FILLER_RE();

// A tracker over `text` with this parser's filler words.
SpanTracker make_tracker(std::string text);

}  // namespace qiv_rule_parser_v4

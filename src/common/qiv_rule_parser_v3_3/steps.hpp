#pragma once
// The extraction steps of the legacy parser. Each reads the normalised sentence
// `text`, fills the rule record in place, marks what it understood in `tracker` (the
// tracker over that same text) under a Chinese label, and may add notes. None adds
// errors or fails on user text: the parse driver checks afterwards what is missing.
// Patterns are searched in the whole text, whatever other steps have marked.
#include <string>
#include <string_view>
#include <vector>

#include "qiv_rule_parser_v3_3/text_prep.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_parser_v3_3 {

using Notes = std::vector<std::string>;

// Which matches: tonight (note only), today, all matches, one league, one team.
void _scope_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule, Notes& notes);
// Live, pre-match or cross-phase, from the phase words or, without them, inferred.
void _phase_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule, Notes& notes);
// Market and bet target from "方向=...", "买..." or "买" + the scope's team.
void _direction_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
// The amount; two amounts (a two-step rule) are marked and leave `stake` alone.
void _stake_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule);

// Trigger conditions, appended in this order by the driver's calls.
void _minute_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
void _score_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
void _handicap_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
void _total_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
void _odds_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);
void _redcard_conditions(const std::string& text, SpanTracker& tracker, qiv::Json& rule);

// Under at kick-off, then over when no goal has fallen by a minute. `errors` is
// never written.
bool _sequence_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule,
                     std::vector<std::string>& errors, Notes& notes);
// Note the side giving at least one goal a minute before kick-off; bet it live when
// it trails.
bool _cross_phase_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule, Notes& notes);
// Once per match or repeatable, and the cool-down interval.
void _repeat_parse(const std::string& text, SpanTracker& tracker, qiv::Json& rule);

// Names that stand for the scope's team: its input and accepted names, each once,
// longest first (equal lengths keep that order).
std::vector<std::string> team_candidate_names(const qiv::Json& rule);

}  // namespace qiv_rule_parser_v3_3

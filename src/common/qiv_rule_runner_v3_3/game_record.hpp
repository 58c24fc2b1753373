#pragma once
// GameRecord: one normalised game of the site's live or pre-match list, with typed
// fields for the readers that look at every game every few seconds, and its JSON form
// (fixed keys in a fixed order) for the records that are stored and printed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {

enum class GamePhase : std::uint8_t { kLive, kPrematch };

// The fields, in the key order of the JSON form. `minutes_to_kickoff` is a pre-match
// key only; the last four are set by the auto cycle from its stored facts and are
// absent until then.
enum class GameField : std::uint8_t {
  gid, gidm, lid, league, home, away, strong, datetime, systime,
  phase, clock, minute, score_h, score_c, home_red_cards, away_red_cards,
  minutes_to_kickoff,
  handicap_line, handicap_magnitude, home_handicap, away_handicap, home_odds, away_odds,
  total_line, total_value, over_odds, under_odds,
  halftime_score_h, halftime_score_c, live_initial_total, match_half,
};
inline constexpr std::size_t kGameFieldCount = static_cast<std::size_t>(GameField::match_half) + 1;

// The JSON key of a field ("home_odds"), and the field of a key (nullopt for a key that
// no record has). Resolving a key once and reading by field is the fastest read.
std::string_view game_field_key(GameField field);
std::optional<GameField> game_field(std::string_view key);

// One value: none (std::monostate), a whole number, a real number, or a text that views
// the record's own string (valid while the record lives and is not changed).
using GameValue = std::variant<std::monostate, long long, double, std::string_view>;

struct GameRecord {
  // Identity; texts are never missing (the empty text stands for a missing tag), and
  // gid, home and away are never empty in a record read from a list.
  std::string gid, gidm, lid, league, home, away, strong, datetime, systime;
  GamePhase phase = GamePhase::kLive;
  std::string clock;  // the live clock, or the kick-off text of a pre-match game
  // Whole numbers; always none in a pre-match record.
  std::optional<long long> minute, score_h, score_c, home_red_cards, away_red_cards;
  std::optional<double> minutes_to_kickoff;  // pre-match only
  std::string handicap_line;
  std::optional<double> handicap_magnitude, home_handicap, away_handicap, home_odds, away_odds;
  std::string total_line;
  std::optional<double> total_value, over_odds, under_odds;
  // Set by the auto cycle (half-time score, live opening total, running half).
  std::optional<long long> halftime_score_h, halftime_score_c;
  std::optional<double> live_initial_total;
  std::optional<long long> match_half;

  bool is_live() const { return phase == GamePhase::kLive; }
  std::string_view phase_text() const { return is_live() ? "live" : "prematch"; }

  // The value of one key without building the JSON form; nullopt when this record's
  // JSON form has no such key (minutes_to_kickoff of a live game, an unset auto-cycle
  // key, an unknown key).
  std::optional<GameValue> field(GameField f) const;
  std::optional<GameValue> field(std::string_view key) const;
  // A number key as a double (whole numbers converted); nullopt when the key is absent,
  // none or a text.
  std::optional<double> number(GameField f) const;
  std::optional<double> number(std::string_view key) const;
  // A text key; nullopt when the key is absent or not a text.
  std::optional<std::string_view> text(std::string_view key) const;
  // The JSON value of one key; JSON null when absent.
  qiv::Json value(std::string_view key) const;

  // The JSON form: every key this record has, in field order.
  qiv::Json to_json() const;
  // Back from the JSON form: keys outside the field list are refused, as is a value of
  // the wrong kind; missing keys stay empty or none. Throws std::invalid_argument.
  static GameRecord from_json(const qiv::Json& json);

  bool operator==(const GameRecord&) const = default;
};

// A list of records in its JSON form (an array, in list order).
qiv::Json to_json(const std::vector<GameRecord>& games);

}  // namespace qiv_rule_runner_v3_3

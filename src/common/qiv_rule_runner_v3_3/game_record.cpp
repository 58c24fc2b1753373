/*
 * Gives each GameField a Slot with its JSON key, its kind and a pointer to the GameRecord member
 * that holds it, then reads and writes records through that table. field() alone decides, by the
 * slot's kind, how a value is read and whether the key exists. number, text, value and to_json all
 * go through field(), so the rules for absent keys hold in one place. from_json finds each
 * incoming key through a length index and stores the value by kind, refusing unknown keys and
 * values of the wrong kind.
 */
#include "qiv_rule_runner_v3_3/game_record.hpp"

#include <array>
#include <stdexcept>

namespace qiv_rule_runner_v3_3 {
namespace {

// kPhase has no member pointer: its value is read from phase_text() and written as the GamePhase
// enum.
enum class Kind : std::uint8_t { kText, kWhole, kReal, kPhase };

// Where a field lives in the record. `keyed_when_set`: the key exists only while the
// value is set (the auto cycle's keys).
struct Slot {
  std::string_view key;
  Kind kind;
  // Only the pointer that matches `kind` is set; the other two stay null, so code must switch on
  // `kind` before dereferencing one.
  std::string GameRecord::*text = nullptr;
  std::optional<long long> GameRecord::*whole = nullptr;
  std::optional<double> GameRecord::*real = nullptr;
  bool keyed_when_set = false;
};

// Text slots never use keyed_when_set, so a text key is present in every record.
constexpr Slot text_slot(std::string_view key, std::string GameRecord::*m) { return {key, Kind::kText, m}; }
// `when_set` true marks the auto-cycle keys, which vanish from the JSON form while unset instead
// of showing null.
constexpr Slot whole_slot(std::string_view key, std::optional<long long> GameRecord::*m, bool when_set = false) {
  return {key, Kind::kWhole, nullptr, m, nullptr, when_set};
}
constexpr Slot real_slot(std::string_view key, std::optional<double> GameRecord::*m, bool when_set = false) {
  return {key, Kind::kReal, nullptr, nullptr, m, when_set};
}

// In GameField order.
constexpr std::array<Slot, kGameFieldCount> kSlots = {
    text_slot("gid", &GameRecord::gid),
    text_slot("gidm", &GameRecord::gidm),
    text_slot("lid", &GameRecord::lid),
    text_slot("league", &GameRecord::league),
    text_slot("home", &GameRecord::home),
    text_slot("away", &GameRecord::away),
    text_slot("strong", &GameRecord::strong),
    text_slot("datetime", &GameRecord::datetime),
    text_slot("systime", &GameRecord::systime),
    Slot{"phase", Kind::kPhase},
    text_slot("clock", &GameRecord::clock),
    whole_slot("minute", &GameRecord::minute),
    whole_slot("score_h", &GameRecord::score_h),
    whole_slot("score_c", &GameRecord::score_c),
    whole_slot("home_red_cards", &GameRecord::home_red_cards),
    whole_slot("away_red_cards", &GameRecord::away_red_cards),
    real_slot("minutes_to_kickoff", &GameRecord::minutes_to_kickoff),
    text_slot("handicap_line", &GameRecord::handicap_line),
    real_slot("handicap_magnitude", &GameRecord::handicap_magnitude),
    real_slot("home_handicap", &GameRecord::home_handicap),
    real_slot("away_handicap", &GameRecord::away_handicap),
    real_slot("home_odds", &GameRecord::home_odds),
    real_slot("away_odds", &GameRecord::away_odds),
    text_slot("total_line", &GameRecord::total_line),
    real_slot("total_value", &GameRecord::total_value),
    real_slot("over_odds", &GameRecord::over_odds),
    real_slot("under_odds", &GameRecord::under_odds),
    whole_slot("halftime_score_h", &GameRecord::halftime_score_h, true),
    whole_slot("halftime_score_c", &GameRecord::halftime_score_c, true),
    real_slot("live_initial_total", &GameRecord::live_initial_total, true),
    whole_slot("match_half", &GameRecord::match_half, true),
};

// Indexes kSlots by the enum's value, so kSlots must list the slots in exactly GameField order or
// keys map to the wrong members.
const Slot& slot(GameField f) { return kSlots[static_cast<std::size_t>(f)]; }

// Fields by key length, so that a look-up compares a key with at most a few keys.
struct KeyIndex {
  // Every key must be at most this long, since the constructor indexes by_length by key size; the
  // longest keys ("minutes_to_kickoff" and others) have 18 bytes.
  static constexpr std::size_t kMaxLength = 24;
  std::array<std::vector<GameField>, kMaxLength + 1> by_length;
  KeyIndex() {
    // Example: "gid" goes into by_length[3] alongside "lid", so a three-byte look-up compares at
    // most the few keys of that length.
    for (std::size_t i = 0; i < kSlots.size(); ++i) by_length[kSlots[i].key.size()].push_back(GameField(i));
  }
};

template <typename T>
std::optional<GameValue> optional_value(const std::optional<T>& v, bool keyed_when_set) {
  // An unset value is JSON null (monostate) for an ordinary key, but no key at all when
  // keyed_when_set: unset score_h gives null, unset halftime_score_h is left out.
  if (!v) return keyed_when_set ? std::nullopt : std::optional<GameValue>(std::monostate{});
  return GameValue(*v);
}

qiv::Json json_of(const GameValue& v) {
  // Copies the viewed text into an owned string, as the view points into the record.
  if (const auto* t = std::get_if<std::string_view>(&v)) return qiv::Json(std::string(*t));
  if (const auto* w = std::get_if<long long>(&v)) return qiv::Json(*w);
  if (const auto* r = std::get_if<double>(&v)) return qiv::Json(*r);
  return qiv::Json(nullptr);
}

[[noreturn]] void refuse(std::string_view key, const char* why) {
  throw std::invalid_argument("game record key \"" + std::string(key) + "\": " + why);
}

}  // namespace

std::string_view game_field_key(GameField field) { return slot(field).key; }

std::optional<GameField> game_field(std::string_view key) {
  static const KeyIndex index;
  // Longer keys match no field, and the check keeps the index below by_length's size.
  if (key.size() > KeyIndex::kMaxLength) return std::nullopt;
  for (GameField f : index.by_length[key.size()]) {
    if (slot(f).key == key) return f;
  }
  return std::nullopt;
}

std::optional<GameValue> GameRecord::field(GameField f) const {
  const Slot& s = slot(f);
  switch (s.kind) {
    case Kind::kText:
      // A text is always present; the empty string stands for a missing tag.
      return GameValue(std::string_view(this->*s.text));
    case Kind::kPhase:
      return GameValue(phase_text());
    case Kind::kWhole:
      return optional_value(this->*s.whole, s.keyed_when_set);
    case Kind::kReal:
      // A live game has no minutes_to_kickoff key, whatever value is stored.
      if (f == GameField::minutes_to_kickoff && is_live()) return std::nullopt;
      return optional_value(this->*s.real, s.keyed_when_set);
  }
  return std::nullopt;
}

std::optional<GameValue> GameRecord::field(std::string_view key) const {
  const auto f = game_field(key);
  return f ? field(*f) : std::nullopt;
}

std::optional<double> GameRecord::number(GameField f) const {
  const auto v = field(f);
  if (!v) return std::nullopt;
  // Whole numbers are widened to double; a text or a none value gives nullopt.
  if (const auto* w = std::get_if<long long>(&*v)) return static_cast<double>(*w);
  if (const auto* r = std::get_if<double>(&*v)) return *r;
  return std::nullopt;
}

std::optional<double> GameRecord::number(std::string_view key) const {
  const auto f = game_field(key);
  return f ? number(*f) : std::nullopt;
}

std::optional<std::string_view> GameRecord::text(std::string_view key) const {
  const auto v = field(key);
  if (!v) return std::nullopt;
  if (const auto* t = std::get_if<std::string_view>(&*v)) return *t;
  return std::nullopt;
}

qiv::Json GameRecord::value(std::string_view key) const {
  const auto v = field(key);
  return v ? json_of(*v) : qiv::Json(nullptr);
}

qiv::Json GameRecord::to_json() const {
  qiv::Json out = qiv::Json::object();
  // Keys are unique by construction: append without the map's per-key search.
  auto& items = static_cast<qiv::Json::object_t::Container&>(out.get_ref<qiv::Json::object_t&>());
  items.reserve(kGameFieldCount);
  for (std::size_t i = 0; i < kGameFieldCount; ++i) {
    // Keys are appended in field order and skipped where field() reports them absent, so the JSON
    // form matches what field() reads key by key.
    if (const auto v = field(GameField(i))) items.emplace_back(std::string(kSlots[i].key), json_of(*v));
  }
  return out;
}

GameRecord GameRecord::from_json(const qiv::Json& json) {
  if (!json.is_object()) throw std::invalid_argument("a game record is a JSON object");
  // Keys missing from the JSON keep these defaults, including phase kLive.
  GameRecord rec;
  for (const auto& [key, v] : json.items()) {
    const auto f = game_field(key);
    if (!f) refuse(key, "not a game record key");
    const Slot& s = slot(*f);
    switch (s.kind) {
      case Kind::kText:
        if (!v.is_string()) refuse(key, "not a text");
        rec.*s.text = v.get<std::string>();
        break;
      case Kind::kPhase:
        // Only the two exact strings pass; any other value, a non-string included, is refused.
        if (v == "live") {
          rec.phase = GamePhase::kLive;
        } else if (v == "prematch") {
          rec.phase = GamePhase::kPrematch;
        } else {
          refuse(key, "neither \"live\" nor \"prematch\"");
        }
        break;
      case Kind::kWhole:
        if (v.is_null()) {
          rec.*s.whole = std::nullopt;
        } else if (v.is_number_integer()) {
          rec.*s.whole = v.get<long long>();
        } else {
          refuse(key, "not a whole number");
        }
        break;
      case Kind::kReal:
        if (v.is_null()) {
          rec.*s.real = std::nullopt;
        } else if (v.is_number()) {
          rec.*s.real = v.get<double>();
        } else {
          refuse(key, "not a number");
        }
        break;
    }
  }
  return rec;
}

qiv::Json to_json(const std::vector<GameRecord>& games) {
  qiv::Json out = qiv::Json::array();
  // Reserves once, then appends each record's JSON form in list order.
  out.get_ref<qiv::Json::array_t&>().reserve(games.size());
  for (const GameRecord& g : games) out.push_back(g.to_json());
  return out;
}

}  // namespace qiv_rule_runner_v3_3

/*
 * Builds and edits the legacy rule record as JSON. _empty_rule makes the fixed skeleton that the
 * parse steps fill in. add_condition appends numeric trigger conditions, converting each bound
 * through to_real first. make_doc wraps a rules array in the versioned document. clean_id,
 * op_token, parse_line_value and text_at are standalone text helpers that share no state with the
 * rest.
 */
#include "qiv_rule_parser_v3_3/rule_record.hpp"

#include <unicode/uchar.h>

#include "qiv_rule_parser_v3_3/constants.hpp"
#include "util/decimal_text.hpp"
#include "util/text.hpp"

namespace qiv_rule_parser_v3_3 {
namespace {

using qiv::Json;
namespace text = qiv::text;

// Numbers pass through unchanged. Texts are stripped and parsed with Unicode digits allowed.
// Anything else throws ConditionValueError naming `what`, and that includes null, which
// add_condition's defaults use to mean absent.
double to_real(const Json& v, std::string_view what) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    auto parsed = qiv::decimal::parse_real(text::strip(v.get_ref<const std::string&>()),
                                           qiv::decimal::Digits::kUnicode);
    if (parsed) return *parsed;
    throw ConditionValueError(std::string(what) + " is not a number: " + v.get<std::string>());
  }
  throw ConditionValueError(std::string(what) + " is missing or not a number");
}

// A Unicode letter or number character, or "_".
bool is_word_char(char32_t cp) {
  if (cp == U'_') return true;
  // U_GET_GC_MASK gives the bit of the code point's general category, so testing against the
  // letter and number group masks accepts every L* and N* category.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_id_char(char32_t cp) {
  // Adds "-" and the block U+4E00..U+9FFF to the word characters, so a hyphen inside a name
  // survives into the id.
  return is_word_char(cp) || (cp >= 0x4E00 && cp <= 0x9FFF) || cp == U'-';
}

}  // namespace

// Each call builds fresh nested objects, so a caller can edit one record without touching another.
// Real execution starts switched off with a reason text, and later steps must decide otherwise.
Json _empty_rule(std::string_view source_text) {
  Json scope = Json::object();
  scope["all"] = false;
  scope["session_day"] = false;
  scope["timezone"] = DEFAULT_TODAY_TZ;
  scope["cutoff_hour"] = DEFAULT_TODAY_CUTOFF_HOUR;
  scope["league"] = Json{{"input", ""}, {"lid", ""}, {"qiv_names", Json::array()}};
  scope["team"] = Json{{"input", ""}, {"role", "either"}, {"qiv_names", Json::array()}};

  Json rule = Json::object();
  rule["schema_version"] = VERSION;
  rule["id"] = "";
  rule["name"] = "";
  rule["enabled"] = true;
  rule["source_text"] = source_text;
  rule["scope"] = std::move(scope);
  rule["phase"] = "";
  rule["market"] = "";
  rule["bet_target"] = "";
  rule["stake"] = nullptr;
  rule["conditions_logic"] = "AND";
  rule["conditions"] = Json::array();
  rule["steps"] = Json::array();
  rule["snapshot"] = nullptr;
  rule["once_per_match"] = true;
  rule["cooldown_seconds"] = nullptr;
  rule["execution"] = Json{{"real_allowed", false}, {"reason", "尚未完成执行能力判定"}};
  return rule;
}

void add_condition(Json& rule, std::string_view field, std::string_view op, const Json& value,
                   const Json& minv, const Json& maxv) {
  Json cond = Json::object();
  cond["field"] = field;
  cond["op"] = op;
  // Only "between" reads min and max; every other operator, unknown ones included, reads value,
  // and the unused arguments are ignored. Conversion happens before push_back, so a throw leaves
  // rule["conditions"] unchanged.
  if (op == "between") {
    cond["min"] = to_real(minv, "min");
    cond["max"] = to_real(maxv, "max");
  } else {
    cond["value"] = to_real(value, "value");
  }
  rule["conditions"].push_back(std::move(cond));
}

std::string clean_id(std::string_view s) {
  const std::u32string in = text::to_u32(text::strip(s));
  std::u32string out;
  // White-space runs first, then runs of anything that is not an id character; each
  // run becomes one "_". The "_" of the first step is itself an id character.
  std::u32string spaced;
  // Trace: "  A b!!c  " is stripped to "A b!!c", becomes "A_b!!c" after the white-space pass, then
  // "A_b_c" after the separator pass.
  for (size_t i = 0; i < in.size();) {
    if (text::is_space(in[i])) {
      while (i < in.size() && text::is_space(in[i])) ++i;
      spaced += U'_';
    } else {
      spaced += in[i++];
    }
  }
  for (size_t i = 0; i < spaced.size();) {
    if (!is_id_char(spaced[i])) {
      while (i < spaced.size() && !is_id_char(spaced[i])) ++i;
      out += U'_';
    } else {
      out += spaced[i++];
    }
  }
  // Leading and trailing "_" are trimmed before the 48-code-point cut, so a cut can still end on
  // "_". An input such as "__" trims to nothing and gives "rule".
  size_t b = 0, e = out.size();
  while (b < e && out[b] == U'_') ++b;
  while (e > b && out[e - 1] == U'_') --e;
  std::u32string id = out.substr(b, std::min<size_t>(e - b, 48));
  return id.empty() ? std::string("rule") : text::to_utf8(id);
}

std::string op_token(std::string_view s, std::string_view default_op) {
  // An empty word gives the default. The first OP_MAP entry whose word equals `s` decides the
  // operator.
  if (s.empty()) return std::string(default_op);
  for (const OpWord& w : OP_MAP) {
    if (w.word == s) return std::string(w.op);
  }
  return std::string(s);
}

std::optional<double> parse_line_value(std::string_view s) {
  // The full-width slash is folded before splitting. Trace: "-0.5/1" has sign -1 and parts 0.5 and
  // 1, whose mean is 0.75, so the result is -0.75. Empty pieces are skipped, so "2/" gives 2. A
  // lone sign leaves no pieces and gives nullopt, as does any piece that fails to parse.
  std::string t = text::replace_all(text::strip(s), "／", "/");
  if (t.empty()) return std::nullopt;
  double sign = 1.0;
  std::string_view rest = t;
  if (rest.front() == '+') {
    rest.remove_prefix(1);
  } else if (rest.front() == '-') {
    sign = -1.0;
    rest.remove_prefix(1);
  }
  double sum = 0;
  int count = 0;
  for (const std::string& raw : text::split(rest, "/")) {
    const std::string piece = text::strip(raw);
    if (piece.empty()) continue;
    auto v = qiv::decimal::parse_real(piece, qiv::decimal::Digits::kUnicode);
    if (!v) return std::nullopt;
    sum += *v;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sign * (sum / count);
}

std::string text_at(const Json& map, std::string_view key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json make_doc(const Json& rules) {
  Json doc = Json::object();
  doc["version"] = VERSION;
  // Anything that is not an array is replaced by an empty array.
  doc["rules"] = rules.is_array() ? rules : Json::array();
  return doc;
}

}  // namespace qiv_rule_parser_v3_3

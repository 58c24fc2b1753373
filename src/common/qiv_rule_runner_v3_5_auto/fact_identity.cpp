/*
 * Builds the match-id keys and trimmed identity texts that tie stored facts to games, and compares
 * JSON records structurally. same_record_except and same_value call each other: maps compare
 * member by member in any order, arrays element by element in order, and anything else by JSON
 * equality.
 */
#include "qiv_rule_runner_v3_5_auto/fact_identity.hpp"

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace b = qiv_rule_runner_v3_3;
using qiv::Json;

namespace {

std::string prefixed(std::string_view prefix, std::string_view id) {
  std::string s = qiv::text::strip(id);
  // A whitespace-only id gives the empty key, which callers drop; " 5 " becomes "GID:5".
  return s.empty() ? s : std::string(prefix) + s;
}

// An empty side acts as a wildcard; otherwise both texts go through norm, so differences that norm
// removes are not counted.
bool agree(const std::string& a, const std::string& b) { return a.empty() || b.empty() || b::norm(a) == b::norm(b); }

// Deep equality in which maps compare by their members, not their order.
bool same_value(const Json& a, const Json& b) {
  // An empty ignored name leaves nothing out.
  if (a.is_object() && b.is_object()) return same_record_except(a, b, {});
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

std::string gidm_fact_key(std::string_view gidm) { return prefixed("GIDM:", gidm); }
std::string gid_fact_key(std::string_view gid) { return prefixed("GID:", gid); }

FactIdentity fact_identity(std::string_view home, std::string_view away, std::string_view league,
                           std::string_view datetime) {
  return {qiv::text::strip(home), qiv::text::strip(away), qiv::text::strip(league), qiv::text::strip(datetime)};
}

FactIdentity fact_identity(const b::GameRecord& game) {
  return fact_identity(game.home, game.away, game.league, game.datetime);
}

FactIdentity fact_identity(const Json& record) {
  using qiv::json::member_text;
  return fact_identity(member_text(record, "home"), member_text(record, "away"), member_text(record, "league"),
                       member_text(record, "datetime"));
}

bool fact_identity_agrees(const FactIdentity& record, const FactIdentity& game) {
  return agree(record.home, game.home) && agree(record.away, game.away) && agree(record.league, game.league) &&
         agree(record.datetime, game.datetime);
}

bool same_record_except(const Json& a, const Json& b, std::string_view ignored) {
  if (!a.is_object() || !b.is_object()) return false;
  std::size_t counted = 0;
  for (auto it = a.begin(); it != a.end(); ++it) {
    // Skipped members are not counted for a; b's count drops by one only when b has the member, so
    // {x:1,t:2} against {x:1}, ignoring t, gives 1 == 1 and is true.
    if (!ignored.empty() && it.key() == ignored) continue;
    ++counted;
    auto other = b.find(it.key());
    if (other == b.end() || !same_value(it.value(), *other)) return false;
  }
  // Every counted member of a was found in b, so equal counts mean b has no extra member.
  std::size_t b_counted = b.size();
  if (!ignored.empty() && b.contains(ignored)) --b_counted;
  return counted == b_counted;
}

}  // namespace qiv_rule_runner_v3_5_auto

#pragma once
// What ties a stored market fact (half-time score, live opening total) or a pre-match
// sighting to a game: its keys from the site's match ids and the four identity texts.
#include <string>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// "GIDM:" + the trimmed gidm, "GID:" + the trimmed gid; the empty text when that id is
// empty after trimming.
std::string gidm_fact_key(std::string_view gidm);
std::string gid_fact_key(std::string_view gid);

// home, away, league and datetime, each trimmed (a missing or null value is empty).
struct FactIdentity {
  std::string home, away, league, datetime;
};
FactIdentity fact_identity(std::string_view home, std::string_view away, std::string_view league,
                           std::string_view datetime);
FactIdentity fact_identity(const qiv_rule_runner_v3_3::GameRecord& game);
// Of a stored record: the members in their text form; a record that is not a map has
// none of them.
FactIdentity fact_identity(const qiv::Json& record);

// The record belongs to the game unless one of the four texts is non-empty on both
// sides and their name keys (norm) differ. An empty text on either side is not compared.
bool fact_identity_agrees(const FactIdentity& record, const FactIdentity& game);

// Whether two records hold the same members with equal values, in any order, leaving
// out the member `ignored` on both sides. False unless both are maps.
bool same_record_except(const qiv::Json& a, const qiv::Json& b, std::string_view ignored);

}  // namespace qiv_rule_runner_v3_5_auto

// The typed game record: its JSON form, reads by field and by key, and one-pass rows.
#include "qiv_rule_runner_v3_3/game_record.hpp"

#include <gtest/gtest.h>

#include "game_list_fixture.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::test::game_list;
using qiv::test::game_row;
using qiv::test::live_tags;

// Expects exactly one record; an empty vector yields a default record so the test goes on and
// reports field mismatches instead of indexing past the end.
GameRecord one(const std::vector<GameRecord>& games) {
  EXPECT_EQ(games.size(), 1u);
  return games.empty() ? GameRecord() : games[0];
}

// Runs a one-row list in the fixture layout through read_live_games, with extra replacing or
// adding tags of the typical live row.
GameRecord live_record(const qiv::test::Tags& extra = {}) {
  return one(read_live_games(game_list({game_row(live_tags(extra))})));
}

GameRecord prematch_record() {
  // IS_RB "N" turns the typical row into a pre-match one; 09:00p against the row's 20:10 site time
  // gives 50 minutes to kick-off.
  return one(read_prematch_games(game_list({game_row(live_tags(
      {{"IS_RB", "N"}, {"RATIO_R", "1/1.5"}, {"IOR_RH", "0.85"}, {"DATETIME", "03-15 09:00p"}}))})));
}

TEST(GameRecord, TypedFieldsOfALiveRow) {
  // Emptying RATIO_ROUO forces the total to come from RATIO_ROUU, and an empty SCORE_C must read
  // as no score rather than zero.
  const GameRecord g = live_record({{"RATIO_ROUO", ""}, {"SCORE_C", ""}});
  EXPECT_EQ(g.gid, "8001");
  EXPECT_EQ(g.league, "英格兰超级联赛");
  EXPECT_TRUE(g.is_live());
  // The minute comes from the clock text 2H^67.
  EXPECT_EQ(g.minute, 67);
  EXPECT_EQ(g.score_h, 1);
  EXPECT_EQ(g.score_c, std::nullopt);
  EXPECT_EQ(g.away_red_cards, 1);
  EXPECT_EQ(g.home_handicap, -0.25);
  EXPECT_EQ(g.total_line, "2.5/3");  // the under's copy
  EXPECT_EQ(g.over_odds, 0.88);
  EXPECT_EQ(g.minutes_to_kickoff, std::nullopt);
}

// Every key of the JSON form reads the same by key, and nothing else reads at all.
TEST(GameRecord, FieldByKeyAgreesWithTheJsonForm) {
  GameRecord with_facts = live_record();
  with_facts.halftime_score_h = 1;
  with_facts.halftime_score_c = 0;
  with_facts.live_initial_total = 2.5;
  with_facts.match_half = 2;
  // The third record sets four optional fields, so keys that appear only when set are covered too.
  for (const GameRecord& g : {live_record(), prematch_record(), with_facts}) {
    const Json json = g.to_json();
    for (const auto& [key, value] : json.items()) {
      // For each key of the JSON form, value, field, number and text must all agree, and
      // game_field must round-trip through game_field_key.
      EXPECT_EQ(g.value(key), value) << key;
      const auto field = game_field(key);
      ASSERT_TRUE(field) << key;
      EXPECT_EQ(game_field_key(*field), key);
      ASSERT_TRUE(g.field(*field)) << key;
      EXPECT_EQ(g.number(key).has_value(), value.is_number()) << key;
      EXPECT_EQ(g.text(key).has_value(), value.is_string()) << key;
    }
    // Walks every GameField: field(key) has a value exactly when the JSON form holds that key, so
    // unset optional fields are absent from both.
    for (std::size_t i = 0; i < kGameFieldCount; ++i) {
      const std::string key(game_field_key(GameField(i)));
      EXPECT_EQ(g.field(key).has_value(), json.contains(key)) << key;
    }
  }
  // Site tag names, stray spaces, near-miss names and unknown keys resolve to no field, and value
  // gives JSON null for them.
  for (const char* key : {"", "GID", "gid ", "minutes", "halftime_score", "no_such_key_at_all_in_a_record"}) {
    EXPECT_FALSE(game_field(key)) << key;
    EXPECT_FALSE(live_record().field(key)) << key;
    EXPECT_TRUE(live_record().value(key).is_null()) << key;
  }
}

TEST(GameRecord, JsonFormKeyOrder) {
  GameRecord g = live_record();
  g.live_initial_total = 3.0;
  g.halftime_score_c = 1;
  const Json json = g.to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The 26 base keys of a live record plus the two optional fields set above.
  ASSERT_EQ(keys.size(), 28u);
  EXPECT_EQ(keys[15], "away_red_cards");
  EXPECT_EQ(keys[16], "handicap_line");
  EXPECT_EQ(keys[25], "under_odds");
  // Optional keys follow under_odds in field order, not in the order they were set.
  EXPECT_EQ(keys[26], "halftime_score_c");  // set keys follow, in field order
  EXPECT_EQ(keys[27], "live_initial_total");

  const Json pre = prematch_record().to_json();
  // The pre-match form has no optional fields set but carries minutes_to_kickoff, placed between
  // away_red_cards and handicap_line.
  EXPECT_EQ(pre.size(), 27u);
  EXPECT_EQ(std::next(pre.begin(), 16).key(), "minutes_to_kickoff");
  EXPECT_EQ(pre["minutes_to_kickoff"], 50.0);  // 20:10 to 21:00 on the site clock
}

TEST(GameRecord, NumbersAndTextsByKey) {
  const GameRecord g = live_record({{"SCORE_H", "x"}});
  // SCORE_H "x" is not a whole number, so score_h has no value; number returns whole numbers as
  // doubles.
  EXPECT_EQ(g.number("minute"), 67.0);          // whole number as a double
  EXPECT_EQ(g.number(GameField::over_odds), 0.88);
  EXPECT_EQ(g.number("score_h"), std::nullopt);  // none
  EXPECT_EQ(g.number("league"), std::nullopt);   // a text
  EXPECT_EQ(g.text("phase"), "live");
  EXPECT_EQ(g.text("minute"), std::nullopt);
  // field exposes the stored alternative: long long for a whole number and monostate for a missing
  // one.
  EXPECT_EQ(std::get<long long>(*g.field("away_red_cards")), 1);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*g.field("score_h")));
}

TEST(GameRecord, BackFromTheJsonForm) {
  for (const GameRecord& g : {live_record(), prematch_record()}) {
    // to_json followed by from_json must give back an equal record for both phases.
    EXPECT_EQ(GameRecord::from_json(g.to_json()), g);
  }
  const struct {
    const char* what;
    const char* json;
  } bad[] = {
      {"not an object", R"([])"},
      {"unknown key", R"({"gid": "1", "GID": "1"})"},
      {"number for a text", R"({"home": 5})"},
      {"text for a number", R"({"home_odds": "0.9"})"},
      {"real for a whole number", R"({"minute": 45.5})"},
      {"unknown phase", R"({"phase": "finished"})"},
  };
  for (const auto& c : bad) {
    // Each input must raise invalid_argument: a non-object, an unknown key even beside valid ones,
    // a type mismatch, a fraction where a whole number is needed, or an unknown phase.
    EXPECT_THROW(GameRecord::from_json(Json::parse(c.json)), std::invalid_argument) << c.what;
  }
}

TEST(GameRow, OnePassReadsWhatTxtReads) {
  // The row mixes padded text, duplicate and unknown tags, comments and character data, nested
  // elements and a lower-case tag name, each of which the one-pass read must treat as txt does.
  const auto reply = GameListReply::parse(
      "<r><ec><game>"
      "<TEAM_C>\u3000客队\u3000</TEAM_C><GID> 7 </GID><X>skip</X><GID>8</GID>"
      "<LEAGUE>a<!-- c --> b<![CDATA[ c ]]></LEAGUE><TEAM_H><B>x</B></TEAM_H>"
      "<STRONG>H<I/>tail</STRONG><IOR_OUH>\xC2\xA0" "0.9</IOR_OUH><LID>联赛\xE2\x80\x83</LID>"
      "<gidm>lower</gidm></game></ec></r>");
  ASSERT_EQ(reply.rows().size(), 1u);
  const pugi::xml_node g = reply.rows()[0];
  GameRow row;
  row.read(g);
  for (std::size_t i = 0; i < kRowTagCount; ++i) {
    // Every row tag, present or not, must read the same through GameRow as through txt.
    EXPECT_EQ(row.text(RowTag(i)), txt(g, row_tag_name(RowTag(i)))) << row_tag_name(RowTag(i));
  }
  EXPECT_EQ(row.text(RowTag::TEAM_C), "客队");
  // The first GID wins over the later one, and its padding is trimmed.
  EXPECT_EQ(row.text(RowTag::GID), "7");
  EXPECT_EQ(row.text(RowTag::IOR_OUH), "0.9");
  // The trailing non-ASCII character after the name is trimmed as well.
  EXPECT_EQ(row.text(RowTag::LID), "联赛");
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

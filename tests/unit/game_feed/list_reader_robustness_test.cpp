// Random bytes, truncated and mutated replies never crash the list readers: each call
// either gives records that keep the record's promises or raises XmlParseError.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "game_list_fixture.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"
#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;

// Reads `body` with both readers; returns how many of them accepted it.
int read_both(const std::string& body) {
  int accepted = 0;
  for (auto reader : {&parse_live_games, &parse_prematch_games}) {
    try {
      const Json games = reader(body);
      ++accepted;
      for (const Json& g : games) {
        EXPECT_FALSE(g["gid"].get<std::string>().empty());
        EXPECT_FALSE(g["home"].get<std::string>().empty());
        EXPECT_FALSE(g["away"].get<std::string>().empty());
      }
      // Records must be writable as JSON (valid UTF-8 only).
      EXPECT_NO_THROW(qiv::json::dump(games));
    } catch (const XmlParseError&) {
    }
  }
  return accepted;
}

std::string sample_list() {
  std::vector<std::string> rows;
  for (int i = 0; i < 6; ++i) {
    rows.push_back(qiv::test::game_row(qiv::test::live_tags(
        {{"GID", std::to_string(100 + i)}, {"IS_RB", i % 2 ? "Y" : "N"}, {"TEAM_C", "客队&amp;<![CDATA[队]]>"}})));
  }
  return qiv::test::game_list(rows);
}

// Each loop stops after its share of the time budget so the test stays short.
bool within(std::chrono::steady_clock::time_point deadline) { return std::chrono::steady_clock::now() < deadline; }

TEST(ListReaderRobustness, EveryTruncationOfAListIsHandled) {
  const std::string body = sample_list();
  ASSERT_EQ(read_both(body), 2);
  int accepted = 0;
  for (size_t n = 0; n < body.size(); ++n) accepted += read_both(body.substr(0, n));
  // A cut list is never mistaken for a complete one.
  EXPECT_EQ(accepted, 0);
}

TEST(ListReaderRobustness, RandomBytes) {
  std::mt19937 rng(20240315);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  std::uniform_int_distribution<int> len(0, 400), byte(0, 255);
  const std::string alphabet = "<>/?!&#;[]=\"' \nabcgeGIDC0123456789";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; within(deadline); ++i) {
    std::string s(len(rng), '\0');
    // Half fully random, half from XML's own punctuation so more inputs get deep.
    for (char& c : s) c = i % 2 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)];
    read_both(s);
  }
}

TEST(ListReaderRobustness, MutatedLists) {
  const std::string body = sample_list();
  std::mt19937 rng(7);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  std::uniform_int_distribution<size_t> pos(0, body.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), edits(1, 8), kind(0, 2);
  while (within(deadline)) {
    std::string s = body;
    for (int e = edits(rng); e > 0 && !s.empty(); --e) {
      const size_t p = pos(rng) % s.size();
      switch (kind(rng)) {
        case 0: s[p] = static_cast<char>(byte(rng)); break;
        case 1: s.erase(p, 1 + p % 7); break;
        default: s.insert(p, s.substr(pos(rng) % s.size(), 12)); break;
      }
    }
    read_both(s);
  }
}

TEST(ListReaderRobustness, DeepNestingDoesNotExhaustTheStack) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += "<ec>";
  body += "<game><GID>1</GID><TEAM_H>A</TEAM_H><TEAM_C>B</TEAM_C><IS_RB>Y</IS_RB>"
          "<ISMASTER>Y</ISMASTER><GOPEN>Y</GOPEN></game>&#65;";
  for (int i = 0; i < 200000; ++i) body += "</ec>";
  const Json games = parse_live_games(body);
  EXPECT_EQ(games.size(), 1u);
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

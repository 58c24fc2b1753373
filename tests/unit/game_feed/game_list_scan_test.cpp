// The one-pass reader of game lists against the checked document reader: whenever the
// scan takes a reply, it must give exactly the rows the document reader gives (and the
// document reader must take the reply too); the site's own lists must take the scan.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include "game_list_fixture.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/game_list_scan.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using Row = std::array<std::string, kRowTagCount>;
using Rows = std::vector<Row>;

// Fills one text per row tag by walking tag indices 0 to kRowTagCount-1, so two rows compare equal
// only when every tag's text matches.
Row texts_of(const GameRow& row) {
  Row texts;
  for (std::size_t i = 0; i < kRowTagCount; ++i) texts[i] = row.text(static_cast<RowTag>(i));
  return texts;
}

// Reads rows through the full document parse; a parse error becomes nullopt so callers can tell a
// refused reply from one with no rows.
std::optional<Rows> checked_rows(std::string_view body) {
  try {
    const GameListReply reply = GameListReply::parse(body);
    Rows rows;
    // One GameRow is reused for every row, so read must replace every tag's text for later rows to
    // come out right.
    GameRow row;
    for (const pugi::xml_node& g : reply.rows()) {
      row.read(g);
      rows.push_back(texts_of(row));
    }
    return rows;
  } catch (const XmlParseError&) {
    return std::nullopt;
  }
}

std::optional<Rows> scanned_rows(std::string_view body) {
  Rows rows;
  // A false return from scan_game_rows means the scan declined the body; any rows collected before
  // that are dropped with it.
  if (!scan_game_rows(body, [&rows](const GameRow& row) { rows.push_back(texts_of(row)); })) return std::nullopt;
  return rows;
}

// Whether the scan took `body`; when it did, its rows are the document reader's.
bool scan_agrees(const std::string& body) {
  const std::optional<Rows> scanned = scanned_rows(body);
  // A declined body is not an error, since it falls back, so nothing is checked against the
  // document reader.
  if (!scanned) return false;
  const std::optional<Rows> checked = checked_rows(body);
  // The scan may only take what the document reader also takes; the reverse is not required.
  EXPECT_TRUE(checked) << "the scan took a reply the document reader refuses:\n" << body;
  if (checked) EXPECT_EQ(*scanned, *checked) << body;
  return true;
}

std::string plain_list(int rows) {
  std::vector<std::string> games;
  for (int i = 0; i < rows; ++i) {
    // The padded away team makes the comparison cover trimming too; GIDs run 500, 501 and so on.
    games.push_back(qiv::test::game_row(qiv::test::live_tags({{"GID", std::to_string(500 + i)}, {"TEAM_C", " 客队 "}})));
  }
  return qiv::test::game_list(games);
}

TEST(GameListScan, OddRepliesAreReadAsTheDocumentReaderReadsThemOrLeftToIt) {
  const std::string row = qiv::test::game_row(qiv::test::live_tags());
  auto wrap = [](const std::string& inside) { return "<serverresponse>" + inside + "</serverresponse>"; };
  struct Case {
    std::string body;
    bool scanned;
  };
  // Taken cases include extra white space and attributes in tags, duplicate, unknown or empty
  // tags, games outside ec that yield nothing, an ec root and a root without rows. Declined ones
  // include entities, character data sections, comments, processing instructions, a carriage
  // return, unusual byte sequences, bad attributes or tag names, trailing content, truncation, and
  // elements holding tags nested inside a game.
  const std::vector<Case> cases{
      {plain_list(3), true},
      {wrap("<ec id='1' hasEC=\"Y\">" + row + "</ec >\n"), true},
      {"\n <?xml version=\"1.0\"?>\n" + wrap("<ec>" + row + "</ec>") + "\n\t", true},
      {wrap("<ec><game><GID> 1\t</GID><GID>2</GID><X>9</X><TEAM_H/><TEAM_C></TEAM_C></game></ec>"), true},
      {wrap("<ec><game/><game><GID>1</GID></game><other><game><GID>2</GID></game></other></ec>"), true},
      {wrap("<ec><game><GID>1</GID><EXTRA><GID>2</GID></EXTRA></game></ec>"), false},
      {wrap("<game><GID>1</GID></game><x><ec><game><GID>3</GID></game></ec></x>"), true},
      {"<ec><game><GID>1</GID></game></ec>", true},
      {"<ec><game><GID>1</GID ><GIDM a='x'>2</GIDM><LID>3</LID\n></game></ec>", true},
      {"<ec><game><GID>1</GID><GIDM>2</GIDM><GID>3</GID><LID>4</LID></game></ec>", true},
      {"<ec><game><GIDM>2</GIDM><GID>1</GID></game></ec>", true},
      {"<ec><ec><game><GID>1</GID></game></ec></ec>", true},
      {wrap("<ec><game><GID>1</GID><x><ec><game><GID>2</GID></game></ec></x></game></ec>"), false},
      {wrap("<ec><game><GID>\xE3\x80\x80" "1\xC2\xA0</GID><LEAGUE>\xF0\x9F\x98\x80</LEAGUE></game></ec>"), true},
      {wrap("<ec><game><GID>1&amp;2</GID></game></ec>"), false},
      {wrap("<ec><game><GID><![CDATA[1]]></GID></game></ec>"), false},
      {wrap("<ec><!-- c --><game><GID>1</GID></game></ec>"), false},
      {wrap("<ec><?pi x?><game><GID>1</GID></game></ec>"), false},
      {"\xEF\xBB\xBF" + wrap("<ec>" + row + "</ec>"), false},
      {wrap("<ec><game><GID>1</GID>\r\n</game></ec>"), false},
      {wrap("<ec><game><GID>1\xEF\xBF\xBF</GID></game></ec>"), false},
      {wrap("<ec><game><GID>1\xC2\x85</GID></game></ec>"), false},
      {wrap("<ec><game><GID>1\xC3</GID></game></ec>"), false},
      {wrap("<ec><game><GID>1\x01</GID></game></ec>"), false},
      {wrap("<ec a='1' a='2'>" + row + "</ec>"), false},
      {wrap("<ec a='<'>" + row + "</ec>"), false},
      {wrap("<ec><game><GID>1</GIDX></game></ec>"), false},
      {wrap("<ec><game><GID>1</game></ec>"), false},
      {wrap("<ec>" + row + "</ec>") + "<second/>", false},
      {wrap("<ec>" + row + "</ec>") + "tail", false},
      {wrap("<ec>" + row), false},
      {"", false},
      {"<a></a>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // scan_agrees already compares rows whenever the scan takes a body, so this line only pins
    // which bodies are taken.
    EXPECT_EQ(scan_agrees(c.body), c.scanned);
  }
}

TEST(GameListScan, MutatedPlainListsAgreeWhenScanned) {
  const std::string body = plain_list(4);
  // The unmutated list must itself be scanned, or the mutants below would start from a body that
  // only ever falls back.
  ASSERT_TRUE(scan_agrees(body));
  std::mt19937 rng(11);
  std::uniform_int_distribution<size_t> pos(0, body.size() - 1);
  std::uniform_int_distribution<int> kind(0, 2), edits(1, 4);
  // Edits draw from XML punctuation and letters of the row tags so mutants stay close enough to
  // the layout for some to be scanned.
  const std::string alphabet = "<>/ \n\t=\"'abecgGIDX0";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  int scanned = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string s = body;
    // Each mutant gets one to four edits; the loop ends early if deletions empty the string.
    for (int e = edits(rng); e > 0 && !s.empty(); --e) {
      // pos is drawn over the original length, so taking it modulo the current size keeps the
      // index inside a string that earlier edits shrank or grew.
      const size_t p = pos(rng) % s.size();
      switch (kind(rng)) {
        case 0: s[p] = alphabet[pick(rng)]; break;
        // Erases one to five characters, the count taken from the position as 1 + p % 5; erase
        // stops at the end of the string.
        case 1: s.erase(p, 1 + p % 5); break;
        // Inserts a copy of up to nine characters from elsewhere in the string, which can
        // duplicate or split tags.
        default: s.insert(p, s.substr(pos(rng) % s.size(), 9)); break;
      }
    }
    scanned += scan_agrees(s);
  }
  // The loop is time-bound, so the count varies from run to run; the check only requires that at
  // least one mutant was scanned.
  EXPECT_GT(scanned, 0);
}

std::string simulator_list(const std::string& options) {
  // QIV_PYTHON and QIV_SIM_DIR come from the build; the script is asked for 300 games plus the
  // given options.
  const std::string cmd = std::string(QIV_PYTHON) + " \"" QIV_SIM_DIR "/site_games.py\" --count 300 " + options;
  // pclose is the deleter, so the pipe is closed however the function ends; a failed popen leaves
  // it null and the function returns an empty string.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[65536];
  // Reads standard output in 64 KiB chunks until fread gives zero. The command's exit status is
  // never checked, so only the emptiness assertion below catches a failed run.
  for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

TEST(GameListScan, TheSimulatorsListsTakeTheScan) {
  for (const std::string options : {"", "--prematch", "--seed 5"}) {
    SCOPED_TRACE(options);
    const std::string body = simulator_list(options);
    ASSERT_FALSE(body.empty());
    // The simulator's output is the site's plain form, which the scan must take rather than leave
    // to the document reader.
    EXPECT_TRUE(scan_agrees(body)) << "the site's plain form must not fall back";
  }
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

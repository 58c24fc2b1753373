#pragma once
// The site's game-list reply: one XML document whose rows are the `game` children of
// `ec` elements below the root. Read with pugixml; no DTD, no entity other than the
// predefined ones and character references is ever expanded, nothing is fetched.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "qiv_rule_runner_v3_3/game_row.hpp"

namespace qiv_rule_runner_v3_3 {

// The reply is not a well-formed XML document (an empty reply included).
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GameListReply {
 public:
  // Throws XmlParseError.
  static GameListReply parse(std::string_view body);

  // The rows (".//ec/game"), grouped by `ec` in document order.
  const std::vector<pugi::xml_node>& rows() const { return rows_; }
  // The document's root element.
  pugi::xml_node root() const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
  std::vector<pugi::xml_node> rows_;
};

// Why a reply does not read as the site's game list, or the empty text when it does.
// A game list is a well-formed document whose root is `serverresponse` and which has
// rows under `ec`, or, for a market without games, no rows and a `totalDataCount` of 0
// below the root. An error reply, the logged-out reply and an empty reply are no game
// list. The reason holds no text of the reply.
std::string game_list_reply_fault(std::string_view body);

// Hands every row of the reply to `take`, in document order: straight from the text
// when the reply has the site's plain form (game_list_scan.hpp), else from the checked
// document, calling `restart` first so that the caller drops what it took so far.
// Throws XmlParseError for a reply that is not well-formed.
void for_each_game_row(std::string_view body, const std::function<void(const GameRow&)>& take,
                       const std::function<void()>& restart);

// A new record at the end of `games` with the identity fields shared by live and
// pre-match records: gid, gidm, lid, league, home, away, strong, datetime, systime.
GameRecord& _common_game(std::vector<GameRecord>& games, const GameRow& row);

}  // namespace qiv_rule_runner_v3_3

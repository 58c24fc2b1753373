/*
 * Reads the site's game-list reply. for_each_game_row first tries the scanner. Only if the scanner
 * gives up does it parse the XML with pugixml and feed each `game` row under an `ec` to the same
 * callback. game_list_reply_fault gives the reason a reply cannot be used, or empty text.
 * _common_game copies one row's identity fields into a new record.
 */
#include "qiv_rule_runner_v3_3/game_list.hpp"

#include <cstring>
#include <optional>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list_scan.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

// The direct `game` children of each `ec`, `ec` by `ec` in document order.
void collect_rows(const std::vector<pugi::xml_node>& ecs, std::vector<pugi::xml_node>& rows) {
  // Rows keep document order, `ec` by `ec`. Only direct element children named exactly `game`
  // count; text and deeper nodes are skipped.
  for (const pugi::xml_node& ec : ecs) {
    for (pugi::xml_node g = ec.first_child(); g; g = g.next_sibling()) {
      if (g.type() == pugi::node_element && std::strcmp(g.name(), "game") == 0) rows.push_back(g);
    }
  }
}

}  // namespace

GameListReply GameListReply::parse(std::string_view body) {
  std::string why;
  GameListReply reply;
  // Every `ec` below the root, found in the walk that checks the document; the root
  // itself is never an `ec` row holder.
  std::vector<pugi::xml_node> ecs;
  reply.doc_ = qiv::xml::parse_document(body, why, [&ecs](pugi::xml_node n) {
    if (std::strcmp(n.name(), "ec") == 0 && n.parent().type() != pugi::node_document) ecs.push_back(n);
  });
  // On failure, `doc_` is empty and `why` holds the parser's reason.
  if (!reply.doc_) throw XmlParseError("XML 格式错误：" + why);
  collect_rows(ecs, reply.rows_);
  return reply;
}

pugi::xml_node GameListReply::root() const { return qiv::xml::root_element(*doc_); }

std::string game_list_reply_fault(std::string_view body) {
  std::optional<GameListReply> reply;
  try {
    reply = GameListReply::parse(body);
  } catch (const XmlParseError&) {
    // An empty body is reported apart from a malformed one.
    return body.empty() ? "回复为空" : "回复不是格式正确的 XML";
  }
  const pugi::xml_node root = reply->root();
  if (std::strcmp(root.name(), "serverresponse") != 0) return "回复的根元素不是 serverresponse";
  if (!reply->rows().empty()) return "";
  const auto count = optional_int(qiv::xml::child_text(root, "totalDataCount"));
  // A reply without rows is accepted only when totalDataCount reads as 0. A missing or unreadable
  // count, or a count of 3 with no rows, gives the fault text.
  if (count && *count == 0) return "";
  return "回复中没有赛事行，也不是空盘口（totalDataCount 为 0）";
}

void for_each_game_row(std::string_view body, const std::function<void(const GameRow&)>& take,
                       const std::function<void()>& restart) {
  if (scan_game_rows(body, take)) return;
  // restart runs between the scanner's attempt and the full parse, before any parsed row reaches
  // take.
  restart();
  // Malformed XML here throws XmlParseError to the caller.
  const GameListReply reply = GameListReply::parse(body);
  // take receives the same object each time, re-read per row, so it must copy what it keeps after
  // the call.
  GameRow row;
  for (const pugi::xml_node& g : reply.rows()) {
    row.read(g);
    take(row);
  }
}

GameRecord& _common_game(std::vector<GameRecord>& games, const GameRow& row) {
  // The record is appended first and returned by reference for the caller to fill its
  // phase-specific fields. The next growth of `games` invalidates that reference.
  GameRecord& rec = games.emplace_back();
  rec.gid = row.text(RowTag::GID);
  rec.gidm = row.text(RowTag::GIDM);
  rec.lid = row.text(RowTag::LID);
  rec.league = row.text(RowTag::LEAGUE);
  rec.home = row.text(RowTag::TEAM_H);
  rec.away = row.text(RowTag::TEAM_C);
  rec.strong = row.text(RowTag::STRONG);
  rec.datetime = row.text(RowTag::DATETIME);
  rec.systime = row.text(RowTag::SYSTIME);
  return rec;
}

}  // namespace qiv_rule_runner_v3_3

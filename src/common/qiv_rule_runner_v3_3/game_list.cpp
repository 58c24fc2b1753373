#include "qiv_rule_runner_v3_3/game_list.hpp"

#include <cstring>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

void collect_rows(const pugi::xml_node& root, std::vector<pugi::xml_node>& rows) {
  // Every `ec` below the root in document order, then its direct `game` children; the
  // root itself is never an `ec` row holder.
  qiv::xml::for_each_element_below(root, [&](pugi::xml_node n) {
    if (std::strcmp(n.name(), "ec") != 0) return;
    for (pugi::xml_node g = n.first_child(); g; g = g.next_sibling()) {
      if (g.type() == pugi::node_element && std::strcmp(g.name(), "game") == 0) rows.push_back(g);
    }
  });
}

}  // namespace

GameListReply GameListReply::parse(std::string_view body) {
  std::string why;
  GameListReply reply;
  reply.doc_ = qiv::xml::parse_document(body, why);
  if (!reply.doc_) throw XmlParseError("XML 格式错误：" + why);
  collect_rows(qiv::xml::root_element(*reply.doc_), reply.rows_);
  return reply;
}

GameRecord _common_game(const GameRow& row) {
  GameRecord rec;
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

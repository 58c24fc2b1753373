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

qiv::Json _common_game(const pugi::xml_node& g) {
  qiv::Json rec = qiv::Json::object();
  rec["gid"] = txt(g, "GID");
  rec["gidm"] = txt(g, "GIDM");
  rec["lid"] = txt(g, "LID");
  rec["league"] = txt(g, "LEAGUE");
  rec["home"] = txt(g, "TEAM_H");
  rec["away"] = txt(g, "TEAM_C");
  rec["strong"] = txt(g, "STRONG");
  rec["datetime"] = txt(g, "DATETIME");
  rec["systime"] = txt(g, "SYSTIME");
  return rec;
}

}  // namespace qiv_rule_runner_v3_3

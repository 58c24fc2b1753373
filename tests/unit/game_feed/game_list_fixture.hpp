#pragma once
// Builds game-list replies in the site's layout: <serverresponse><ec><game>...</game></ec>.
#include <string>
#include <utility>
#include <vector>

namespace qiv::test {

using Tags = std::vector<std::pair<std::string, std::string>>;

// One <game> row; tags are written in the order given, texts as given (already escaped).
inline std::string game_row(const Tags& tags) {
  std::string row = "<game>";
  for (const auto& [tag, value] : tags) row += "<" + tag + ">" + value + "</" + tag + ">";
  return row + "</game>";
}

// A complete reply with one <ec> per row, as the site sends it.
inline std::string game_list(const std::vector<std::string>& rows) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<serverresponse><code>617</code>";
  for (const auto& r : rows) body += "<ec>" + r + "</ec>";
  return body + "</serverresponse>";
}

// `base` with the tags of `extra` replaced or added.
inline Tags with(Tags base, const Tags& extra) {
  for (const auto& [tag, value] : extra) {
    bool replaced = false;
    for (auto& t : base) {
      if (t.first == tag) t.second = value, replaced = true;
    }
    if (!replaced) base.emplace_back(tag, value);
  }
  return base;
}

// A typical open live row; `extra` replaces or adds tags.
inline Tags live_tags(const Tags& extra = {}) {
  Tags tags = {{"GID", "8001"},        {"GIDM", "7001"},         {"LID", "100021"},
               {"LEAGUE", "英格兰超级联赛"}, {"TEAM_H", "曼彻斯特联"}, {"TEAM_C", "切尔西"},
               {"STRONG", "H"},        {"DATETIME", "03-15 07:30p"}, {"SYSTIME", "2024-03-15 20:10:00"},
               {"IS_RB", "Y"},         {"ISMASTER", "Y"},        {"GOPEN", "Y"},
               {"RETIMESET", "2H^67"}, {"SCORE_H", "1"},         {"SCORE_C", "0"},
               {"REDCARD_H", "0"},     {"REDCARD_C", "1"},       {"RATIO_RE", "0/0.5"},
               {"IOR_REH", "0.92"},    {"IOR_REC", "0.96"},      {"RATIO_ROUO", "2.5/3"},
               {"RATIO_ROUU", "2.5/3"}, {"IOR_ROUC", "0.88"},    {"IOR_ROUH", "1.00"}};
  return with(std::move(tags), extra);
}

inline Tags without(Tags tags, const std::string& tag) {
  std::erase_if(tags, [&](const auto& t) { return t.first == tag; });
  return tags;
}

}  // namespace qiv::test

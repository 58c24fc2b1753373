#include "qiv_rule_runner_v3_3/game_list.hpp"

#include <algorithm>
#include <cstring>

#include "qiv_rule_runner_v3_3/fields.hpp"
#include "util/text.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A code point that XML allows in a document.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// pugixml is lenient where a conforming parser is not; these checks keep malformed
// replies from being read as lists.
void check_raw_characters(std::string_view body) {
  if (!qiv::text::is_valid_utf8(body)) throw XmlParseError("XML 格式错误：不是有效的 UTF-8 文本");
  for (size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<unsigned char>(body[i]);
    bool bad = (b < 0x20 && !is_xml_space(body[i])) ||
               (b == 0xEF && i + 2 < body.size() && static_cast<unsigned char>(body[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(body[i + 2]) & 0xFE) == 0xBE);
    if (bad) throw XmlParseError("XML 格式错误：非法字符，位置 " + std::to_string(i));
  }
}

// Character references must name characters that XML allows (&#0; does not); a
// conforming parser refuses the others, and pugixml would cut the text at a NUL. The
// scan also sees text inside comments and character data sections, where such a
// reference is harmless but stranger than anything the site sends: refused as well.
void check_references(std::string_view body) {
  for (size_t at = body.find("&#"); at != std::string_view::npos; at = body.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < body.size() && body[i] == 'x';
    if (hex) ++i;
    unsigned long value = 0;
    size_t digits = 0;
    for (; i < body.size(); ++i, ++digits) {
      const char c = body[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
              : -1;
      if (d < 0) break;
      value = std::min(value * (hex ? 16 : 10) + static_cast<unsigned long>(d), 0x110000UL);
    }
    if (digits == 0 || i >= body.size() || body[i] != ';' || value > 0x10FFFF ||
        !is_xml_char(static_cast<char32_t>(value))) {
      throw XmlParseError("XML 格式错误：非法的字符引用，位置 " + std::to_string(at));
    }
  }
}

// Exactly one root element; before it only the declaration (first), a DOCTYPE and
// white space; after it only white space.
pugi::xml_node checked_root(const pugi::xml_document& doc) {
  pugi::xml_node root;
  bool first = true;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling(), first = false) {
    switch (n.type()) {
      case pugi::node_declaration:
        if (!first) throw XmlParseError("XML 格式错误：XML 声明不在文档开头");
        break;
      case pugi::node_doctype:
        if (root) throw XmlParseError("XML 格式错误：文档类型声明在根元素之后");
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        for (const char* p = n.value(); *p; ++p) {
          if (n.type() == pugi::node_cdata || !is_xml_space(*p)) {
            throw XmlParseError("XML 格式错误：根元素之外有文本");
          }
        }
        break;
      case pugi::node_element:
        if (root) throw XmlParseError("XML 格式错误：有多个根元素");
        root = n;
        break;
      default:
        break;
    }
  }
  if (!root) throw XmlParseError("XML 格式错误：没有根元素");
  return root;
}

void collect_rows(const pugi::xml_node& root, std::vector<pugi::xml_node>& rows) {
  // Every `ec` below the root in document order, then its direct `game` children; the
  // root itself is never an `ec` row holder.
  std::vector<pugi::xml_node> stack;
  for (pugi::xml_node c = root.last_child(); c; c = c.previous_sibling()) {
    if (c.type() == pugi::node_element) stack.push_back(c);
  }
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (std::strcmp(n.name(), "ec") == 0) {
      for (pugi::xml_node g = n.first_child(); g; g = g.next_sibling()) {
        if (g.type() == pugi::node_element && std::strcmp(g.name(), "game") == 0) rows.push_back(g);
      }
    }
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
}

}  // namespace

GameListReply GameListReply::parse(std::string_view body) {
  check_raw_characters(body);
  check_references(body);
  GameListReply reply;
  reply.doc_ = std::make_unique<pugi::xml_document>();
  // Fragment mode keeps text outside the root visible so it can be refused; the
  // declaration and DOCTYPE are kept only to check where they stand. The reply is
  // already UTF-8 text: any encoding named in the declaration is ignored.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment |
                         pugi::parse_declaration | pugi::parse_doctype;
  pugi::xml_parse_result r = reply.doc_->load_buffer(body.data(), body.size(), flags, pugi::encoding_utf8);
  if (!r) {
    throw XmlParseError(std::string("XML 格式错误：") + r.description() + "，位置 " +
                        std::to_string(r.offset));
  }
  pugi::xml_node root = checked_root(*reply.doc_);
  collect_rows(root, reply.rows_);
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

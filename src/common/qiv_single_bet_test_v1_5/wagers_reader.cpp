#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"

#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/reply_text.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/xml_reader.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// Pre-order walk of the elements below `root`, without recursion so that a deeply
// nested reply cannot exhaust the stack.
void collect_wagers(pugi::xml_node root, std::vector<WagerRecord>& out) {
  pugi::xml_node n = root.first_child();
  while (n && n != root) {
    if (n.type() == pugi::node_element && std::string_view(n.name()) == "wagers") {
      WagerRecord rec = WagerRecord::object();
      for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_element) rec[c.name()] = qiv::text::strip(qiv::xml::leading_text(c));
      }
      out.push_back(std::move(rec));
    }
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n != root) n = n.next_sibling();
  }
}

// A value that counts as "no value" in a reply: what a JSON reply may send for an
// id it does not have.
bool is_empty_value(const qiv::Json& v) {
  switch (v.type()) {
    case qiv::Json::value_t::null:
      return true;
    case qiv::Json::value_t::string:
      return v.get_ref<const std::string&>().empty();
    case qiv::Json::value_t::boolean:
      return !v.get<bool>();
    case qiv::Json::value_t::number_integer:
    case qiv::Json::value_t::number_unsigned:
    case qiv::Json::value_t::number_float:
      return v.get<double>() == 0;
    case qiv::Json::value_t::array:
    case qiv::Json::value_t::object:
      return v.empty();
    default:
      return true;
  }
}

}  // namespace

std::vector<WagerRecord> parse_today_wagers(std::string_view reply) {
  std::string text = trimmed_reply(reply);
  if (text.empty()) return {};
  if (text[0] == '{') {
    std::optional<qiv::Json> doc = qiv::json::parse_bounded(text);
    if (!doc) throw ReplyFormatError("get_today_wagers 返回不是有效的JSON。");
    if (!doc->is_object()) return {};
    auto it = doc->find("wagers");
    if (it == doc->end() || !it->is_array()) return {};
    return std::vector<WagerRecord>(it->begin(), it->end());
  }
  std::string why;
  auto xml = qiv::xml::parse_document(text, why);
  if (!xml) throw ReplyFormatError("get_today_wagers 返回不是有效的XML：" + why);
  std::vector<WagerRecord> out;
  collect_wagers(qiv::xml::root_element(*xml), out);
  return out;
}

std::string wager_id(const WagerRecord& wager) {
  if (!wager.is_object()) return {};
  auto it = wager.find("w_id");
  if (it == wager.end() || is_empty_value(*it)) return {};
  return qiv::text_form(*it);
}

}  // namespace qiv_single_bet_test_v1_5


#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"

#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/reply_text.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/xml_reader.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// Every `wagers` element below `root`, in document order.
void collect_wagers(pugi::xml_node root, std::vector<WagerRecord>& out) {
  qiv::xml::for_each_element_below(root, [&](pugi::xml_node n) {
    if (std::string_view(n.name()) != "wagers") return;
    WagerRecord rec = WagerRecord::object();
    for (pugi::xml_node c : n.children()) {
      if (c.type() == pugi::node_element) rec[c.name()] = qiv::text::strip(qiv::xml::leading_text(c));
    }
    out.push_back(std::move(rec));
  });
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
  const qiv::Json& id = qiv::json::member(wager, "w_id");
  if (qiv::json::is_empty_value(id)) return {};
  return qiv::text_form(id);
}

}  // namespace qiv_single_bet_test_v1_5


/*
 * Turns a get_today_wagers reply into wager records. `read_reply` picks JSON or XML by the first
 * character of the trimmed reply. Besides the records, it reports whether the reply had the shape
 * of a wagers list. `parse_today_wagers` returns the records whatever that shape is, while
 * `read_today_wagers` throws unless the shape proves a list. `wager_id` gives the id text that the
 * matching code compares.
 */
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"

#include "qiv_single_bet_test_v1_5/reply_error.hpp"
#include "qiv_single_bet_test_v1_5/reply_text.hpp"
#include "qiv_single_bet_test_v1_5/sanitize_debug.hpp"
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
      // Only element children become fields, and the assignment lets a later child of the same tag
      // replace an earlier one.
      if (c.type() == pugi::node_element) rec[c.name()] = qiv::text::strip(qiv::xml::leading_text(c));
    }
    out.push_back(std::move(rec));
  });
}

struct WagersReply {
  std::vector<WagerRecord> wagers;
  bool is_list = false;  // the reply has the shape of a wagers list
};

WagersReply read_reply(const std::string& text) {
  WagersReply out;
  if (text.empty()) return out;
  // Only a leading '{' selects JSON; a reply starting with "[" goes to the XML parser.
  if (text[0] == '{') {
    std::optional<qiv::Json> doc = qiv::json::parse_bounded(text);
    if (!doc) throw ReplyFormatError("get_today_wagers 返回不是有效的JSON。");
    // A valid JSON object without a `wagers` array is not malformed: it yields no records and
    // is_list stays false.
    if (!doc->is_object()) return out;
    auto it = doc->find("wagers");
    if (it == doc->end() || !it->is_array()) return out;
    // Elements are taken unchanged, including any that are not objects.
    out.wagers.assign(it->begin(), it->end());
    out.is_list = true;
    return out;
  }
  std::string why;
  auto xml = qiv::xml::parse_document(text, why);
  if (!xml) throw ReplyFormatError("get_today_wagers 返回不是有效的XML：" + why);
  collect_wagers(qiv::xml::root_element(*xml), out.wagers);
  // For XML only a found `wagers` element proves a list, so an XML error page yields is_list
  // false; for JSON an empty array does prove one.
  out.is_list = !out.wagers.empty();
  return out;
}

}  // namespace

std::vector<WagerRecord> parse_today_wagers(std::string_view reply) {
  return read_reply(trimmed_reply(reply)).wagers;
}

std::vector<WagerRecord> read_today_wagers(std::string_view reply) {
  const std::string text = trimmed_reply(reply);
  WagersReply read = read_reply(text);
  if (!read.is_list) {
    if (text.empty()) throw ReplyFormatError("get_today_wagers 返回为空，不是注单列表。");
    // At most the first 200 characters of the sanitized reply go into the message.
    throw ReplyFormatError("get_today_wagers 返回不是注单列表：" + qiv::text::slice(sanitize_debug(text), 0, 200));
  }
  return std::move(read.wagers);
}

std::string wager_id(const WagerRecord& wager) {
  if (!wager.is_object()) return {};
  const qiv::Json& id = qiv::json::member(wager, "w_id");
  if (qiv::json::is_empty_value(id)) return {};
  return qiv::text_form(id);
}

}  // namespace qiv_single_bet_test_v1_5


/*
 * Turns any bet reply text into a JSON map. It tries a JSON object first, then XML, and otherwise
 * keeps a truncated raw copy, so the caller always gets a map.
 */
#include "qiv_single_bet_test_v1_5/bet_reply.hpp"

#include "qiv_single_bet_test_v1_5/reply_text.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"
#include "util/xml_reader.hpp"

namespace qiv_single_bet_test_v1_5 {

// These sixteen keys are filled into every XML result, so readers can look them up without testing
// for presence.
const std::array<const char*, 16> kBetReplyKeys = {
    "code",  "ticket_id", "gid",     "wtype",   "rtype",     "type", "ioratio", "gold",
    "spread", "score_h",  "score_c", "error_msg", "msg", "message", "reason",  "status",
};

namespace {
constexpr long long kRawChars = 2000;
}

BetResponse parse_bet_response(std::string_view reply) {
  std::string text = trimmed_reply(reply);
  if (text.empty()) return BetResponse::object();
  // A reply that starts with "{" but does not parse as a JSON object falls through to the XML
  // attempt.
  if (text[0] == '{') {
    std::optional<qiv::Json> doc = qiv::json::parse_bounded(text);
    if (doc && doc->is_object()) return std::move(*doc);
  }
  auto xml = qiv::xml::parse_document(text);
  if (!xml) return BetResponse{{"raw", qiv::text::slice(text, 0, kRawChars)}};
  pugi::xml_node root = qiv::xml::root_element(*xml);
  BetResponse out = BetResponse::object();
  for (pugi::xml_node c : root.children()) {
    // Only leaf elements are taken; for a repeated tag, the text of the last one wins.
    if (c.type() == pugi::node_element && !qiv::xml::has_child_elements(c)) {
      out[c.name()] = qiv::text::strip(qiv::xml::leading_text(c));
    }
  }
  for (const char* key : kBetReplyKeys) {
    // Keys already set from leaf elements are kept; only missing ones are read again from the
    // root.
    if (!out.contains(key)) out[key] = qiv::xml::child_text(root, key);
  }
  return out;
}

}  // namespace qiv_single_bet_test_v1_5

#pragma once
// Today's wagers (get_today_wagers) reply, in its JSON and its XML form.
#include <string>
#include <string_view>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// One wager: the site's fields exactly as the reply carries them (JSON values, or
// texts from the XML form). No key is guaranteed.
using WagerRecord = qiv::Json;

// The wagers in reply order. Empty reply: empty list. A reply starting with "{" is
// JSON: its `wagers` member when that is a list (elements unchanged), else the empty
// list. Anything else is XML: one record per `wagers` element below the root, in
// document order, mapping each direct child's tag to its trimmed text (a later child
// of the same tag replaces an earlier one).
// Throws ReplyFormatError when the JSON or the XML is malformed.
std::vector<WagerRecord> parse_today_wagers(std::string_view reply);

// Today's wagers from a reply that must prove the list: a JSON object whose `wagers`
// member is a list (possibly empty), or XML holding at least one `wagers` element.
// Any other reply (empty, an error or logged-out answer, JSON without the list) says
// nothing about which wagers exist and throws ReplyFormatError naming what came, as
// a malformed reply does. Money decisions read today's wagers only through this.
std::vector<WagerRecord> read_today_wagers(std::string_view reply);

// The wager's `w_id` in text form; the empty text when it is missing, empty, null,
// false or zero.
std::string wager_id(const WagerRecord& wager);

}  // namespace qiv_single_bet_test_v1_5

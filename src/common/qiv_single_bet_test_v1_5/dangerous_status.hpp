#pragma once
// The reply to the ticket status query (get_dangerous).
#include <string>
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_single_bet_test_v1_5 {

// The status code ("A", "N", "7", "8" or "R", tried in that order) whose status
// element ("status_" + code, anywhere below the root) has as its first `ticket` child
// the asked ticket, its `id` attribute equal to the ticket id's text form. The empty
// text when none matches or the reply is not well-formed XML; never fails.
std::string parse_dangerous_status(std::string_view reply, const qiv::Json& ticket_id);

}  // namespace qiv_single_bet_test_v1_5

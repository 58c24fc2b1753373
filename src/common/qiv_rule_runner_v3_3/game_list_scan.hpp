#pragma once
// A one-pass reader of the site's game-list reply for the plain form the site writes:
// UTF-8 text without references, comments, CDATA sections, processing instructions
// (but the XML declaration), document types or carriage returns, rows whose fields
// hold text only. It hands each row (".//ec/game") to the caller as the document
// reader would, without building a tree. For any other reply it gives up and the
// caller reads the reply with the checked document reader (GameListReply), which
// also gives the error of a reply that is not well-formed.
#include <functional>
#include <string_view>

#include "qiv_rule_runner_v3_3/game_row.hpp"

namespace qiv_rule_runner_v3_3 {

// Calls `row` for every row in document order and returns true; false when the reply
// is not of the plain form, and then rows already handed over must be dropped.
bool scan_game_rows(std::string_view body, const std::function<void(const GameRow&)>& row);

}  // namespace qiv_rule_runner_v3_3

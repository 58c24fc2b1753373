#pragma once
// JSON text reading that says why it failed, for documents whose loading must report
// the reason to the user.
#include <string>
#include <string_view>
#include <variant>

#include "util/json_file.hpp"

namespace qiv::json {

// Either the document or the reason the text is not one: not UTF-8, a leading
// byte-order mark, or the JSON reader's own message.
struct ParseFailure {
  std::string reason;
};
std::variant<Json, ParseFailure> parse_explained(std::string_view text);

}  // namespace qiv::json

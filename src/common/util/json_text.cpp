#include "util/json_text.hpp"

#include "util/text.hpp"

namespace qiv::json {

std::variant<Json, ParseFailure> parse_explained(std::string_view text) {
  if (!text::is_valid_utf8(text)) return ParseFailure{"文件不是有效的 UTF-8 文本"};
  // The JSON reader would skip a byte-order mark silently; the documents never have one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return ParseFailure{"文件以 UTF-8 字节顺序标记开头"};
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return ParseFailure{e.what()};
  }
}

}  // namespace qiv::json

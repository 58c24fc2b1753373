#include "util/json_bounded.hpp"

#include "util/text.hpp"

namespace qiv::json {

size_t nesting_depth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::variant<Json, ParseFailure> parse_outside(std::string_view text, size_t max_depth) {
  if (!text::is_valid_utf8(text)) return ParseFailure{"文件不是有效的 UTF-8 文本"};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return ParseFailure{"文件以 UTF-8 字节顺序标记开头"};
  if (nesting_depth(text) > max_depth) {
    return ParseFailure{"数组或对象嵌套超过 " + std::to_string(max_depth) + " 层"};
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return ParseFailure{e.what()};
  }
}

std::optional<Json> parse_bounded(std::string_view text, size_t max_depth) {
  auto parsed = parse_outside(text, max_depth);
  if (auto* doc = std::get_if<Json>(&parsed)) return std::move(*doc);
  return std::nullopt;
}

}  // namespace qiv::json

/*
 * Checks JSON text against one shared rule and then parses it. parse_outside refuses ill-formed
 * UTF-8, a leading byte-order mark, a NUL byte and nesting past a depth before any parsing. Only
 * then does it run the library's event-driven parse with PlacedDomParser, which records how many
 * bytes were read and the error id when the parse stops. broken_text_reason turns that record into
 * a message through place_text, naming the place but never the bytes. parse_bounded,
 * read_json_file and parse_devtools_message all go through parse_outside; they differ only in how
 * a refusal comes back: dropped, prefixed with the path, or thrown.
 */
#include "util/json_bounded.hpp"


#include "util/text.hpp"

namespace qiv::json {

size_t nesting_depth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  // One pass tracks whether the scan is inside a string, so brackets there do not count. The
  // escape flag keeps an escaped quote inside the string. For example, [{"a":"]"}] reaches depth
  // 2.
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

namespace {

// The reader's document builder, remembering where the text broke instead of throwing
// the library's error (whose text quotes the bytes last read).
class PlacedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit PlacedDomParser(Json& root) : json_sax_dom_parser(root, false) {}
  template <class Exception>
  bool parse_error(size_t position, const std::string& last_token, const Exception& ex) {
    broken_at = position;
    error_id = ex.id;
    return json_sax_dom_parser::parse_error(position, last_token, ex);
  }
  size_t broken_at = 0;  // bytes read when the reader stopped, the offending one included
  int error_id = 0;
};

// "第 <line> 行第 <column> 列（第 <byte> 字节）" for the byte at `index` (0-based); the
// column counts characters.
std::string place_text(std::string_view text, size_t index) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < index && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列（第 " + std::to_string(index + 1) +
         " 字节）";
}

// The failure of `text` (valid UTF-8, NUL-free) that the reader stopped at.
std::string broken_text_reason(std::string_view text, const PlacedDomParser& sax) {
  // broken_at counts the offending byte itself, so the 0-based index is one less; 0 stays 0.
  const size_t index = sax.broken_at > 0 ? sax.broken_at - 1 : 0;
  // 406 is the library's id for a number too large to store.
  if (sax.error_id == 406) return place_text(text, index) + "的数值超出范围";
  if (index >= text.size()) return "文本在" + place_text(text, text.size()) + "处意外结束";
  // When the bytes before the failing one already make a whole document, the failure is content
  // after the document.
  if (index > 0 && Json::accept(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(index))) return place_text(text, index) + "起，文档之后还有其他内容";
  return place_text(text, index) + "处不是有效的 JSON";
}

}  // namespace

std::variant<Json, ParseFailure> parse_outside(std::string_view text, size_t max_depth) {
  if (!text::is_valid_utf8(text)) return ParseFailure{"文件不是有效的 UTF-8 文本"};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return ParseFailure{"文件以 UTF-8 字节顺序标记开头"};
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return ParseFailure{place_text(text, nul) + "处有空字符（NUL）"};
  }
  if (nesting_depth(text) > max_depth) {
    return ParseFailure{"数组或对象嵌套超过 " + std::to_string(max_depth) + " 层"};
  }
  Json doc;
  PlacedDomParser sax(doc);
  // With exceptions off, a failure shows only as false, and the place is read from sax.
  if (!Json::sax_parse(text.begin(), text.end(), &sax)) return ParseFailure{broken_text_reason(text, sax)};
  return doc;
}

std::optional<Json> parse_bounded(std::string_view text, size_t max_depth) {
  auto parsed = parse_outside(text, max_depth);
  if (auto* doc = std::get_if<Json>(&parsed)) return std::move(*doc);
  return std::nullopt;
}

std::optional<std::variant<Json, ParseFailure>> read_json_file(const std::filesystem::path& path, size_t max_bytes) {
  const std::optional<std::string> bytes = read_file(path, max_bytes);
  if (!bytes) return std::nullopt;
  // Files always get the default nesting limit, kMaxNesting.
  auto parsed = parse_outside(*bytes);
  if (auto* failure = std::get_if<ParseFailure>(&parsed)) failure->reason = path.string() + "：" + failure->reason;
  return parsed;
}

Json parse_devtools_message(std::string_view text) {
  auto parsed = parse_outside(text, kNoNestingLimit);
  if (auto* failure = std::get_if<ParseFailure>(&parsed)) {
    // The reason becomes the message of the library's own parse error, so callers that catch that
    // type need no other handling.
    throw Json::parse_error::create(101, 0, failure->reason, nullptr);
  }
  return std::move(std::get<Json>(parsed));
}

}  // namespace qiv::json

#pragma once
// The one way JSON text is read: every reply of the betting site (read inside the page
// or from the wire), every reply of the vendor service, and every file on disk (the
// rule and engine-state documents, the protected files' envelopes, a scope file given
// on a command line), whoever wrote it.
//
// The rule, the same for every input:
// - the text must be well-formed UTF-8; ill-formed bytes are refused, never repaired
//   (a reader that only wants a message from a broken reply repairs the bytes itself,
//   visibly, before calling: see the vendor client's error replies);
// - a leading UTF-8 byte-order mark is refused (JSON text has none; the library would
//   skip it silently); the rule checker's scope file, which people save from editors
//   that add one, has it removed by its reader before the call;
// - arrays and objects may nest at most kMaxNesting deep: copying and writing a parsed
//   document recurse once per level, so deeper text is refused before it is parsed;
// - the whole text is the document: a NUL byte anywhere is refused (the library takes it
//   for the end of the text and would drop whatever follows it), and nothing but blanks
//   may follow the document;
// - a refusal names the place (line, column, byte), never the text found there: the
//   text may be a password, and reasons reach the console and the logs.
//
// parse_outside says why the text was refused (for messages to the user); parse_bounded
// is the same entry for readers that only need yes or no.
//
// Local files are read by read_json_file below (util/json_file.hpp's read_file with the
// document kind's size cap, then this rule).
//
// The DevTools messages of the browser this program started are read by
// parse_devtools_message: the same rule, with the failure thrown as the library's own
// parse error (callers treat it as a broken browser connection) and no nesting limit of
// its own, since the browser already refuses to relay a page value nested deeper than
// 1000 levels ("Object reference chain is too long"). Site replies read inside the page
// arrive there as plain texts and are read with parse_outside.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json_file.hpp"

namespace qiv::json {

constexpr size_t kMaxNesting = 512;
// For DevTools messages, whose nesting the browser bounds itself.
constexpr size_t kNoNestingLimit = static_cast<size_t>(-1);

// The deepest nesting of arrays and objects in `text` (brackets inside strings do not
// count). Exact for valid JSON; for other text it is only an upper guide.
size_t nesting_depth(std::string_view text);

// Why a text is not a document under the rule above: not UTF-8, a leading byte-order
// mark, nested too deep, a NUL byte, text after the document, or where the JSON is
// broken ("第 3 行第 7 列（第 41 字节）处不是有效的 JSON").
struct ParseFailure {
  std::string reason;
};

std::variant<Json, ParseFailure> parse_outside(std::string_view text, size_t max_depth = kMaxNesting);

// parse_outside without the reason.
std::optional<Json> parse_bounded(std::string_view text, size_t max_depth = kMaxNesting);

// A local JSON file under the rule: read_file(path, max_bytes), then parse_outside.
// nullopt when the file does not exist; a file that cannot be read throws FileError;
// a text that is not a document gives its reason behind the file's path
// ("<path>：第 1 行第 30 列（第 30 字节）处有空字符（NUL）").
std::optional<std::variant<Json, ParseFailure>> read_json_file(const std::filesystem::path& path,
                                                               size_t max_bytes);

// A DevTools message under the rule; a refusal throws Json::parse_error whose text
// names the place and the reason only.
Json parse_devtools_message(std::string_view text);

}  // namespace qiv::json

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
//   document recurse once per level, so deeper text is refused before it is parsed.
//
// parse_outside says why the text was refused (for messages to the user); parse_bounded
// is the same entry for readers that only need yes or no.
//
// The one other JSON reader is cdp_call's, for the DevTools messages of the browser this
// program started: it uses the library's reader directly so that a message that is not
// JSON reaches the caller as the library's own error, and the browser already refuses to
// relay a page value nested deeper than 1000 levels ("Object reference chain is too
// long"). Site replies read inside the page arrive there as plain texts and are read
// here.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json_file.hpp"

namespace qiv::json {

constexpr size_t kMaxNesting = 512;

// The deepest nesting of arrays and objects in `text` (brackets inside strings do not
// count). Exact for valid JSON; for other text it is only an upper guide.
size_t nesting_depth(std::string_view text);

// Why a text is not a document under the rule above: not UTF-8, a leading byte-order
// mark, nested too deep, or the JSON reader's own message.
struct ParseFailure {
  std::string reason;
};

std::variant<Json, ParseFailure> parse_outside(std::string_view text, size_t max_depth = kMaxNesting);

// parse_outside without the reason.
std::optional<Json> parse_bounded(std::string_view text, size_t max_depth = kMaxNesting);

}  // namespace qiv::json

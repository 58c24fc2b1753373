#pragma once
// JSON documents: one JSON type for every record, one text form, and whole-file
// writes through a temporary file that is flushed to disk before it replaces the
// target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qiv {

using Json = nlohmann::ordered_json;

namespace json {

// Indented by 2 (or compact with indent < 0), non-ASCII kept as UTF-8, key order kept.
// Compact form uses "," and ":" with no blanks.
std::string dump(const Json& value, int indent = 2);

// Parses text; nullopt when it is not valid JSON (a leading byte-order mark is not).
std::optional<Json> parse(std::string_view text);

// Whether a value counts as given: not null, false, 0, or an empty text, list or map.
bool is_set(const Json& value);

// A member of a map, or null when `object` is not a map or has no such member.
const Json& member(const Json& object, std::string_view key);

// Temporary names used for whole-file replacement.
std::filesystem::path tmp_replacing_extension(const std::filesystem::path& target);  // a.json -> a.tmp
std::filesystem::path tmp_appending(const std::filesystem::path& target);            // a.dat -> a.dat.tmp
std::filesystem::path tmp_unique(const std::filesystem::path& target);  // a.json -> a.json.<pid>.<ns>.tmp

// Writes bytes to `tmp` (created or truncated), fsyncs it, renames it onto `target`
// and fsyncs the folder. Creates missing parent folders. Throws
// std::filesystem::filesystem_error on any failure; the target then keeps its
// previous content.
void write_file_atomic(const std::filesystem::path& target, const std::filesystem::path& tmp,
                       std::string_view bytes);

// dump(value, 2) written through write_file_atomic.
void write_json_atomic(const std::filesystem::path& target, const std::filesystem::path& tmp,
                       const Json& value);

// Whole file as bytes; nullopt when it does not exist. Other failures throw
// std::filesystem::filesystem_error.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace json
}  // namespace qiv

#pragma once
// JSON documents: one JSON type for every record, one text form, and whole-file
// writes through a temporary file that is flushed to disk before it replaces the
// target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/hook_slot.hpp"

namespace qiv {

using Json = nlohmann::ordered_json;

namespace json {

// Indented by 2 (or compact with indent < 0), non-ASCII kept as UTF-8, key order kept.
// Compact form uses "," and ":" with no blanks.
std::string dump(const Json& value, int indent = 2);

// Reading JSON text is util/json_bounded.hpp's job (one rule for every input).

// Temporary names used for whole-file replacement.
std::filesystem::path tmp_replacing_extension(const std::filesystem::path& target);  // a.json -> a.tmp
std::filesystem::path tmp_appending(const std::filesystem::path& target);            // a.dat -> a.dat.tmp
std::filesystem::path tmp_unique(const std::filesystem::path& target);  // a.json -> a.json.<pid>.<ns>.tmp

// Flushes one open file or folder to disk: 0, or the errno of the failure. Every
// durability step of write_file_atomic goes through it (tests make it fail).
HookSlot<int(int fd)>& fsync_slot();

// Writes bytes to a fresh `tmp` (whatever stood at that name, a link included, is
// removed first; the new file is created exclusively and never through a link),
// fsyncs it, renames it onto `target` and fsyncs the folder. Creates missing parent
// folders. Throws std::filesystem::filesystem_error on any failure, the folder flush
// after the rename included: a write that is not proven durable is a failed write
// (before the rename the target keeps its previous content).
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

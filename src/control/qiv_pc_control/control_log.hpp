#pragma once
// The control program's own diagnostic record PC_CONTROL.log, and the runtime time
// stamp of the lines the window shows and stores.
//
// A block is a header line "[<local time>] [<section>]" and one "name=value" line per
// field, each line ended by CR LF, appended whole under one process-wide lock. Every
// value passes the redaction rule first: no password, cookie, token, session value,
// key, secret or bearer credential is ever stored, and a value never spans lines.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_file.hpp"

namespace qiv_pc_control {

// One field of a block; the value is null (written as nothing), a boolean (True or
// False), a number (decimal) or a text.
struct LogField {
  std::string name;
  qiv::Json value;
};
using LogFields = std::vector<LogField>;

inline constexpr size_t CONTROL_LOG_VALUE_LIMIT = 1200;
inline constexpr std::string_view REDACTED = "[REDACTED]";

// LOG_DIR / "PC_CONTROL.log", read at each call.
std::filesystem::path CONTROL_LOG_PATH();

// Appends one block and returns it exactly as written. Throws
// std::filesystem::filesystem_error when the folder or the file cannot be made or
// written (the block is then missing or incomplete).
std::string write_control_log(std::string_view section, const LogFields& fields = {});

// The value as logged under `name`; never fails.
std::string _safe_control_log_value(std::string_view name, const qiv::Json& value);

// "[YYYY-mm-dd HH:MM:SS] " in front of every non-empty line that carries no stamp yet
// (one clock reading for the whole text); line ends are kept as they are.
std::string _timestamp_runtime_text(std::string_view text);
// The line trimmed, without one leading "[YYYY-mm-dd HH:MM:SS]" stamp and the blanks
// after it.
std::string _strip_runtime_timestamp(std::string_view line);
// Whether a line already begins with a runtime stamp.
bool has_runtime_timestamp(std::string_view line);

// Local time of the default clock as "YYYY-mm-dd HH:MM:SS".
std::string local_time_text();

}  // namespace qiv_pc_control

#pragma once
// The three small JSON files through which the control program and the runner agree
// on one dedicated browser: the identity marker (in the browser's profile folder) and
// the app-window recovery request and response (in the user data folder). Each file
// is one JSON object, UTF-8, indented by 2, replaced whole through a temporary file;
// reading never fails (any problem reads as nothing).
#include <optional>
#include <string>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;

// The marker, or nullopt when the file is missing, unreadable, not JSON or not an
// object.
std::optional<Json> read_identity_marker();
std::optional<Json> read_identity_marker_direct();

// What a marker write changes besides the identity (unset: not given).
struct MarkerUpdate {
  std::optional<Json> window_hwnd;          // stored as a whole number (0 included)
  std::optional<std::string> target_id;     // "" counts as not given
  std::optional<Json> host_hwnd;            // stored as a whole number (0 included)
  bool clear_target_id = false;
  std::optional<bool> app_mode_verified;
  std::optional<Json> recovery_generation;  // stored as a whole number
  bool clear_window_binding = false;
};

// Writes the marker for `identity` (a map with "pid" and optionally "browser"),
// carrying the window, target and recovery fields of an existing marker of the same
// pid unless cleared, and returns the marker as written. Throws std::invalid_argument
// "不能同时设置和清除 Chrome target_id。" for a target id given together with
// clear_target_id, and std::invalid_argument when the pid or a given number cannot be
// read as a whole number (nothing is written then); file errors as
// std::filesystem::filesystem_error (the previous marker stays).
Json write_identity_marker(const Json& identity, const MarkerUpdate& update = {});
Json write_identity_marker_direct(const Json& identity, const MarkerUpdate& update);
// Reading and writing the marker go through these slots (looked up at each call); the
// _direct functions are the file operations and the slots' initial values.
using WriteIdentityMarkerFn = Json(const Json& identity, const MarkerUpdate& update);
qiv::HookSlot<std::optional<Json>()>& read_identity_marker_slot();
qiv::HookSlot<WriteIdentityMarkerFn>& write_identity_marker_slot();

// The payload (null counts as {}) with "schema" 1 set last, written atomically;
// returns the document written.
Json write_app_recovery_request(const Json& payload = Json());
Json write_app_recovery_response(const Json& payload = Json());
std::optional<Json> read_app_recovery_request();
std::optional<Json> read_app_recovery_response();

// Deletes the request and then the response file; with `generation`, a file holding a
// non-empty object of another generation stays. Throws std::invalid_argument when a
// file's generation is not a whole number, and std::filesystem::filesystem_error when
// a deletion fails for another reason than a missing file.
void clear_app_recovery_exchange(std::optional<long long> generation = std::nullopt);

// Shared by the files above: whole-file replacement through a uniquely named
// temporary file beside the target (always removed afterwards), and tolerant reading.
void _atomic_write_json(const Path& path, const Json& payload);
std::optional<Json> _read_json(const Path& path);

}  // namespace qiv_pc_chrome_identity

/*
 * Reads and writes the JSON files the two programs share: the identity marker, the app-window
 * recovery request and the recovery response. Every write goes through _atomic_write_json. Every
 * read goes through _read_json, which gives nothing, and never throws, when the file cannot be
 * read as a map. write_identity_marker rebuilds the whole marker from the identity and a
 * MarkerUpdate on every call. It carries a field over from the existing marker only when the pid
 * is the same and the update neither sets nor clears that field. Marker reads and writes go
 * through replaceable slots.
 */
#include "qiv_pc_chrome_identity/exchange_files.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "util/clock.hpp"
#include "util/json_bounded.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {
namespace fs = std::filesystem;

void _atomic_write_json(const Path& path, const Json& payload) {
  const std::string bytes = qiv::json::dump(payload, 2);
  const Path tmp = qiv::json::tmp_unique(path);
  try {
    qiv::json::write_file_atomic(path, tmp, bytes);
  } catch (...) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw;
  }
  // Removing again after success clears any leftover temporary file; errors are ignored, so only
  // the write itself can fail.
  std::error_code ignored;
  fs::remove(tmp, ignored);
}

std::optional<Json> _read_json(const Path& path) {
  try {
    auto read = qiv::json::read_json_file(path, qiv::json::kSmallFileCap);
    if (!read) return std::nullopt;
    // Anything other than a Json map counts as absent, and so does any exception thrown while
    // reading.
    Json* value = std::get_if<Json>(&*read);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> read_identity_marker_direct() { return _read_json(IDENTITY_PATH()); }

std::optional<Json> read_identity_marker() { return read_identity_marker_slot().get()(); }

qiv::HookSlot<std::optional<Json>()>& read_identity_marker_slot() {
  static qiv::HookSlot<std::optional<Json>()> slot(read_identity_marker_direct);
  return slot;
}

namespace {

// A given number argument as stored: its whole-number value, 0 for a falsy value.
std::optional<long long> given_number(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  // An absent argument gives nullopt, meaning "not given", while a given falsy value gives 0. A
  // value that whole_number cannot read throws here, unlike in carried_number.
  return whole_number(*value).value_or(0);
}

// An existing marker field carried over as a whole number; a value that cannot be
// read is not carried (a damaged marker must not block every later write).
std::optional<long long> carried_number(const Json& existing, std::string_view key) {
  const Json* v = field(existing, key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return whole_number(*v).value_or(0);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

Json exchange_document(const Json& payload) {
  if (!payload.is_null() && !payload.is_object())
    throw std::invalid_argument("app-window recovery payload must be a JSON object");
  Json doc = payload.is_object() ? payload : Json::object();
  doc["schema"] = 1;
  return doc;
}

}  // namespace

qiv::HookSlot<WriteIdentityMarkerFn>& write_identity_marker_slot() {
  static qiv::HookSlot<WriteIdentityMarkerFn> slot(write_identity_marker_direct);
  return slot;
}

Json write_identity_marker(const Json& identity, const MarkerUpdate& update) {
  return write_identity_marker_slot().get()(identity, update);
}

Json write_identity_marker_direct(const Json& identity, const MarkerUpdate& update) {
  // Setting a non-empty target_id together with clear_target_id is contradictory, so the call is
  // refused before anything is read or written.
  if (update.clear_target_id && update.target_id && !update.target_id->empty())
    throw std::invalid_argument("不能同时设置和清除 Chrome target_id。");
  const Json* pid_value = field(identity, "pid");
  // An absent, null or empty-string pid is refused. Any other value goes through whole_number,
  // which may throw; a falsy value becomes 0.
  if (!pid_value || pid_value->is_null() || (pid_value->is_string() && pid_value->get<std::string>().empty()))
    throw std::invalid_argument("Chrome 身份记录缺少 pid。");
  const long long pid = whole_number(*pid_value).value_or(0);
  const auto window_hwnd = given_number(update.window_hwnd);
  const auto host_hwnd = given_number(update.host_hwnd);
  const auto recovery_generation = given_number(update.recovery_generation);

  // The marker lives in the profile folder, which is created first; failing to create it throws
  // before anything is written.
  fs::create_directories(PROFILE_DIR());
  const Json existing = read_identity_marker().value_or(Json::object());

  // The marker is built from scratch, so any field of the old marker not handled below is dropped.
  Json marker = Json::object();
  marker["schema"] = 2;
  marker["port"] = PC_CDP_PORT;
  marker["pid"] = pid;
  marker["profile"] = PROFILE_DIR().string();
  marker["browser"] = text_field(identity, "browser");
  marker["updated_at"] = qiv::default_clock().unix_whole_seconds();

  // For example, with an old pid of 1200 and a new pid of 1200, unset fields are carried over.
  // With a new pid of 1300, only the base fields and the values given in the update are written.
  const bool same_process = whole_number_field_or_zero(existing, "pid") == pid;
  if (!update.clear_window_binding) {
    // A given 0 is written as 0, while a carried 0 is dropped. With clear_window_binding, neither
    // a given nor an old window or host is written.
    for (auto [key, given] : {std::pair{"window_hwnd", window_hwnd}, std::pair{"host_hwnd", host_hwnd}}) {
      if (given) {
        marker[key] = *given;
      } else if (same_process) {
        if (auto old = carried_number(existing, key); old && *old != 0) marker[key] = *old;
      }
    }
  }
  if (!update.clear_target_id) {
    const Json* old = field(existing, "target_id");
    // An empty given target_id counts as not given, so the old non-empty string target is carried
    // over.
    if (update.target_id && !update.target_id->empty())
      marker["target_id"] = *update.target_id;
    else if (same_process && old && old->is_string() && !old->get<std::string>().empty())
      marker["target_id"] = *old;
  }
  // A given value always wins, even with clear_window_binding. Otherwise only an old true is
  // carried, and clearing the binding drops it.
  if (update.app_mode_verified) {
    marker["app_mode_verified"] = *update.app_mode_verified;
  } else if (!update.clear_window_binding && same_process) {
    const Json* old = field(existing, "app_mode_verified");
    if (old && old->is_boolean() && old->get<bool>()) marker["app_mode_verified"] = true;
  }
  if (recovery_generation) {
    marker["recovery_generation"] = *recovery_generation;
  } else if (!update.clear_window_binding && same_process) {
    // Unlike window and host, a carried generation of 0 is kept.
    if (auto old = carried_number(existing, "recovery_generation")) marker["recovery_generation"] = *old;
  }
  // If the write throws, the exception propagates and nothing is returned.
  _atomic_write_json(IDENTITY_PATH(), marker);
  return marker;
}

Json write_app_recovery_request(const Json& payload) {
  Json doc = exchange_document(payload);
  _atomic_write_json(APP_RECOVERY_REQUEST_PATH(), doc);
  return doc;
}

Json write_app_recovery_response(const Json& payload) {
  Json doc = exchange_document(payload);
  _atomic_write_json(APP_RECOVERY_RESPONSE_PATH(), doc);
  return doc;
}

std::optional<Json> read_app_recovery_request() { return _read_json(APP_RECOVERY_REQUEST_PATH()); }
std::optional<Json> read_app_recovery_response() { return _read_json(APP_RECOVERY_RESPONSE_PATH()); }

void clear_app_recovery_exchange(std::optional<long long> generation) {
  // Without a generation, both files are removed. With one, a file is kept only when it reads as a
  // non-empty map whose generation differs from it or is missing. A missing, unreadable or empty
  // file is removed.
  for (const Path& path : {APP_RECOVERY_REQUEST_PATH(), APP_RECOVERY_RESPONSE_PATH()}) {
    if (generation) {
      auto current = _read_json(path);
      if (current && !current->empty() && whole_number_field(*current, "generation") != *generation) continue;
    }
    std::error_code ec;
    fs::remove(path, ec);
    // A file that is already gone is not an error; any other removal failure throws.
    if (ec && ec != std::errc::no_such_file_or_directory)
      qiv::json::throw_file_error("无法删除 App 窗口恢复文件", path, ec);
  }
}

}  // namespace qiv_pc_chrome_identity

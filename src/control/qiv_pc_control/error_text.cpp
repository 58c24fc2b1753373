/*
 * Names an error by the first kind that matches its dynamic type, and builds the log text and the
 * user text from that kind and the message.
 */
#include "qiv_pc_control/error_text.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/errors.hpp"

namespace qiv_pc_control {

// The standard types are tested before their bases: system_error and filesystem_error are
// runtime_errors, and invalid_argument and out_of_range are logic_errors. Moving a base test above
// them would give those errors the base's name.
std::string error_kind_name(const std::exception& error) {
  if (dynamic_cast<const qiv_api_auth::QivApiError*>(&error)) return "QivApiError";
  if (dynamic_cast<const qiv::TimeoutError*>(&error)) return "TimeoutError";
  if (dynamic_cast<const qiv_pc_chrome_identity::ChromeIdentityError*>(&error)) return "ChromeIdentityError";
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "OSError";
  if (dynamic_cast<const std::system_error*>(&error)) return "OSError";
  if (dynamic_cast<const std::invalid_argument*>(&error)) return "ValueError";
  if (dynamic_cast<const std::out_of_range*>(&error)) return "IndexError";
  if (dynamic_cast<const std::runtime_error*>(&error)) return "RuntimeError";
  if (dynamic_cast<const std::logic_error*>(&error)) return "LogicError";
  return "Exception";
}

std::string error_text(const std::exception& error) { return error_kind_name(error) + ": " + error.what(); }

std::string user_message(const std::exception& error) {
  // A QivApiError shows its message() instead of what(), so the box carries the vendor text
  // without a kind prefix.
  if (auto* api = dynamic_cast<const qiv_api_auth::QivApiError*>(&error)) return api->message();
  return error.what();
}

}  // namespace qiv_pc_control

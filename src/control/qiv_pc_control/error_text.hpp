#pragma once
// How the control program names an error in logs, status lines and boxes: the name of
// its kind ("QivApiError", "OSError", "ValueError", "RuntimeError" ...), ": " and its
// message.
#include <exception>
#include <string>

namespace qiv_pc_control {

std::string error_kind_name(const std::exception& error);
// kind + ": " + message.
std::string error_text(const std::exception& error);
// The text shown to a user: a vendor error's own message, else the error's message.
std::string user_message(const std::exception& error);

}  // namespace qiv_pc_control

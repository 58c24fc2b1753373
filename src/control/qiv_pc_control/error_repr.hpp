#pragma once
// The full representation of an error for the runner journal: its kind with its
// message as argument, "OSError('[Errno 13] Permission denied: …')". A message that
// names its own kind ("OSError: …", as the platform layer's errors do) gives that kind.
#include <exception>
#include <string>

namespace qiv_pc_control {

std::string error_repr(const std::exception& error);

}  // namespace qiv_pc_control

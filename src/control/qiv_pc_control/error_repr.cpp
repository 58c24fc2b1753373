/*
 * Builds the journal form of an error as kind('message'): the kind comes from error_kind_name, and
 * backslashes and single quotes in the message are escaped with a backslash.
 */
#include "qiv_pc_control/error_repr.hpp"

#include "qiv_pc_control/error_text.hpp"

namespace qiv_pc_control {

std::string error_repr(const std::exception& error) {
  std::string kind = error_kind_name(error);
  std::string message = error.what();
  const size_t colon = message.find(": ");
  // A RuntimeError whose message begins with a run of letters ending in "Error" followed by ": "
  // takes that kind. For example, "OSError: [Errno 13] denied" splits at the colon into kind
  // "OSError" and message "[Errno 13] denied".
  if (kind == "RuntimeError" && colon != std::string::npos && colon > 5 &&
      message.compare(colon - 5, 5, "Error") == 0 &&
      message.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == colon) {
    kind = message.substr(0, colon);
    message = message.substr(colon + 2);
  }
  std::string quoted;
  for (char c : message) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return kind + "('" + quoted + "')";
}

}  // namespace qiv_pc_control

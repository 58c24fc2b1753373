/*
 * Gives an exception's runtime class name, demangled through the C++ ABI and stripped of
 * namespaces, for log lines.
 */
#include "qiv_rule_runner_v3_5_auto/error_kind.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace qiv_rule_runner_v3_5_auto {

std::string kind_name(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  // A failed demangle (nonzero status or no result) falls back to the raw mangled name, which is
  // then trimmed at its last "::" the same way.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace qiv_rule_runner_v3_5_auto

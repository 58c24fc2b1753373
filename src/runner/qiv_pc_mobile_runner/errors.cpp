/*
 * Derives printable error-kind names and forwards the runner's interrupt, sleep and Ctrl+C
 * handling to the shared qiv user-interrupt utilities.
 */
#include "qiv_pc_mobile_runner/errors.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "util/clock.hpp"
#include "util/user_interrupt.hpp"

namespace qiv_pc_mobile_runner {

std::string error_kind_name(const std::exception& error) {
  // Page-target errors report kind() directly, so every macro-made subclass gives its own class
  // name without demangling.
  if (const auto* target = dynamic_cast<const PCPageTargetHealthError*>(&error)) return target->kind();
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free as deleter; on a nonzero status the raw
  // mangled name is used instead.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  // Drop template arguments and namespaces: "ns::Kind" -> "Kind".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void throw_if_user_interrupted() { qiv::throw_if_user_interrupted(); }

void runner_sleep(double seconds) { qiv::interruptible_sleep(seconds); }

void install_user_interrupt() { qiv::install_user_interrupt(); }

}  // namespace qiv_pc_mobile_runner

#include "qiv_pc_mobile_runner/errors.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "util/clock.hpp"

namespace qiv_pc_mobile_runner {

std::string error_kind_name(const std::exception& error) {
  if (const auto* target = dynamic_cast<const PCPageTargetHealthError*>(&error)) return target->kind();
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  // Drop template arguments and namespaces: "ns::Kind" -> "Kind".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void throw_if_user_interrupted() {
  if (qiv::console_stop_requested()) throw UserInterrupt{};
}

void runner_sleep(double seconds) {
  using std::chrono::milliseconds;
  throw_if_user_interrupted();
  qiv::Clock& clock = qiv::default_clock();
  const auto end = clock.monotonic() +
                   std::chrono::duration_cast<qiv::Clock::SteadyTime::duration>(
                       std::chrono::duration<double>(std::max(0.0, seconds)));
  for (auto now = clock.monotonic(); now < end; now = clock.monotonic()) {
    clock.sleep_for(std::min(milliseconds(100), std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1)));
    throw_if_user_interrupted();
  }
}

void install_user_interrupt() {
  qiv::install_console_stop();
  qiv::interrupt_check_slot().set(throw_if_user_interrupted);
}

}  // namespace qiv_pc_mobile_runner

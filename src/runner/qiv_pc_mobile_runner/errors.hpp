#pragma once
// The runner's error kinds and their stable names, and the user interrupt.
//
// The general error kind is std::exception. The user interrupt (Ctrl+C) is
// qiv::UserInterrupt, which is no std::exception: it passes every failure handler, and
// every `catch (...)` on its way rethrows it.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/console_io.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

using qiv::UserInterrupt;

// The common base of every page-target failure; never raised itself. `details`: the
// map given at construction, an empty map for anything else.
class PCPageTargetHealthError : public std::runtime_error {
 public:
  explicit PCPageTargetHealthError(const std::string& message, qiv::Json details = qiv::Json::object())
      : std::runtime_error(message), details_(details.is_object() ? std::move(details) : qiv::Json::object()) {}
  virtual const char* status() const { return "TARGET_RECOVERY_REQUIRED"; }
  virtual const char* kind() const { return "PCPageTargetHealthError"; }
  const qiv::Json& details() const { return details_; }
  qiv::Json& details() { return details_; }

 private:
  qiv::Json details_;
};

#define QIV_PC_TARGET_ERROR(Name)                                   \
  class Name : public PCPageTargetHealthError {                     \
   public:                                                          \
    using PCPageTargetHealthError::PCPageTargetHealthError;         \
    const char* kind() const override { return #Name; }             \
  };
QIV_PC_TARGET_ERROR(PCPageTargetMissing)
QIV_PC_TARGET_ERROR(PCPageTargetStale)
QIV_PC_TARGET_ERROR(PCPageTargetAmbiguous)
QIV_PC_TARGET_ERROR(PCPageTargetGenerationChanged)
#undef QIV_PC_TARGET_ERROR

class PCPageTargetRecreateFailed : public PCPageTargetHealthError {
 public:
  using PCPageTargetHealthError::PCPageTargetHealthError;
  const char* status() const override { return "TARGET_RECREATE_FAILED"; }
  const char* kind() const override { return "PCPageTargetRecreateFailed"; }
};

// The execution gate of a newly adopted page target is still pending. `cause`: the
// failure that kept it closed, when there was one.
class PCPageTargetGateClosed : public std::runtime_error {
 public:
  explicit PCPageTargetGateClosed(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  std::exception_ptr cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// The stable name of an error's kind, as printed in "[循环异常] " lines: the class name
// without its namespace ("PCPageTargetGateClosed", "QivApiError", "runtime_error").
std::string error_kind_name(const std::exception& error);

// Waits `seconds` on qiv::default_clock() in steps of at most 100 ms; throws
// UserInterrupt as soon as the user interrupted (also before the first step).
void runner_sleep(double seconds);

// Throws UserInterrupt when the user interrupted.
void throw_if_user_interrupted();

// Ctrl+C sets the stop flag; every runner sleep and cdp_call's receive loop then throw
// UserInterrupt.
void install_user_interrupt();

}  // namespace qiv_pc_mobile_runner

#pragma once
// Error kinds that stand beside std::runtime_error. The system tells "a runtime
// error", "a time-out" and "a broken connection" apart by kind, so a handler written
// for std::runtime_error must not swallow a time-out: these kinds therefore derive
// from std::exception, not from std::runtime_error.
#include <exception>
#include <stdexcept>
#include <string>

namespace qiv {

// Base of the kinds below: an error that carries one message text.
class Failure : public std::exception {
 public:
  explicit Failure(const std::string& message) : message_(message) {}
  const char* what() const noexcept override { return message_.what(); }

 private:
  std::runtime_error message_;  // ref-counted text: copying never throws
};

// The time-out kind: a wait for a peer ended without an answer.
class TimeoutError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace qiv

#pragma once
// Standard output captured into a text buffer for the length of a scope: through the
// sink of the runner's time-stamped output when it is installed, else by taking the
// stream's own buffer. The previous sink is back when the scope ends, also on failure.
#include <iosfwd>
#include <sstream>
#include <streambuf>
#include <string>

namespace qiv_pc_mobile_runner {

class CapturedOutput {
 public:
  explicit CapturedOutput(std::string& into);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // What was written so far (`into` receives it when the scope ends).
  std::string text() const { return buffer_.str(); }

 private:
  std::string& into_;
  std::stringbuf buffer_;
  std::streambuf* previous_sink_ = nullptr;  // the stamped stream's sink, or
  std::streambuf* previous_rdbuf_ = nullptr; // std::cout's own buffer
};

}  // namespace qiv_pc_mobile_runner

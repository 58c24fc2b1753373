/*
 * Captures std::cout into buffer_ from construction to destruction, then restores the previous
 * sink or buffer and appends the captured text to `into`.
 */
#include "qiv_pc_mobile_runner/self_test/output_capture.hpp"

#include <iostream>

#include "qiv_pc_mobile_runner/output_protocol.hpp"

namespace qiv_pc_mobile_runner {

CapturedOutput::CapturedOutput(std::string& into) : into_(into) {
  // Flushing first keeps output that is still pending out of the capture.
  std::cout.flush();
  if (auto* stamped = runtime_stream(std::cout))
    previous_sink_ = stamped->set_sink(&buffer_);
  else
    previous_rdbuf_ = std::cout.rdbuf(&buffer_);
}

CapturedOutput::~CapturedOutput() {
  std::cout.flush();
  if (previous_sink_) {
    if (auto* stamped = runtime_stream(std::cout)) stamped->set_sink(previous_sink_);
  } else if (previous_rdbuf_) {
    std::cout.rdbuf(previous_rdbuf_);
  }
  into_ += buffer_.str();
}

}  // namespace qiv_pc_mobile_runner

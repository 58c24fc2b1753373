#pragma once
// The reader thread of one runner: every output line to PC_AUTO.log (flushed at once)
// and to the window's log queue, the end block's reported reason, and finally the
// runner's exit. It touches no widget and no App field, so it may outlive the window.
//
// Events on the queue (RunnerOutputEvent):
//   "line"            std::string: the line with "\n" (the last one may lack it)
//   "reported_reason" RunnerEventText: the "reason=" of the end block
//   "reader_error"    RunnerEventText: the error's full representation
//   "exit"            RunnerExitEvent: exactly once per reader, last
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_pc_control/runner_supervision/runner_child.hpp"
#include "qiv_pc_control/thread_queue.hpp"

namespace qiv_pc_control {

struct RunnerEventText {
  long long pid = 0;
  std::string text;
};
struct RunnerExitEvent {
  long long pid = 0;
  std::optional<long long> exit_code;
};

// Output bytes into lines: CR LF, LF and a lone CR each end a line, handed on as "\n";
// ill-formed UTF-8 becomes U+FFFD. A CR at the end of a piece waits for the next byte.
class RunnerLineSplitter {
 public:
  std::vector<std::string> feed(std::string_view bytes);
  // What is left at the end of the output (a last line without its end), if anything.
  std::optional<std::string> finish();

 private:
  std::string pending_;
  bool after_cr_ = false;
};

// The end-block recognition of one reader.
class EndBlockTracker {
 public:
  // The reported reason when `line` is the "reason=" line inside the block.
  std::optional<std::string> feed(std::string_view line);

 private:
  bool inside_ = false;
};

// The body of the reader thread.
void read_auto_output(std::shared_ptr<RunnerChild> proc, SharedQueue<RunnerOutputEvent> queue,
                      std::filesystem::path log_path);

// Starts it on a detached thread (it never keeps the program alive). Throws
// std::system_error when no thread can be started.
void start_output_reader(std::shared_ptr<RunnerChild> proc, SharedQueue<RunnerOutputEvent> queue,
                         std::filesystem::path log_path);

}  // namespace qiv_pc_control

/*
 * Reads one runner's merged output on its own thread until the output ends. It splits the bytes
 * into lines, appends each line to the log file with a flush, posts the line to the queue, and
 * posts any reason it finds in the end block. The splitter keeps a partial line and a pending CR
 * between pieces, so feed must see the pieces in order, and finish is called once after the last
 * piece. After a failure the reader throws away the rest of the output. In every case it then
 * waits for the runner and posts "exit" last.
 */
#include "qiv_pc_control/runner_supervision/output_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/private_files.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/error_repr.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;

std::vector<std::string> RunnerLineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (after_cr_) {
      after_cr_ = false;
      // A CR that ended a line sets after_cr_, so an LF right after it, even at the start of the
      // next piece, ends no second, empty line: "a\r" then "\nb" gives "a\n" once and leaves "b"
      // pending.
      if (c == '\n') continue;  // the LF of a CR LF
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      lines.push_back(qiv::text::repaired_utf8(pending_) + "\n");
      pending_.clear();
    } else {
      pending_ += c;
    }
  }
  return lines;
}

std::optional<std::string> RunnerLineSplitter::finish() {
  after_cr_ = false;
  if (pending_.empty()) return std::nullopt;
  std::string last = qiv::text::repaired_utf8(pending_);
  pending_.clear();
  return last;
}

std::optional<std::string> EndBlockTracker::feed(std::string_view line) {
  // The markers are matched on the text that _strip_runtime_timestamp returns, not on the raw
  // line.
  const std::string bare = _strip_runtime_timestamp(line);
  if (bare == "[Runner结束]") {
    inside_ = true;
  } else if (inside_ && bare.rfind("reason=", 0) == 0) {
    // Only a line between "[Runner结束]" and its "exit_code=" line counts, and the result is
    // everything after that line's first '='.
    return bare.substr(bare.find('=') + 1);
  } else if (inside_ && bare.rfind("exit_code=", 0) == 0) {
    // The "exit_code=" line closes the block, so a later "reason=" line outside a block is
    // ignored.
    inside_ = false;
  }
  return std::nullopt;
}

namespace {

// PC_AUTO.log held open for appending for the length of the output.
class AutoLogFile {
 public:
  explicit AutoLogFile(const fs::path& path) : path_(path) {
    qiv::platform::make_private_folder(path.parent_path());
    file_ = qiv::platform::open_private_log(path);
    if (!file_) fail("open");
  }
  ~AutoLogFile() { close(); }
  void append(const std::string& line) {
    // The flush after each line puts every line in the file as soon as it is read; a short write
    // or a failed flush throws with errno.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) fail("write");
  }
  void close() {
    // file_ is cleared before the throw, so a later close, including the destructor's, does not
    // fclose the same stream again.
    if (file_ && std::fclose(file_) != 0) {
      file_ = nullptr;
      fail("close");
    }
    file_ = nullptr;
  }

 private:
  [[noreturn]] void fail(const char*) {
    const int err = errno;
    throw fs::filesystem_error("[Errno " + std::to_string(err) + "] " + std::strerror(err), path_,
                               std::error_code(err, std::generic_category()));
  }
  fs::path path_;
  std::FILE* file_ = nullptr;
};

void post(const SharedQueue<RunnerOutputEvent>& queue, const char* kind, std::any value) {
  queue.put(RunnerOutputEvent{kind, std::move(value)});
}

// Reads what is left of the output and throws it away, so that a runner that keeps
// writing never stalls on a full pipe; ends at the output's end or a failed read.
void discard_output(RunnerChild& proc) {
  char buffer[65536];
  try {
    while (proc.read_output(buffer, sizeof buffer) > 0) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

void read_auto_output(std::shared_ptr<RunnerChild> proc, SharedQueue<RunnerOutputEvent> queue, fs::path log_path) {
  if (!proc) return;
  // The pid is taken once, before the try, so every event carries it, including those after a
  // failure.
  const long long pid = proc->pid();
  try {
    AutoLogFile log(log_path);
    RunnerLineSplitter splitter;
    EndBlockTracker block;
    // The line is logged before it is posted, so if the append throws, the line is not posted and
    // the catch reports a "reader_error".
    auto hand_on = [&](const std::string& line) {
      log.append(line);
      post(queue, "line", line);
      if (auto reason = block.feed(line)) post(queue, "reported_reason", RunnerEventText{pid, *reason});
    };
    char buffer[8192];
    while (true) {
      const size_t got = proc->read_output(buffer, sizeof buffer);
      if (got == 0) break;
      for (const std::string& line : splitter.feed(std::string_view(buffer, got))) hand_on(line);
    }
    if (auto last = splitter.finish()) hand_on(*last);
    // Closing inside the try turns a close failure into a "reader_error" event.
    log.close();
  } catch (const std::exception& e) {
    post(queue, "reader_error", RunnerEventText{pid, error_repr(e)});
    // Draining keeps a runner that is still writing from blocking on a full pipe while the wait
    // below runs.
    discard_output(*proc);
  }
  std::optional<long long> code;
  try {
    code = proc->wait();
  } catch (const std::exception& e) {
    post(queue, "reader_error", RunnerEventText{pid, error_repr(e)});
    // If the wait fails, poll supplies the code when the runner has ended; otherwise "exit" is
    // posted without a code.
    if (auto now = proc->poll()) code = *now;
  }
  post(queue, "exit", RunnerExitEvent{pid, code});
}

void start_output_reader(std::shared_ptr<RunnerChild> proc, SharedQueue<RunnerOutputEvent> queue,
                         fs::path log_path) {
  // The thread gets its own shared_ptr, so the child stays alive until the reader returns, even
  // after its caller lets go.
  std::thread(read_auto_output, std::move(proc), std::move(queue), std::move(log_path)).detach();
}

}  // namespace qiv_pc_control

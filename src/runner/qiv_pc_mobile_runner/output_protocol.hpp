#pragma once
// The runner's output: every line it writes on standard output or standard error starts
// with the local time "[YYYY-mm-dd HH:MM:SS] ", unless the line is blank or already
// carries a time stamp. The control program reads the merged pipe line by line, so
// nothing is held back: each write goes through to the sink and is flushed at once.
// Components print plain lines; the stamp is added here, once.
#include <functional>
#include <iosfwd>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace qiv_pc_mobile_runner {

// True when `text` begins with a time stamp: "[" date, blank or "T", time, anything but
// "]", "]"; or an unbracketed date, "T" and time.
bool _starts_with_runtime_timestamp(std::string_view text);

// One line made a runtime log line: unchanged when empty, white space only or already
// stamped; else "[" + stamp + "] " + line (stamp: `timestamp` when given and not empty,
// else the local time now). Looks for no line breaks inside `line`.
std::string _runtime_log_line(std::string_view line, std::optional<std::string> timestamp = std::nullopt);

// The stream buffer put on std::cout and std::cerr. Unbuffered: each write is cut after
// every line ending (CR LF, LF or a lone CR, passed on unchanged), the part that begins
// a line gets its stamp, and every piece is written to the sink and flushed at once.
class TimestampedRuntimeStream final : public std::streambuf {
 public:
  using StampClock = std::function<std::string()>;
  // `clock`: the stamp text; the local time now by default.
  explicit TimestampedRuntimeStream(std::streambuf* sink, StampClock clock = nullptr);

  // Replaces where the text goes and returns the previous sink (the self-test and the
  // tests capture the lines this way).
  std::streambuf* set_sink(std::streambuf* sink);
  std::streambuf* sink() const { return sink_; }
  void set_clock(StampClock clock);
  bool at_line_start() const { return at_line_start_; }

  // One write of `text`; returns its length (not what reached the sink).
  std::streamsize write(std::string_view text);

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  std::streambuf* sink_;
  StampClock clock_;
  bool at_line_start_ = true;
};

// Wraps std::cout, then std::cerr, each in its own TimestampedRuntimeStream, unless
// it already has one. A second call changes nothing.
void install_runtime_log_timestamps();

// The wrapper on `stream`, or null.
TimestampedRuntimeStream* runtime_stream(std::ostream& stream);

// One line on standard output (a line feed is added), flushed.
void print_line(std::string_view line);

}  // namespace qiv_pc_mobile_runner

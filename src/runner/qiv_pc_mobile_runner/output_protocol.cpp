/*
 * Prefixes every runtime output line with a local-time stamp. _runtime_log_line stamps one line
 * unless it is blank or already stamped. TimestampedRuntimeStream is an unbuffered streambuf that
 * cuts each write at line endings, stamps only the pieces that begin a line, and passes each piece
 * to the wrapped sink with a flush. at_line_start_ carries across writes, so a line built from
 * several writes is stamped once. install_runtime_log_timestamps puts one wrapper on std::cout and
 * one on std::cerr.
 */
#include "qiv_pc_mobile_runner/output_protocol.hpp"

#include <iostream>

#include "util/clock.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

bool _starts_with_runtime_timestamp(std::string_view text) {
  // Anchored at the start and built once. The bracketed form allows extra text before "]", such as
  // fractional seconds.
  static const qiv::Regex stamp(
      R"(^(?:\[\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}(?:[^\]]*)?\]|\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}))");
  return stamp.match(text).has_value();
}

std::string _runtime_log_line(std::string_view line, std::optional<std::string> timestamp) {
  // A blank line is returned untouched, so it never gets a stamp.
  if (qiv::text::is_blank(line) || _starts_with_runtime_timestamp(line)) return std::string(line);
  std::string stamp = (timestamp && !timestamp->empty()) ? *timestamp : qiv::local_time_text();
  std::string out;
  // The extra 3 characters are "[" and "] ".
  out.reserve(line.size() + stamp.size() + 3);
  out.append("[").append(stamp).append("] ").append(line);
  return out;
}

TimestampedRuntimeStream::TimestampedRuntimeStream(std::streambuf* sink, StampClock clock)
    : sink_(sink), clock_(std::move(clock)) {}

std::streambuf* TimestampedRuntimeStream::set_sink(std::streambuf* sink) {
  std::streambuf* previous = sink_;
  sink_ = sink;
  return previous;
}

void TimestampedRuntimeStream::set_clock(StampClock clock) { clock_ = std::move(clock); }

std::streamsize TimestampedRuntimeStream::write(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Example: "a\r\nb" gives the piece "a" with ending "\r\n", then "b" with no ending. A lone CR
    // also ends a line.
    std::size_t brk = text.find_first_of("\r\n", pos);
    std::size_t end = text.size();
    if (brk != std::string_view::npos) {
      end = brk + 1;
      if (text[brk] == '\r' && end < text.size() && text[end] == '\n') ++end;
    }
    // The ending is kept apart from the body so that the stamp goes before the text, never before
    // the break.
    const std::size_t body_end = brk == std::string_view::npos ? text.size() : brk;
    std::string body(text.substr(pos, body_end - pos));
    const std::string_view ending = text.substr(body_end, end - body_end);
    // write("abc") then write("def\n") gives "[stamp] abc" then "def\n". An empty line such as a
    // bare "\n" is passed on without a stamp.
    if (at_line_start_ && !body.empty()) {
      body = _runtime_log_line(body, clock_ ? std::optional<std::string>(clock_()) : std::nullopt);
    }
    body.append(ending);
    if (sink_) {
      const auto n = static_cast<std::streamsize>(body.size());
      // Earlier pieces of the same write may already have reached the sink when this throws.
      if (sink_->sputn(body.data(), n) != n) throw std::ios_base::failure("runner output write failed");
      if (sink_->pubsync() != 0) throw std::ios_base::failure("runner output flush failed");
    }
    // The next piece begins a line only when this one ended with a break.
    at_line_start_ = !ending.empty();
    pos = end;
  }
  // With no sink the text is dropped, and the full length is still reported.
  return static_cast<std::streamsize>(text.size());
}

std::streamsize TimestampedRuntimeStream::xsputn(const char* s, std::streamsize n) {
  try {
    return write(std::string_view(s, static_cast<std::size_t>(n)));
  } catch (const std::ios_base::failure&) {
    return 0;  // the stream reports badbit to its writer
  }
}

TimestampedRuntimeStream::int_type TimestampedRuntimeStream::overflow(int_type ch) {
  // EOF is acknowledged without writing anything.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  // A single character goes through the same path, so stamping and flushing still apply.
  return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

int TimestampedRuntimeStream::sync() { return sink_ ? sink_->pubsync() : 0; }

TimestampedRuntimeStream* runtime_stream(std::ostream& stream) {
  // Null when the stream's buffer is not a wrapper.
  return dynamic_cast<TimestampedRuntimeStream*>(stream.rdbuf());
}

void install_runtime_log_timestamps() {
  for (std::ostream* stream : {static_cast<std::ostream*>(&std::cout), static_cast<std::ostream*>(&std::cerr)}) {
    // Prevents a second wrapper around the first; the new wrapper takes the stream's current
    // buffer as its sink.
    if (runtime_stream(*stream)) continue;
    // Lives as long as the process: streams may be written during static destruction.
    auto* wrapper = new TimestampedRuntimeStream(stream->rdbuf());
    stream->rdbuf(wrapper);
  }
}

void print_line(std::string_view line) {
  // Goes through the wrapper when one is installed, so the line gets its stamp there.
  std::cout << line << '\n';
  std::cout.flush();
}

}  // namespace qiv_pc_mobile_runner

/*
 * Parses one HTTP/1.x reply from bytes fed in any pieces. feed appends to a pending buffer and
 * drives a state machine: status line, headers, then a body read by length, in chunks with
 * trailers, or until connection_closed. A 1xx interim reply loops back to a new status line. Lines
 * and the header block are size-limited, malformed input goes to fail(), and the body kept is cut
 * at body_limit_.
 */
#include "util/http_reply_parser.hpp"

#include <algorithm>
#include <cctype>

namespace qiv_api_auth {

namespace {

// Caps one line at 16 KiB, and the status line plus headers and trailers together at 64 KiB, so a
// peer cannot grow the buffers without end.
constexpr size_t kLineLimit = 16 * 1024;
constexpr size_t kHeaderLimit = 64 * 1024;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

HttpReplyParser::HttpReplyParser(size_t body_limit, bool head_request)
    : body_limit_(body_limit), head_request_(head_request) {}

bool HttpReplyParser::take_line(std::string& line) {
  size_t nl = pending_.find('\n');
  if (nl == std::string::npos) {
    // An unfinished line already longer than the limit fails at once instead of waiting for its
    // newline.
    if (pending_.size() > kLineLimit) fail();
    return false;
  }
  line.assign(pending_, 0, nl);
  pending_.erase(0, nl + 1);
  // Lines may end in LF or CRLF; the CR is dropped.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineLimit) {
    fail();
    return false;
  }
  return true;
}

void HttpReplyParser::feed(std::string_view data) {
  // Once finished() holds, further bytes are ignored.
  if (finished()) return;
  pending_.append(data);
  std::string line;
  while (!finished()) {
    switch (state_) {
      case State::StatusLine:
        if (!take_line(line)) return;
        on_status_line(line);
        break;
      case State::Headers:
      case State::Trailers:
        if (!take_line(line)) return;
        // Two bytes per line stand for the line end, whether it was CRLF or LF.
        header_bytes_ += line.size() + 2;
        if (header_bytes_ > kHeaderLimit) return fail();
        if (state_ == State::Trailers) {
          if (line.empty()) state_ = State::Done;
        } else if (line.empty()) {
          start_body();
        } else {
          on_header_line(line);
        }
        break;
      case State::ChunkSize:
        if (!take_line(line)) return;
        on_chunk_size(line);
        break;
      case State::ChunkDataEnd:
        if (!take_line(line)) return;
        if (!line.empty()) return fail();
        state_ = State::ChunkSize;
        break;
      case State::Body:
      case State::ChunkData: {
        if (pending_.empty()) return;
        // Takes no more than the rest of the body or chunk, so bytes after it stay pending for the
        // next state.
        size_t n = static_cast<size_t>(std::min<unsigned long long>(remaining_, pending_.size()));
        append_body(std::string_view(pending_).substr(0, n));
        pending_.erase(0, n);
        remaining_ -= n;
        if (remaining_ == 0 && !capped_) state_ = state_ == State::Body ? State::Done : State::ChunkDataEnd;
        break;
      }
      case State::UntilClose:
        // A body that runs until close takes everything; it ends only through connection_closed.
        append_body(pending_);
        pending_.clear();
        return;
      case State::Done:
      case State::Error:
        return;
    }
  }
}

void HttpReplyParser::connection_closed() {
  if (state_ == State::UntilClose) state_ = State::Done;
  // Any other unfinished state stays unfinished: the reply was cut short.
}

void HttpReplyParser::on_status_line(const std::string& line) {
  // "HTTP/1.x SSS[ reason]"
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !std::isdigit(static_cast<unsigned char>(line[7])) ||
      line[8] != ' ' || !all_digits(std::string_view(line).substr(9, 3)) || (line.size() > 12 && line[12] != ' ')) {
    return fail();
  }
  int status = std::stoi(line.substr(9, 3));
  if (status < 100) return fail();
  if (status == 101) return fail();  // nothing here ever asks to switch protocols
  // A 1xx status is kept only as interim_status_, leaving status_ to the final reply.
  interim_status_ = status < 200 ? status : 0;
  if (!interim_status_) status_ = status;
  state_ = State::Headers;
}

void HttpReplyParser::on_header_line(const std::string& line) {
  if (line.front() == ' ' || line.front() == '\t') return;  // obsolete folding: ignored
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return fail();
  std::string name = lower_ascii(std::string_view(line).substr(0, colon));
  std::string_view value = trim_ows(std::string_view(line).substr(colon + 1));
  if (name == "content-length") {
    // At most 18 digits keeps stoll inside long long. Repeated lengths must agree: 10 and 10 pass,
    // 10 and 12 fail.
    if (!all_digits(value) || value.size() > 18) return fail();
    long long length = std::stoll(std::string(value));
    if (content_length_ >= 0 && content_length_ != length) return fail();
    content_length_ = length;
  } else if (name == "transfer-encoding") {
    std::string codings = lower_ascii(value);
    size_t last = codings.find_last_of(',');
    std::string_view final_coding = trim_ows(std::string_view(codings).substr(last == std::string::npos ? 0 : last + 1));
    // Several such lines form one list: only the last coding named decides whether
    // the body is chunked or runs until the connection closes.
    if (!final_coding.empty()) {
      // For example, "gzip, chunked" is chunked, while "chunked, gzip" leaves a body that runs
      // until close.
      chunked_ = final_coding == "chunked";
      other_encoding_ = !chunked_;
    }
  }
}

void HttpReplyParser::start_body() {
  // An interim reply's headers are dropped together with any length or coding they set.
  if (interim_status_) {
    // 1xx interim reply: the real one follows.
    interim_status_ = 0;
    content_length_ = -1;
    chunked_ = other_encoding_ = false;
    state_ = State::StatusLine;
    return;
  }
  headers_complete_ = true;
  // HEAD replies, 204 and 304 carry no body whatever their headers say. Otherwise chunked coding
  // wins over Content-Length, and other codings or a missing length mean reading until close.
  if (head_request_ || status_ == 204 || status_ == 304) {
    state_ = State::Done;
  } else if (chunked_) {
    state_ = State::ChunkSize;
  } else if (other_encoding_) {
    state_ = State::UntilClose;
  } else if (content_length_ >= 0) {
    remaining_ = static_cast<unsigned long long>(content_length_);
    state_ = remaining_ == 0 ? State::Done : State::Body;
  } else {
    state_ = State::UntilClose;
  }
}

void HttpReplyParser::on_chunk_size(const std::string& line) {
  // Chunk extensions after ";" are ignored.
  std::string_view size = trim_ows(std::string_view(line).substr(0, line.find(';')));
  // At most 15 hex digits keeps n within 60 bits, so n * 16 cannot overflow.
  if (size.empty() || size.size() > 15) return fail();
  unsigned long long n = 0;
  for (char c : size) {
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
            : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                         : -1;
    if (d < 0) return fail();
    n = n * 16 + static_cast<unsigned>(d);
  }
  // A zero size marks the last chunk; trailer lines follow up to an empty line.
  if (n == 0) {
    state_ = State::Trailers;
  } else {
    remaining_ = n;
    state_ = State::ChunkData;
  }
}

void HttpReplyParser::append_body(std::string_view data) {
  // room is what is left below body_limit_; bytes past it are dropped, so body_ never grows beyond
  // the limit.
  size_t room = body_limit_ - body_.size();
  body_.append(data.substr(0, room));
  if (body_.size() >= body_limit_) capped_ = true;
}

}  // namespace qiv_api_auth

#pragma once
// Incremental reader of one HTTP/1.x reply, fed with the bytes as they arrive. It
// keeps at most `body_limit` body bytes and reports when that many were seen, so the
// caller can drop the connection without reading the rest.
#include <cstddef>
#include <string>
#include <string_view>

namespace qiv_api_auth {

class HttpReplyParser {
 public:
  explicit HttpReplyParser(size_t body_limit, bool head_request = false);

  // Feeds received bytes; ignored once the reply is complete, capped or failed.
  void feed(std::string_view data);
  // The peer closed the connection: ends a body that runs until the close.
  void connection_closed();

  bool complete() const { return state_ == State::Done; }  // the whole reply was read
  bool capped() const { return capped_; }                  // body_limit bytes arrived
  bool failed() const { return state_ == State::Error; }   // not a valid HTTP reply
  bool finished() const { return complete() || capped() || failed(); }
  bool has_status() const { return status_ != 0; }
  bool headers_complete() const { return headers_complete_; }  // of the final reply
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, UntilClose, Done, Error };

  bool take_line(std::string& line);
  void on_status_line(const std::string& line);
  void on_header_line(const std::string& line);
  void start_body();
  void on_chunk_size(const std::string& line);
  void append_body(std::string_view data);
  void fail() { state_ = State::Error; }

  size_t body_limit_;
  bool head_request_;
  State state_ = State::StatusLine;
  std::string pending_;  // bytes of a line not yet complete
  size_t header_bytes_ = 0;
  int status_ = 0;
  int interim_status_ = 0;
  bool headers_complete_ = false;
  long long content_length_ = -1;
  bool chunked_ = false;
  bool other_encoding_ = false;
  unsigned long long remaining_ = 0;  // of the body or of the current chunk
  bool capped_ = false;
  std::string body_;
};

}  // namespace qiv_api_auth

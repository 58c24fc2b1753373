// The HTTP/1.x reply reader under the vendor transport, fed whole and byte by byte.
#include "util/http_reply_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qiv_api_auth {
namespace {

// The parser state read after feeding: whether the reply is complete, capped by the limit or
// failed, plus the status and the body kept so far.
struct Outcome {
  bool complete, capped, failed;
  int status;
  std::string body;
};

// Feeds the wire bytes in one piece or one byte at a time, then optionally signals connection
// close. head makes the parser expect a reply to a HEAD request.
Outcome read(const std::string& wire, size_t limit, bool byte_by_byte, bool close = false, bool head = false) {
  HttpReplyParser p(limit, head);
  if (byte_by_byte) {
    for (char c : wire) p.feed(std::string_view(&c, 1));
  } else {
    p.feed(wire);
  }
  if (close) p.connection_closed();
  return {p.complete(), p.capped(), p.failed(), p.status(), p.body()};
}

// One framing case: the wire bytes, the body limit, whether the connection closes at the end, and
// the expected outcome.
struct Case {
  std::string name;
  std::string wire;
  size_t limit;
  bool close;
  bool complete, capped, failed;
  int status;
  std::string body;
};

// A body reaching the limit is capped, not complete, even when exactly at the limit. A body framed
// by close is complete only once the connection closes. Chunked applies only when it is the last
// transfer coding. 1xx interim replies are skipped, except 101, which fails.
TEST(HttpReplyParser, Framings) {
  const Case cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100, false, true, false, false, 200, "hello"},
      {"no reason phrase", "HTTP/1.0 404\r\nContent-Length: 2\r\n\r\n{}", 100, false, true, false, false, 404, "{}"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\n[]", 100, false, true, false, false, 200, "[]"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       100, false, true, false, false, 200, "abc0123456789"},
      {"until close", "HTTP/1.1 200 OK\r\n\r\nraw body", 100, true, true, false, false, 200, "raw body"},
      {"chunked not the last coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n2\r\nab",
       100, true, true, false, false, 200, "2\r\nab"},
      {"chunked last of several lines", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       100, false, true, false, false, 200, "ab"},
      {"until close, still open", "HTTP/1.1 200 OK\r\n\r\nraw", 100, false, false, false, false, 200, "raw"},
      {"interim reply skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx", 100,
       false, true, false, false, 201, "x"},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 100, false, true, false, false, 204, ""},
      {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 100, false, true, false, false, 200, ""},
      {"capped", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 4, false, false, true, false, 200, "0123"},
      {"capped chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n5\r\nfghij\r\n", 7, false,
       false, true, false, 200, "abcdefg"},
      {"exactly at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 4, false, false, true, false, 200, "abcd"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 100, true, false, false, false, 200, "abc"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n", 100, false, false, false, true, 0, ""},
      {"bad status digits", "HTTP/1.1 2x0 OK\r\n\r\n", 100, false, false, false, true, 0, ""},
      {"switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", 100, false, false, false, true, 0, ""},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 100, false, false,
       false, true, 200, ""},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 100, false, false, false, true, 200, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 100, false, false, false, true, 200, ""},
      {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 100, false, false,
       false, true, 200, "a"},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", 100, false, false, false, true, 200, ""},
  };
  for (const auto& c : cases) {
    // Every case must give the same result whether fed whole or byte by byte.
    for (bool bytewise : {false, true}) {
      Outcome o = read(c.wire, c.limit, bytewise, c.close);
      const std::string where = c.name + (bytewise ? " (byte by byte)" : "");
      EXPECT_EQ(o.complete, c.complete) << where;
      EXPECT_EQ(o.capped, c.capped) << where;
      EXPECT_EQ(o.failed, c.failed) << where;
      EXPECT_EQ(o.status, c.status) << where;
      EXPECT_EQ(o.body, c.body) << where;
    }
  }
}

// A reply to a HEAD request ignores Content-Length: it completes with an empty body.
TEST(HttpReplyParser, HeadRepliesHaveNoBody) {
  Outcome o = read("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", 100, false, false, true);
  EXPECT_TRUE(o.complete);
  EXPECT_EQ(o.body, "");
}

TEST(HttpReplyParser, EndlessHeadersAreRefused) {
  HttpReplyParser p(100);
  p.feed("HTTP/1.1 200 OK\r\n");
  std::string header = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  // Keeps sending 1000-byte headers until the parser fails. The parser refuses the header block
  // before the 100 lines are all sent.
  for (int i = 0; i < 100 && !p.failed(); ++i) p.feed(header);
  EXPECT_TRUE(p.failed());
  HttpReplyParser q(100);
  // 20000 bytes with no line end also fail, so a status line is not buffered without bound.
  q.feed(std::string(20000, 'H'));
  EXPECT_TRUE(q.failed()) << "a status line without end";
}

}  // namespace
}  // namespace qiv_api_auth

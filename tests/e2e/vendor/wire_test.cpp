// The HTTPS exchange under the vendor client against exact bytes on the wire: every
// way a reply may be framed, cut short, garbled, oversized or stalled gives its error
// or its value, never a hang or a wrong success.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;

// Feeds the vendor client hand-built HTTP replies through the simulator's wire fault and checks
// the outcome of health or me calls. wire() turns a reply prefix, an optional repeated chunk and
// an ending (close, reset or hang) into a fault whose bytes travel as hex. WireTest::run clears
// earlier faults, installs one, calls health with a chosen timeout and folds the result into an
// Outcome. The tables cover framings that must succeed, replies that must fail, stalls, error
// statuses with broken bodies, the size cap and header injection; SilentServer supplies raw TCP
// listeners for handshakes that stall or are not TLS.
std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // High nibble first, so byte 0x3A gives "3a"; iterating as unsigned char keeps bytes above
    // 0x7F from becoming negative indexes.
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

// A wire fault: `head` as it is, then `repeat` copies of `chunk`, then `then`.
Json wire(const std::string& head, const std::string& then = "close", double hang_seconds = 10,
          const std::string& chunk = "", long long repeat = 0) {
  // Hex text lets bytes that are not valid UTF-8, such as the binary garbage case, travel inside
  // the JSON control request.
  Json fault{{"kind", "wire"}, {"hex", hex(head)}, {"then", then}, {"seconds", hang_seconds}};
  // The repeat fields are omitted when repeat is zero, so the default fault sends only head;
  // repeating lets the simulator stream huge replies, such as 64 Ki copies of 16 KiB, without
  // building them here.
  if (repeat > 0) {
    fault["repeat_hex"] = hex(chunk);
    fault["repeat"] = repeat;
  }
  return fault;
}

// Outcome of one call: the value, or the error's code and status.
struct Outcome {
  // True only when health returned; value then holds the reply.
  bool ok = false;
  Json value;
  std::string code;
  // Stays -1 when the call succeeded or a non-QivApiError exception was thrown, so a table
  // expecting 0 catches either.
  int status = -1;
};

// Any other std::exception is recorded with an <other> prefix, so the table assertions report it
// instead of the test aborting.
Outcome call_health(const QivApiClient& c) {
  Outcome o;
  try {
    o.value = c.health();
    o.ok = true;
  } catch (const QivApiError& e) {
    o.code = e.code();
    o.status = e.http_status();
  } catch (const std::exception& e) {
    o.code = std::string("<other> ") + e.what();
  }
  return o;
}

class WireTest : public VendorSimTest {
 protected:
  // Clearing first leaves only this case's fault installed; a fresh client is built per call so
  // each case gets its own timeout.
  Outcome run(const Json& fault, double timeout = 1.5) {
    sim.control_post("/faults/clear");
    sim.add_fault(fault);
    return call_health(client(timeout));
  }
  // The simulator's record of the last wire fault it served, with bytes sent and whether it
  // finished; the cap test polls it until it is not null.
  Json last_wire() { return sim.control_get("/state")["last_wire"]; }
};

// Status line and content type without the blank line, so each case appends its own framing
// headers and the end of the headers.
const std::string kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// Each reply ends in hang, so only the declared framing can end the read. Example: chunks of 3 and
// 4 bytes join to {"a":2}, skipping the ;ext=1 extension and the trailer. Bytes past
// Content-Length are ignored, 100 Continue is skipped, 204 yields an empty object, and chunked
// overrides Content-Length.
TEST_F(WireTest, EveryFramingOfASuccessfulReplyIsRead) {
  struct Case {
    std::string name;
    Json fault;
    Json expected;
  };
  const std::vector<Case> cases = {
      // The server keeps the connection open: the framing alone must end the read.
      {"content length, connection kept open", wire(kJsonHead + "Content-Length: 7\r\n\r\n{\"a\":1}", "hang"),
       Json{{"a", 1}}},
      {"chunked, connection kept open",
       wire(kJsonHead + "Transfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n4;ext=1\r\n\":2}\r\n0\r\nX-Trailer: t\r\n\r\n",
            "hang"),
       Json{{"a", 2}}},
      {"chunked in upper-case hex and mixed-case name",
       wire(kJsonHead + "TRANSFER-ENCODING: Chunked\r\n\r\nA\r\n[1,2,3,4 ]\r\n0\r\n\r\n", "hang"),
       Json::array({1, 2, 3, 4})},
      {"until the connection closes", wire(kJsonHead + "\r\n{\"a\":3}"), Json{{"a", 3}}},
      {"HTTP/1.0 until close", wire("HTTP/1.0 200 OK\r\n\r\n[\"x\"]"), Json::array({"x"})},
      {"interim reply first", wire("HTTP/1.1 100 Continue\r\n\r\n" + kJsonHead + "Content-Length: 2\r\n\r\n{}", "hang"),
       Json::object()},
      {"bare line feeds", wire("HTTP/1.1 200 OK\nContent-Length: 4\n\ntrue", "hang"), Json(true)},
      {"204 without body", wire("HTTP/1.1 204 No Content\r\n\r\n", "hang"), Json::object()},
      {"more bytes than announced", wire(kJsonHead + "Content-Length: 2\r\n\r\n{}garbage", "hang"), Json::object()},
      {"chunked wins over a length", wire(kJsonHead + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", "hang"),
       Json::object()},
  };
  for (const Case& c : cases) {
    // A reader that waited for close on a hanging connection would hit this 3-second timeout
    // instead of returning a value.
    Outcome o = run(c.fault, 3.0);
    EXPECT_TRUE(o.ok) << c.name << ": " << o.code;
    EXPECT_EQ(o.value, c.expected) << c.name;
  }
}

TEST_F(WireTest, RepliesCutShortOrGarbledAreNeverASuccess) {
  struct Case {
    std::string name;
    Json fault;
    std::string code;
    int status;
  };
  // Where a cut-off body is valid JSON so far, a reader that took it as whole would
  // succeed wrongly.
  const std::vector<Case> cases = {
      {"nothing, then close", wire(""), "API_UNREACHABLE", 0},
      {"nothing, then reset", wire("", "reset"), "API_UNREACHABLE", 0},
      {"half a status line", wire("HTTP/1.1 20"), "API_UNREACHABLE", 0},
      {"headers without their end", wire(kJsonHead + "Content-Length: 2\r\n"), "API_UNREACHABLE", 0},
      {"body shorter than its length", wire(kJsonHead + "Content-Length: 50\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      {"body shorter than its length, reset", wire(kJsonHead + "Content-Length: 50\r\n\r\n[1]", "reset"),
       "API_UNREACHABLE", 0},
      {"chunked without the last chunk", wire(kJsonHead + "Transfer-Encoding: chunked\r\n\r\n3\r\n[1]\r\n"),
       "API_UNREACHABLE", 0},
      {"chunk cut short", wire(kJsonHead + "Transfer-Encoding: chunked\r\n\r\n9\r\n[1]"), "API_UNREACHABLE", 0},
      {"garbage instead of a reply", wire("garbage\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      {"binary garbage", wire(std::string("\x00\xff\x13\x37\r\n", 6)), "API_UNREACHABLE", 0},
      {"HTTP/2 status line", wire("HTTP/2 200\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      {"status out of range", wire("HTTP/1.1 099 Low\r\nContent-Length: 3\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      {"negative length", wire(kJsonHead + "Content-Length: -3\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      {"two different lengths", wire(kJsonHead + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n[1] "),
       "API_UNREACHABLE", 0},
      {"bad chunk size", wire(kJsonHead + "Transfer-Encoding: chunked\r\n\r\nxyz\r\n[1]\r\n0\r\n\r\n"),
       "API_UNREACHABLE", 0},
      {"header line without a colon", wire(kJsonHead + "Broken header\r\nContent-Length: 3\r\n\r\n[1]"),
       "API_UNREACHABLE", 0},
      {"endless status line", wire("", "close", 0, "HTTP/1.1 200 OK", 4000), "API_UNREACHABLE", 0},
      {"endless headers", wire(kJsonHead, "close", 0, "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n", 100000),
       "API_UNREACHABLE", 0},
      {"switching protocols", wire("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n[1]"), "API_UNREACHABLE", 0},
      // An error status keeps its row even when its body is cut short.
      {"error body cut short", wire("HTTP/1.1 503 Busy\r\nContent-Length: 90\r\n\r\n{\"detail\""), "API_SERVER_ERROR",
       503},
      {"cut-short error body picks no message",
       wire("HTTP/1.1 401 No\r\nContent-Length: 90\r\n\r\n{\"detail\":\"password\"}"), "TOKEN_INVALID", 401},
      {"error body with a broken chunk", wire("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n"),
       "API_SERVER_ERROR", 500},
      {"error headers cut short", wire("HTTP/1.1 503 Busy\r\nContent-Le"), "API_SERVER_ERROR", 503},
  };
  // Every malformed or truncated reply maps to API_UNREACHABLE with status 0, even when the prefix
  // already parses as JSON. Once a complete status line of an error reply has arrived, its status
  // and error kind are kept, even if the headers or body break afterwards. The endless cases send
  // about 60 KB of status line and several MB of headers with no end.
  for (const Case& c : cases) {
    Outcome o = run(c.fault, 3.0);
    EXPECT_FALSE(o.ok) << c.name << ": took " << o.value.dump();
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.status, c.status) << c.name;
  }
}

// Each head is followed by a 5-second hang while the client allows 0.8 s, so the only acceptable
// outcome is API_TIMEOUT with status 0.
TEST_F(WireTest, AStalledReplyTimesOutWhereverItStops) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"before the status line", ""},
      {"inside the headers", kJsonHead + "Content-Len"},
      {"inside a body with a length", kJsonHead + "Content-Length: 50\r\n\r\n[1]"},
      {"inside a chunked body", kJsonHead + "Transfer-Encoding: chunked\r\n\r\n3\r\n[1]\r\n"},
      // Read until close: what arrived before the stall is valid JSON, but the body
      // never ended, so it must not count as the reply.
      {"inside a body read until close", kJsonHead + "\r\n[1]"},
  };
  for (const auto& [name, head] : cases) {
    Outcome o = run(wire(head, "hang", 5), 0.8);
    EXPECT_FALSE(o.ok) << name << ": took " << o.value.dump();
    EXPECT_EQ(o.code, "API_TIMEOUT") << name;
    EXPECT_EQ(o.status, 0) << name;
  }
}

// Calls me with a token, whose 401 and 403 map to TOKEN_INVALID and AUTH_FORBIDDEN. The last case
// shows the status only counts once the blank line ending the headers has arrived.
TEST_F(WireTest, AnErrorReplyWhoseBodyStallsKeepsItsStatus) {
  struct Case {
    std::string name;
    std::string head;
    std::string code;
    int status;
  };
  // Once the headers of an error reply are in, the status decides; before that a stall
  // is a time-out like any other.
  const std::vector<Case> cases = {
      {"rejected token, body with a length", "HTTP/1.1 401 No\r\nContent-Length: 90\r\n\r\n{\"detail\"", "TOKEN_INVALID",
       401},
      {"refused account, chunked body", "HTTP/1.1 403 No\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"detail\"",
       "AUTH_FORBIDDEN", 403},
      {"server error, body until close", "HTTP/1.1 500 Oops\r\n\r\n{", "API_SERVER_ERROR", 500},
      {"the stall picks no message", "HTTP/1.1 401 No\r\nContent-Length: 90\r\n\r\n{\"detail\":\"password\"}",
       "TOKEN_INVALID", 401},
      {"error headers not yet whole", "HTTP/1.1 401 No\r\nContent-Length: 90\r\n", "API_TIMEOUT", 0},
  };
  // Faults are cleared inline rather than through run because this test calls me instead of
  // health.
  for (const Case& c : cases) {
    sim.control_post("/faults/clear");
    sim.add_fault(wire(c.head, "hang", 5));
    QivApiError e = api_error_of([&] { client(0.8).me("tok"); });
    EXPECT_EQ(e.code(), c.code) << c.name;
    EXPECT_EQ(e.http_status(), c.status) << c.name;
  }
}

TEST_F(WireTest, TheCapStopsReadingAnEndlessBody) {
  const std::string kib16(16 * 1024, 'a');
  const long long copies = 64 * 1024;  // 1 GiB if it were read whole
  struct Case {
    std::string name;
    std::string head;
    std::string chunk;
    std::string code;
    int status;
  };
  // The three 200 bodies open with a quote, so the part read is an unterminated JSON string; the
  // chunk size 4000 hex is 16384, exactly one 16 KiB piece per chunk.
  const std::vector<Case> cases = {
      {"with a length", kJsonHead + "Content-Length: " + std::to_string(copies * 16 * 1024) + "\r\n\r\n\"", kib16,
       "API_RESPONSE_INVALID", 200},
      {"chunked", kJsonHead + "Transfer-Encoding: chunked\r\n\r\n", "4000\r\n" + kib16 + "\r\n",
       "API_RESPONSE_INVALID", 200},
      {"until close", kJsonHead + "\r\n\"", kib16, "API_RESPONSE_INVALID", 200},
      {"error reply", "HTTP/1.1 500 Oops\r\n\r\n\"", kib16, "API_SERVER_ERROR", 500},
  };
  for (const Case& c : cases) {
    // Close with zero hang seconds; the 10 s timeout leaves room for the cap to trip well before
    // any time-out.
    Outcome o = run(wire(c.head, "close", 0, c.chunk, copies), 10.0);
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.status, c.status) << c.name;
    // Give the simulator a moment to notice the client went away.
    Json w;
    // Polls up to 100 times at 50 ms, about 5 s, for the simulator to record the fault it served.
    for (int i = 0; i < 100; ++i) {
      w = last_wire();
      if (!w.is_null()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(w.is_null()) << c.name;
    // Complete false and fewer than 64 MiB sent show the client stopped reading early instead of
    // draining the stream.
    EXPECT_FALSE(w["complete"].get<bool>()) << c.name << ": the whole body was taken";
    EXPECT_LT(w["sent"].get<long long>(), 64LL * 1024 * 1024) << c.name;
  }
}

TEST_F(WireTest, SuccessOfExactlyTheCapIsReadWhateverTheFraming) {
  // Two quotes plus MAX_RESPONSE_BYTES - 2 letters make a JSON string of exactly
  // MAX_RESPONSE_BYTES bytes.
  const std::string body = "\"" + std::string(MAX_RESPONSE_BYTES - 2, 'a') + "\"";
  // Both chunk headers announce 0x100000 bytes (1 MiB), splitting the body into two equal chunks
  // followed by the terminating zero chunk.
  const std::string chunked = "100000\r\n" + body.substr(0, 0x100000) + "\r\n100000\r\n" + body.substr(0x100000) +
                              "\r\n0\r\n\r\n";
  const std::vector<std::pair<std::string, Json>> cases = {
      {"chunked", wire(kJsonHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked, "hang")},
      {"until close", wire(kJsonHead + "\r\n" + body)},
  };
  for (const auto& [name, fault] : cases) {
    Outcome o = run(fault, 5.0);
    EXPECT_TRUE(o.ok) << name << ": " << o.code;
    // A non-string value counts as length 0, so the size check fails instead of throwing.
    EXPECT_EQ(o.value.is_string() ? o.value.get_ref<const std::string&>().size() : 0, MAX_RESPONSE_BYTES - 2) << name;
  }
  // One trailing space read until close puts the reply a byte over the cap, and it is refused even
  // though the JSON would still parse.
  Outcome over = run(wire(kJsonHead + "\r\n" + body + " "), 5.0);
  EXPECT_EQ(over.code, "API_RESPONSE_INVALID");
}

// Bearer tokens through me and support tokens through _request containing CR, LF or NUL must throw
// invalid_argument before anything is sent, so the simulator log stays empty.
TEST_F(WireTest, HeaderValuesWithLineBreaksAreNeverSent) {
  const std::vector<std::string> values = {"tok\r\nX-Injected: 1", "tok\nX-Injected: 1", "tok\rX",
                                           std::string("tok\0x", 5)};
  for (const std::string& bad : values) {
    EXPECT_THROW(client().me(bad), std::invalid_argument);
    RequestOptions options;
    options.support_token = bad;
    EXPECT_THROW(client()._request("GET", "/health", options), std::invalid_argument);
  }
  EXPECT_TRUE(sim.requests().empty()) << sim.requests().dump();
}

// A server that accepts the connection and then says nothing, or no TLS.
class SilentServer {
 public:
  // Binds port 0 on loopback so the kernel picks a free port, read back with getsockname. Without
  // a greeting nothing ever accepts, so connections complete in the backlog and get no reply. With
  // one, a thread accepts a single connection, writes the greeting, half-closes and holds the
  // socket until destruction.
  explicit SilentServer(std::string greeting = "") : greeting_(std::move(greeting)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    if (!greeting_.empty()) {
      thread_ = std::thread([this] {
        int c = ::accept(fd_, nullptr, nullptr);
        // A failed accept ends the thread without writing anything.
        if (c < 0) return;
        (void)!::write(c, greeting_.data(), greeting_.size());
        ::shutdown(c, SHUT_WR);
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(c);
      });
    }
  }
  // Sets stop_ before shutting down the listener so a thread past accept leaves its sleep loop,
  // then joins it before closing the descriptor it may still use.
  ~SilentServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  std::string greeting_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it on the test thread while the accept thread polls it
  // every 20 ms.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The client's 0.8 s limit must also cover a TLS handshake that never gets an answer, not just the
// HTTP exchange.
TEST_F(WireTest, ATlsHandshakeThatNeverCompletesTimesOut) {
  SilentServer silent;  // the kernel completes the TCP connection; nobody answers
  QivApiClient c("https://localhost:" + std::to_string(silent.port()), 0.8);
  Outcome o = call_health(c);
  EXPECT_EQ(o.code, "API_TIMEOUT");
  EXPECT_EQ(o.status, 0);
}

TEST_F(WireTest, APlainTextServerFailsTheHandshake) {
  // The greeting is plain HTTP, not a TLS record, so the handshake fails and is reported as
  // unreachable rather than as a success carrying {}.
  SilentServer plain("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  QivApiClient c("https://localhost:" + std::to_string(plain.port()), 3.0);
  Outcome o = call_health(c);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.code, "API_UNREACHABLE");
  EXPECT_EQ(o.status, 0);
}

}  // namespace
}  // namespace qiv_api_auth::test

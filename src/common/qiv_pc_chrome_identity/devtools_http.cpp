/*
 * Sends one HTTP/1.1 GET to a loopback port and returns the parsed JSON body. Every failure maps
 * to CdpHttpTimeout or to a CdpHttpError kind: connection, protocol, status, size or parse.
 * fetch_cdp_json calls through a replaceable slot whose initial value fixes the port to
 * PC_CDP_PORT; fetch_loopback_json takes any port. _safe_target_url reduces page addresses to
 * scheme, host and path.
 */
#include "qiv_pc_chrome_identity/devtools_http.hpp"

#include "platform/loopback_tcp.hpp"
#include "util/http_reply_parser.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_chrome_identity {

CdpHttpError::CdpHttpError(std::string kind, const std::string& detail, int status)
    : std::runtime_error(kind + ": " + detail), kind_(std::move(kind)), status_(status) {}

namespace {

bool safe_request_path(const std::string& path) {
  // Refuses an empty path, a path not starting with '/', and any space, control, DEL or non-ASCII
  // byte. This keeps the path from splitting the request line or adding a header line.
  if (path.empty() || path.front() != '/') return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

Json fetch_cdp_json_direct(const std::string& path, double timeout) {
  return fetch_loopback_json(PC_CDP_PORT, path, timeout);
}

Json fetch_loopback_json(int port_number, const std::string& path, double timeout) {
  if (!safe_request_path(path)) throw CdpHttpError("InvalidPath", "DevTools 路径必须以 \"/\" 开头");
  const std::string port = std::to_string(port_number);
  // The reader keeps one byte over the limit, so a body that is too long shows.
  qiv_api_auth::HttpReplyParser reply(kCdpReplyLimit + 1);
  try {
    auto conn = qiv::platform::connect_loopback_tcp(port_number, timeout);
    // Connection: close asks the server to end the stream, so an empty receive marks the end of
    // the exchange.
    conn->send_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                   "\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    while (!reply.finished()) {
      const std::string data = conn->receive();
      if (data.empty()) {
        // The parser is told about the close so it can end a body delimited by the close, or leave
        // the reply incomplete.
        reply.connection_closed();
        break;
      }
      reply.feed(data);
    }
  } catch (const qiv::platform::LoopbackTcpError& e) {
    // Time-outs become CdpHttpTimeout so callers catching the time-out kind see them; other socket
    // failures keep the platform's kind name.
    if (e.timed_out()) throw CdpHttpTimeout("DevTools " + path);
    throw CdpHttpError(e.kind(), "DevTools " + path);
  }
  // The size check comes first, so an oversized body is reported as JSONDecodeError and not as a
  // protocol or disconnect failure. 4194304 equals kCdpReplyLimit.
  if (reply.capped()) throw CdpHttpError("JSONDecodeError", "DevTools " + path + " 的回复超过 4194304 字节");
  if (reply.failed()) throw CdpHttpError("ProtocolError", "DevTools " + path);
  if (!reply.complete()) throw CdpHttpError("RemoteDisconnected", "DevTools " + path);
  if (reply.status() < 200 || reply.status() > 299)
    throw CdpHttpError("HTTPError", "DevTools " + path + " 回复了 HTTP " + std::to_string(reply.status()),
                       reply.status());
  // Converting to UTF-32 and back re-encodes the body as UTF-8 before parsing.
  const std::string text = qiv::text::to_utf8(qiv::text::to_u32(reply.body()));
  auto value = qiv::json::parse_bounded(text);
  if (!value) throw CdpHttpError("JSONDecodeError", "DevTools " + path + " 的回复不是 JSON");
  return *value;
}

qiv::HookSlot<FetchCdpJsonFn>& fetch_cdp_json_slot() {
  static qiv::HookSlot<FetchCdpJsonFn> slot(fetch_cdp_json_direct);
  return slot;
}

Json fetch_cdp_json(const std::string& path, double timeout) { return fetch_cdp_json_slot().get()(path, timeout); }

// Null and false give "". Other non-string values are dumped as JSON text and then parsed as an
// address; for example, true becomes "true", which has no http scheme and so gives "".
std::string _safe_target_url(const Json& value) {
  std::string text;
  if (value.is_string()) text = value.get<std::string>();
  else if (!value.is_null() && !(value.is_boolean() && !value.get<bool>())) text = qiv::json::dump(value, -1);
  if (text.empty()) return "";
  const auto parts = qiv::url::split(text);
  // Only the path is kept for about: addresses; "about:blank" stays "about:blank".
  if (parts.scheme == "about") return "about:" + parts.path;
  if (parts.scheme != "http" && parts.scheme != "https") return "";
  // An unbalanced bracket in the authority is no address.
  if ((parts.netloc.find('[') == std::string::npos) != (parts.netloc.find(']') == std::string::npos)) return "";
  std::string host = parts.netloc.substr(parts.netloc.rfind('@') == std::string::npos ? 0 : parts.netloc.rfind('@') + 1);
  std::string path = parts.path;
  const size_t last_segment = path.rfind('/');
  const size_t params = path.find(';', last_segment == std::string::npos ? 0 : last_segment);
  if (params != std::string::npos) path.erase(params);
  if (path.empty()) path = "/";
  return parts.scheme + "://" + host + path;
}

}  // namespace qiv_pc_chrome_identity

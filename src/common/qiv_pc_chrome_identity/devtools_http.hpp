#pragma once
// The one HTTP client of the dedicated browser's DevTools endpoints ("/json/version",
// "/json/list", "/json/protocol"), and the reduced form in which page addresses are
// shown and kept.
#include <stdexcept>
#include <string>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/errors.hpp"
#include "util/hook_slot.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;

// Largest reply body read; a longer one fails rather than giving a partial value.
inline constexpr size_t kCdpReplyLimit = 4194304;
inline constexpr double kCdpDefaultTimeout = 5.0;

// A failed DevTools request. kind() is the short name of the failure's kind:
// "InvalidPath", "ConnectionRefusedError", "ConnectionResetError", "TimeoutError",
// "OSError", "RemoteDisconnected" (closed before a whole reply), "ProtocolError" (not
// an HTTP reply), "HTTPError" (a status other than 2xx; status() holds it) or
// "JSONDecodeError" (not JSON, or a body over the limit). A time-out is of the
// system's time-out kind (CdpHttpTimeout), every other failure a runtime error
// (CdpHttpError); callers that need any failure catch CdpHttpFailure.
class CdpHttpFailure {
 public:
  virtual ~CdpHttpFailure() = default;
  virtual const std::string& kind() const = 0;
};

class CdpHttpError : public std::runtime_error, public CdpHttpFailure {
 public:
  CdpHttpError(std::string kind, const std::string& detail, int status = 0);
  const std::string& kind() const override { return kind_; }
  int status() const { return status_; }

 private:
  std::string kind_;
  int status_;
};

class CdpHttpTimeout : public qiv::TimeoutError, public CdpHttpFailure {
 public:
  explicit CdpHttpTimeout(const std::string& detail) : qiv::TimeoutError("TimeoutError: " + detail) {}
  const std::string& kind() const override { return kind_; }

 private:
  std::string kind_ = "TimeoutError";
};

// GET of PC_CDP_BASE + `path` (which must start with "/"): plain HTTP to
// 127.0.0.1:9333 only, no proxy, no redirect; `timeout` bounds connecting and every
// wait for data. The body is read as UTF-8 (undecodable bytes become U+FFFD) and
// parsed as JSON. Calls go through fetch_cdp_json_slot(). Throws CdpHttpError or
// CdpHttpTimeout.
using FetchCdpJsonFn = Json(const std::string& path, double timeout);
Json fetch_cdp_json(const std::string& path, double timeout = kCdpDefaultTimeout);
Json fetch_cdp_json_direct(const std::string& path, double timeout);
qiv::HookSlot<FetchCdpJsonFn>& fetch_cdp_json_slot();

// The same GET on another loopback port (a forwarded phone browser, a test browser);
// no slot.
Json fetch_loopback_json(int port, const std::string& path, double timeout = kCdpDefaultTimeout);

// A page address reduced for showing and keeping: "about:" + path for about URLs;
// scheme://host[:port]/path for http and https (no user information, path
// parameters, query or fragment; an empty path becomes "/"); "" for anything else,
// for an absent or empty value and for an address that cannot be split.
std::string _safe_target_url(const Json& value);

}  // namespace qiv_pc_chrome_identity

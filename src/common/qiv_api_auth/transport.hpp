#pragma once
// The transport under the vendor client: performs one prepared HTTPS request and
// hands back the final status with at most a given number of body bytes. The client
// builds requests and interprets replies; a transport only moves bytes, so tests and
// other layers can supply their own.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "util/hook_slot.hpp"

class QSslConfiguration;

namespace qiv_api_auth {

struct PreparedRequest {
  std::string method;  // upper case
  std::string url;     // absolute, already percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> body;                          // none: the request has no body
};

struct TransportReply {
  int status = 0;    // final HTTP status; 0 when the transport reports none
  std::string body;  // the first bytes of the body, never more than the read limit
};

// The connection or a wait for data failed before a usable reply was read.
class TransportError : public std::runtime_error {
 public:
  TransportError(bool timed_out, std::string kind);
  bool timed_out() const { return timed_out_; }
  const std::string& kind() const { return kind_; }  // short name of the failure's kind

 private:
  bool timed_out_;
  std::string kind_;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Blocks the calling thread. `timeout_seconds` bounds the connection set-up and
  // each single wait for data; reading stops after `read_limit` body bytes.
  // Redirects are never followed: a 3xx is handed back as the final status. An error
  // status whose body did not arrive whole comes back with an empty body; a success
  // only comes back whole (or cut at `read_limit`).
  virtual TransportReply perform(const PreparedRequest& request, double timeout_seconds,
                                 size_t read_limit) const = 0;
};

// HTTPS over Qt Network with the given TLS configuration and no proxy of any kind.
// Usable from any thread, with or without a running event loop there; the process
// needs a QCoreApplication.
std::shared_ptr<const Transport> make_https_transport(const QSslConfiguration& tls);

// Makes the transport of a client built without one: the verified HTTPS transport
// (QivApiError TLS_CA_UNAVAILABLE without the CA bundle). Looked up at each client's
// construction, so a self-test can forbid every outbound request.
qiv::HookSlot<std::shared_ptr<const Transport>()>& default_transport_slot();

}  // namespace qiv_api_auth

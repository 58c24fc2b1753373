#pragma once
// QivApiClient: the one road to the vendor's JSON-over-HTTPS service. One request
// per call, fixed headers, no proxy, no redirects, a capped reply, and every failure
// turned into a QivApiError. Immutable after construction, so one client serves
// several threads at once.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qiv_api_auth/errors.hpp"
#include "qiv_api_auth/transport.hpp"
#include "util/json_file.hpp"

namespace qiv_api_auth {

inline constexpr double DEFAULT_TIMEOUT_SECONDS = 12.0;
inline constexpr size_t MAX_RESPONSE_BYTES = 2 * 1024 * 1024;

// The vendor service's base URL (deployment setting).
std::string api_base_url();

// Per-call options of _request.
struct RequestOptions {
  std::optional<qiv::Json> payload;  // JSON body; none sends no body
  std::string token;                 // bearer credential, sent only when not empty
  bool login = false;                // a 401 then means wrong name or password
  std::string support_token;         // X-Support-Session, sent only when not empty
  std::string client_version;        // replaces X-Client-Version (first 64 characters)
};

class QivApiClient {
 public:
  // Default base URL and time-out, verified HTTPS transport.
  QivApiClient();
  // Throws std::invalid_argument "QIV API Base URL 必须使用 HTTPS。" for a base URL that
  // is not https or has no host, and QivApiError TLS_CA_UNAVAILABLE when no opener is
  // given and the CA bundle is missing.
  explicit QivApiClient(std::string base_url, double timeout = DEFAULT_TIMEOUT_SECONDS,
                        std::shared_ptr<const Transport> opener = nullptr);

  const std::string& base_url() const { return base_url_; }
  double timeout() const { return timeout_; }

  // One request; returns the decoded JSON reply (an empty object for an empty body).
  qiv::Json _request(std::string_view method, std::string_view path, const RequestOptions& options = {}) const;

  // Account endpoints.
  qiv::Json health() const;
  qiv::Json login(std::string_view username, std::string_view password) const;
  qiv::Json me(const std::string& token) const;
  qiv::Json logout(const std::string& token) const;
  qiv::Json version() const;

  // Support endpoints: one request each, the decoded answer returned as it came.
  // Identifiers go into the path in their text form as one encoded segment (never
  // stripped); anonymous calls carry the support token (X-Support-Session), the
  // logged-in ones the bearer token and `client_version`.
  qiv::Json support_products() const;
  qiv::Json support_catalog(std::string_view product) const;
  qiv::Json support_faqs(std::string_view product, std::string_view category = {}) const;
  qiv::Json create_support_session(std::string_view source) const;
  qiv::Json create_public_support_conversation(const std::string& support_token, const qiv::Json& payload) const;
  qiv::Json append_public_support_message(const std::string& support_token, const qiv::Json& conversation_id,
                                          std::string_view message) const;
  qiv::Json get_public_support_conversation(const std::string& support_token,
                                            const qiv::Json& conversation_id) const;
  qiv::Json create_user_support_conversation(const std::string& token, const qiv::Json& payload,
                                             const std::string& client_version) const;
  qiv::Json append_user_support_message(const std::string& token, const qiv::Json& conversation_id,
                                        std::string_view message, const std::string& client_version) const;
  qiv::Json get_user_support_conversation(const std::string& token, const qiv::Json& conversation_id,
                                          const std::string& client_version) const;
  qiv::Json get_user_support_unread_count(const std::string& token, const std::string& client_version) const;
  // `message_ids`: a list; each entry is sent in its text form, in order, none dropped.
  qiv::Json mark_user_support_messages_read(const std::string& token, const qiv::Json& conversation_id,
                                            const qiv::Json& message_ids, const std::string& client_version) const;

  // Cloud rule endpoints under the bearer token; the answer is returned as it came.
  qiv::Json get_rules(const std::string& token) const;
  qiv::Json create_rule(const std::string& token, std::string_view rule_text) const;
  qiv::Json update_rule(const std::string& token, const qiv::Json& rule_id, std::string_view rule_text) const;
  qiv::Json delete_rule(const std::string& token, const qiv::Json& rule_id) const;
  qiv::Json rules_version(const std::string& token) const;

  // The rule helper: {"text": natural_text stripped} under the bearer token. Its
  // failures come as the helper's own codes (AUTH_EXPIRED, RULE_HELPER_RATE_LIMIT,
  // RULE_HELPER_BAD_RESPONSE, RULE_HELPER_UNAVAILABLE, QIV_SERVER_ERROR,
  // RULE_HELPER_TIMEOUT, QIV_API_UNREACHABLE) or else unchanged. The answer is
  // returned unchecked: validate_rule_helper_result reads it.
  qiv::Json rule_helper(const std::string& token, std::string_view natural_text) const;

 private:
  std::string base_url_;
  double timeout_;
  std::shared_ptr<const Transport> opener_;
};

}  // namespace qiv_api_auth

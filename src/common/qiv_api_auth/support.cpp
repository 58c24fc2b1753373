// The support endpoints of QivApiClient: the anonymous ones under a support session
// token and the logged-in ones under the account's bearer token. Each is one request;
// all policy (which mode, fresh tokens, retries, texts) belongs to the support chat.
#include "qiv_api_auth/client.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/url.hpp"

namespace qiv_api_auth {

using qiv::Json;

namespace {

// Base path of the endpoints that work without an account; they are called with no token or with a
// support session token.
constexpr std::string_view kPublic = "/api/support/v1/public";
// Base path of the endpoints that need the account's bearer token and the client version.
constexpr std::string_view kMe = "/api/support/v1/me";

// One path segment from an identifier's text form.
std::string segment(const Json& id) { return qiv::url::quote_segment(qiv::text_form(id)); }

// Builds "<prefix>/conversations/<id><suffix>". For an id whose text form is 42,
// conversation_path(kMe, 42, "/read") gives "/api/support/v1/me/conversations/42/read". The id is
// quoted as one segment, so its text cannot add path levels.
std::string conversation_path(std::string_view prefix, const Json& id, std::string_view suffix = {}) {
  return std::string(prefix) + "/conversations/" + segment(id) + std::string(suffix);
}

// Options for the anonymous mode: only the support session token and the payload are set. No
// bearer token and no client version are sent.
RequestOptions anonymous(const std::string& support_token, std::optional<Json> payload = std::nullopt) {
  RequestOptions options;
  options.support_token = support_token;
  options.payload = std::move(payload);
  return options;
}

// Options for the logged-in mode: the bearer token and the client version go with each request,
// plus an optional JSON payload.
RequestOptions logged_in(const std::string& token, const std::string& client_version,
                         std::optional<Json> payload = std::nullopt) {
  RequestOptions options;
  options.token = token;
  options.client_version = client_version;
  options.payload = std::move(payload);
  return options;
}

// The body shared by both append calls: {"message": text}, with the text passed through as given.
Json message_body(std::string_view message) { return Json{{"message", std::string(message)}}; }

}  // namespace

// Public and tokenless: the request carries no options at all.
Json QivApiClient::support_products() const { return _request("GET", std::string(kPublic) + "/products"); }

Json QivApiClient::support_catalog(std::string_view product) const {
  // The product is form-quoted, so a value with spaces or "&" stays within this one query
  // parameter.
  return _request("GET", std::string(kPublic) + "/catalog?product=" + qiv::url::form_quote(product));
}

Json QivApiClient::support_faqs(std::string_view product, std::string_view category) const {
  std::string path = std::string(kPublic) + "/faqs?product=" + qiv::url::form_quote(product);
  // A blank category is left out of the query. "  " sends only product=…, while " billing " sends
  // "&category=billing".
  const std::string stripped = qiv::text::strip(category);
  if (!stripped.empty()) path += "&category=" + qiv::url::form_quote(stripped);
  return _request("GET", path);
}

// The only POST here without any token. The session it opens is what later anonymous calls name by
// its support token.
Json QivApiClient::create_support_session(std::string_view source) const {
  RequestOptions options;
  options.payload = Json{{"source", std::string(source)}};
  return _request("POST", std::string(kPublic) + "/sessions", options);
}

Json QivApiClient::create_public_support_conversation(const std::string& support_token, const Json& payload) const {
  // The payload is forwarded unchanged. This method adds neither fields nor checks.
  return _request("POST", std::string(kPublic) + "/conversations", anonymous(support_token, payload));
}

Json QivApiClient::append_public_support_message(const std::string& support_token, const Json& conversation_id,
                                                 std::string_view message) const {
  return _request("POST", conversation_path(kPublic, conversation_id, "/messages"),
                  anonymous(support_token, message_body(message)));
}

Json QivApiClient::get_public_support_conversation(const std::string& support_token,
                                                   const Json& conversation_id) const {
  // GET with no payload, under the support token alone.
  return _request("GET", conversation_path(kPublic, conversation_id), anonymous(support_token));
}

Json QivApiClient::create_user_support_conversation(const std::string& token, const Json& payload,
                                                    const std::string& client_version) const {
  // Same conversation creation as the public one, but under the account's bearer token and the /me
  // path.
  return _request("POST", std::string(kMe) + "/conversations", logged_in(token, client_version, payload));
}

Json QivApiClient::append_user_support_message(const std::string& token, const Json& conversation_id,
                                               std::string_view message, const std::string& client_version) const {
  return _request("POST", conversation_path(kMe, conversation_id, "/messages"),
                  logged_in(token, client_version, message_body(message)));
}

Json QivApiClient::get_user_support_conversation(const std::string& token, const Json& conversation_id,
                                                 const std::string& client_version) const {
  return _request("GET", conversation_path(kMe, conversation_id), logged_in(token, client_version));
}

Json QivApiClient::get_user_support_unread_count(const std::string& token, const std::string& client_version) const {
  return _request("GET", std::string(kMe) + "/unread-count", logged_in(token, client_version));
}

Json QivApiClient::mark_user_support_messages_read(const std::string& token, const Json& conversation_id,
                                                   const Json& message_ids, const std::string& client_version) const {
  // Each id is sent as its text form, so numeric and string ids arrive in one form. A message_ids
  // that is not an array sends an empty list rather than failing.
  Json ids = Json::array();
  if (message_ids.is_array()) {
    for (const Json& id : message_ids) ids.push_back(qiv::text_form(id));
  }
  return _request("POST", conversation_path(kMe, conversation_id, "/read"),
                  logged_in(token, client_version, Json{{"message_ids", std::move(ids)}}));
}

}  // namespace qiv_api_auth

// The cloud rule endpoints of QivApiClient, each one request under the bearer token.
#include "qiv_api_auth/client.hpp"
#include "util/text_form.hpp"
#include "util/url.hpp"

namespace qiv_api_auth {

using qiv::Json;

namespace {

// Every endpoint path starts from this base: the per-rule paths append "/" and an id, and the
// version path appends "/version".
constexpr std::string_view kRules = "/api/rules";

// Builds the options for one authenticated request. GET and DELETE leave the payload absent.
RequestOptions bearer(const std::string& token, std::optional<Json> payload = std::nullopt) {
  RequestOptions options;
  options.token = token;
  options.payload = std::move(payload);
  return options;
}

// The id is turned into its text form and quoted as a single path segment, so an id of 42 gives
// "/api/rules/42".
std::string rule_path(const Json& rule_id) {
  return std::string(kRules) + "/" + qiv::url::quote_segment(qiv::text_form(rule_id));
}

// Create and update send the same one-field map. The text goes in as given, without stripping.
Json rule_text_body(std::string_view rule_text) { return Json{{"rule_text", std::string(rule_text)}}; }

}  // namespace

Json QivApiClient::get_rules(const std::string& token) const { return _request("GET", kRules, bearer(token)); }

Json QivApiClient::create_rule(const std::string& token, std::string_view rule_text) const {
  return _request("POST", kRules, bearer(token, rule_text_body(rule_text)));
}

Json QivApiClient::update_rule(const std::string& token, const Json& rule_id, std::string_view rule_text) const {
  return _request("PUT", rule_path(rule_id), bearer(token, rule_text_body(rule_text)));
}

Json QivApiClient::delete_rule(const std::string& token, const Json& rule_id) const {
  return _request("DELETE", rule_path(rule_id), bearer(token));
}

Json QivApiClient::rules_version(const std::string& token) const {
  return _request("GET", std::string(kRules) + "/version", bearer(token));
}

}  // namespace qiv_api_auth

/*
 * Decides whether the maintenance probe tab may send one paused request by merging the URL query
 * and the decoded body into one field map, then applying a fixed order of refusals and allowances.
 * request_body rebuilds the body or refuses. decide runs the rules. The exported function wraps
 * decide so that a non-object request is judged as an empty one and any exception becomes a
 * refusal. Body fields are added after query fields and overwrite them, so the action read from
 * "p" is the body's when both carry it.
 */
#include "qiv_pc_mobile_runner/maintenance/write_policy.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/base64.hpp"
#include "util/json_value.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {
namespace {

// Compared after casefold, so "LOGIN" or "Ft_Bet" is refused too.
constexpr std::array<std::string_view, 3> kRefusedActions = {"login", "ft_bet", "logout"};
constexpr std::array<std::string_view, 5> kRootDetectionFields = {"q", "appversion", "sub_doubleLogin", "isapp",
                                                                 "detection"};
// Compared exactly, without case folding, so "Get_Game_List" is not a read-only action.
constexpr std::array<std::string_view, 12> kReadOnlyActions = {
    "get_game_list",   "messageget",     "icon_all",          "check_login_domain",
    "mem_online",      "alert_msg",      "get_league_count",  "get_member_data",
    "get_specialGame_count", "service_mainget", "system_msg", "get_today_wagers"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Fields of one source, split at "&" only; within the source the last one wins.
void add_fields(std::map<std::string, std::string>& fields, std::string_view source) {
  // Semicolons stay inside values: "a=1;b=2" is one field a with value "1;b=2", not two fields.
  qiv::url::FormDecodeOptions options;
  options.split_on_semicolon = false;
  // A repeated name keeps its last value, e.g. "p=x&p=y" gives p = "y".
  for (auto& [name, value] : qiv::url::form_decode(source, options)) fields[name] = value;
}

// The body as sent: `postData`, else the bytes of `postDataEntries`; nothing when the
// browser says there is a body but left it out (large and multipart bodies), which
// cannot be judged.
std::optional<std::string> request_body(const qiv::Json& request) {
  const qiv::Json& post_data = qiv::json::member(request, "postData");
  if (post_data.is_string()) return post_data.get<std::string>();
  // A postData that is present but not text, such as a number or a map, cannot be read as bytes
  // and is refused.
  if (!post_data.is_null()) return std::nullopt;
  const qiv::Json& entries = qiv::json::member(request, "postDataEntries");
  if (entries.is_array() && !entries.empty()) {
    std::string body;
    // Every entry needs a strictly decoded "bytes" text; one bad entry refuses the whole request
    // rather than judging part of a body.
    for (const auto& entry : entries) {
      const qiv::Json& bytes = qiv::json::member(entry, "bytes");
      if (!bytes.is_string()) return std::nullopt;
      auto decoded = qiv::base64::decode_strict(bytes.get_ref<const std::string&>());
      if (!decoded) return std::nullopt;
      body += *decoded;
    }
    return body;
  }
  // Only a literal boolean true counts here.
  if (qiv::json::member(request, "hasPostData") == true) return std::nullopt;
  // No body at all gives empty text, which adds no fields; plain GET requests pass through here.
  return std::string();
}

bool decide(const qiv::Json& request) {
  const std::string url_text = qiv::json::member_text(request, "url");
  const auto parts = qiv::url::split_checked(url_text);
  if (!parts) return false;
  std::map<std::string, std::string> fields;
  add_fields(fields, parts->query);
  const auto body = request_body(request);
  if (!body) return false;
  add_fields(fields, *body);

  // A request without "p" has an empty action.
  const std::string action = fields.count("p") ? fields["p"] : std::string();
  // Checked before the method, so even a GET with p=login is refused.
  if (one_of(kRefusedActions, qiv::text::casefold(action))) return false;
  // The path is lower-cased first, so "/x/Transform_NL.php" is refused for every method.
  if (qiv::text::lower(parts->path).ends_with("/transform_nl.php")) return false;

  // A lower-case "post" becomes "POST", and a missing method counts as GET.
  std::string method = qiv::text::upper(qiv::json::member_text(request, "method"));
  if (method.empty()) method = "GET";
  // Scheme and host are not checked for GET and HEAD; only the action decides.
  if (method == "GET" || method == "HEAD") {
    // Without an action: the landing's pages, scripts and images. With one: only the
    // read-only questions, so a GET form of a quote or another write stays out.
    return action.empty() || one_of(kReadOnlyActions, action);
  }
  // PUT, DELETE, OPTIONS and every other method end here, as does a POST that is not https to the
  // configured site host.
  if (method != "POST" || parts->scheme != "https" || parts->netloc != qiv::settings::site_host()) return false;

  // Example: "detection=Y&q=1" passes. "detection=y", "detection=Y&sub_doubleLogin=1" and
  // "detection=Y&p=x" are refused.
  if (parts->path.empty() || parts->path == "/") {
    if (!fields.count("detection") || fields["detection"] != "Y") return false;
    for (const auto& [name, value] : fields)
      if (!one_of(kRootDetectionFields, name)) return false;
    return !fields.count("sub_doubleLogin") || fields["sub_doubleLogin"].empty();
  }
  // The suffix check is case-sensitive. An empty action is not in the read-only list, so a POST
  // without "p" is refused.
  return parts->path.ends_with("/transform.php") && one_of(kReadOnlyActions, action);
}

}  // namespace

bool _pc_maintenance_probe_request_allowed(const qiv::Json& request) noexcept {
  try {
    // A non-object request is judged as a request with no fields.
    return decide(request.is_object() ? request : qiv::Json::object());
  } catch (...) {
    return false;
  }
}

}  // namespace qiv_pc_mobile_runner

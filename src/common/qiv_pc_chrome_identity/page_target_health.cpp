/*
 * Classifies a DevTools target list against the identity marker. Connectable pages are filtered
 * out first and the site pages are picked from those. inspect_page_target_health then tests a
 * fixed order of cases and stops at the first that holds. Every outcome is built by health(), so
 * every status carries the same keys, with the selected entry copied in or null.
 */
#include "qiv_pc_chrome_identity/page_target_health.hpp"

#include <string>

#include "qiv_pc_chrome_identity/json_fields.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_chrome_identity {
namespace {

// Entries reaching here are connectable, so each has a non-empty id; a numeric id comes out as its
// JSON text.
Json id_list(const Json& entries) {
  Json ids = Json::array();
  for (const Json& e : entries) ids.push_back(text_field(e, "id"));
  return ids;
}

Json health(std::string_view status, const Json& pages, const Json& site, const Json* selected,
            const std::string& marker_target_id, std::string_view reason) {
  Json out = Json::object();
  out["status"] = std::string(status);
  out["live_target_ids"] = id_list(pages);
  out["qiv_target_ids"] = id_list(site);
  out["selected_target_id"] = selected ? text_field(*selected, "id") : std::string();
  out["selected_target"] = selected ? *selected : Json();
  out["marker_target_id"] = marker_target_id;
  out["reason"] = std::string(reason);
  return out;
}

}  // namespace

bool _is_connectable_page_target(const Json& item) {
  const Json* type = field(item, "type");
  return type && type->is_string() && type->get<std::string>() == "page" && has_value(item, "id") &&
         has_value(item, "webSocketDebuggerUrl");
}

bool _is_qiv_page_target(const Json& item, std::string_view target_host) {
  if (!_is_connectable_page_target(item)) return false;
  const auto parts = qiv::url::split(present_text_field(item, "url"));
  // An unbalanced bracket in the authority is no address.
  if ((parts.netloc.find('[') == std::string::npos) != (parts.netloc.find(']') == std::string::npos)) return false;
  return parts.scheme == "https" && qiv::text::casefold(parts.hostname) == qiv::text::casefold(target_host);
}

Json list_live_qiv_page_targets(const Json& targets, std::string_view target_host) {
  Json out = Json::array();
  if (!targets.is_array()) return out;
  for (const Json& item : targets)
    if (_is_qiv_page_target(item, target_host)) out.push_back(item);
  return out;
}

Json inspect_page_target_health(const Json& targets, const Json& marker, const PageTargetHealthOptions& options) {
  Json pages = Json::array();
  if (targets.is_array())
    for (const Json& item : targets)
      if (_is_connectable_page_target(item)) pages.push_back(item);
  const Json site = list_live_qiv_page_targets(pages, options.target_host);
  // A missing, null, 0 or "" target_id becomes "", which means the marker names no target.
  const std::string marker_id = present_text_field(marker, "target_id");

  // A marker match wins even among several site pages. With site ids A and B and marker B, the
  // result is healthy with B selected; with marker C, it falls through to ambiguous.
  if (!marker_id.empty()) {
    for (const Json& t : site)
      if (text_field(t, "id") == marker_id)
        return health(PAGE_TARGET_HEALTHY, pages, site, &t, marker_id, "marker target_id matches a live QIV page target");
  }
  if (site.size() > 1)
    return health(PAGE_TARGET_AMBIGUOUS, pages, site, nullptr, marker_id,
                  "multiple QIV page targets exist without one trusted marker match");
  // Reached only when the marker names an id that the single site page does not carry; that page
  // is still reported as the selected one.
  if (site.size() == 1 && !marker_id.empty())
    return health(PAGE_TARGET_STALE_MARKER, pages, site, &site[0], marker_id,
                  "marker target_id is not the unique live QIV page target");
  if (site.size() == 1)
    return health(PAGE_TARGET_HEALTHY, pages, site, &site[0], marker_id, "one unique live QIV page target is available");
  // Applies only when there is no site page and exactly one connectable page of any address. The
  // url is stripped and case-folded first, so " About:Blank " also passes.
  if (options.allow_startup_transition && pages.size() == 1 &&
      qiv::text::casefold(qiv::text::strip(present_text_field(pages[0], "url"))) == "about:blank")
    return health(PAGE_TARGET_STARTUP_TRANSITION, pages, site, &pages[0], marker_id,
                  "one about:blank page target is available during Chrome startup");
  return health(PAGE_TARGET_EMPTY, pages, site, nullptr, marker_id, "no connectable QIV page target is available");
}

}  // namespace qiv_pc_chrome_identity

#pragma once
// Which entries of a DevTools target list are the site's page, and whether the choice
// of one is unique and agrees with the identity marker. Pure functions: they read
// their arguments only. Every entry they return is a copy, so callers may change it.
#include <string_view>

#include "qiv_pc_chrome_identity/constants.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_chrome_identity {

using qiv::Json;

// A connectable page: a map of "type" "page" with a non-empty "id" and
// "webSocketDebuggerUrl". Its address does not matter.
bool _is_connectable_page_target(const Json& item);

// A connectable page whose "url" is https and whose host name equals `target_host`
// (a bare host name) after full case folding. Port, path and query do not matter; a
// subdomain does not match; an address that cannot be split is not the site. Never
// throws.
bool _is_qiv_page_target(const Json& item, std::string_view target_host);

// Copies of the site pages of `targets` (null or not a list: none), in list order.
Json list_live_qiv_page_targets(const Json& targets, std::string_view target_host);

struct PageTargetHealthOptions {
  std::string_view target_host;
  bool allow_startup_transition = false;  // a single "about:blank" page passes as starting up
};

// A PageTargetHealth map: status, live_target_ids, qiv_target_ids,
// selected_target_id, selected_target (a copy, or null), marker_target_id, reason.
// `marker` is an IdentityMarker or null. Never throws on odd entries.
Json inspect_page_target_health(const Json& targets, const Json& marker, const PageTargetHealthOptions& options);

}  // namespace qiv_pc_chrome_identity

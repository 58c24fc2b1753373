#pragma once
// Deployment settings, and the one place the program reads its environment (other
// modules ask here for the variables they document).
//
// The settings: the betting site's host, the vendor service's base URL and the vendor's
// web site, read from QIV_SITE_HOST, QIV_VENDOR_BASE_URL and QIV_OFFICIAL_SITE_URL,
// else the build's defaults (the first two point at the bundled simulators).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qiv::settings {

std::string site_host();        // e.g. "qiv-site.test"
std::string site_base_url();    // "https://" + site_host()
std::string vendor_base_url();  // without a trailing slash
// The vendor's web site (its root page), where users register: QIV_OFFICIAL_SITE_URL.
std::string official_site_url();

// An environment variable as it is set; nullopt when it is not set.
std::optional<std::string> env(std::string_view name);

// An environment variable stripped of white space (qiv::text::strip); "" when unset.
std::string env_stripped(std::string_view name);

// The whole environment, name to value (entries without "=" left out).
std::map<std::string, std::string> environment();

}  // namespace qiv::settings

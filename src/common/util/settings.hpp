#pragma once
// Deployment settings, and the one place the program reads its environment (other
// modules ask here for the variables they document).
//
// The settings: the betting site's host and the vendor service's base URL, read from
// QIV_SITE_HOST and QIV_VENDOR_BASE_URL, else the build's defaults, which point at the
// bundled simulators.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qiv::settings {

std::string site_host();        // e.g. "qiv-site.test"
std::string site_base_url();    // "https://" + site_host()
std::string vendor_base_url();  // without a trailing slash

// An environment variable as it is set; nullopt when it is not set.
std::optional<std::string> env(std::string_view name);

// An environment variable stripped of white space (qiv::text::strip); "" when unset.
std::string env_stripped(std::string_view name);

// The whole environment, name to value (entries without "=" left out).
std::map<std::string, std::string> environment();

}  // namespace qiv::settings

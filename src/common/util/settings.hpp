#pragma once
// The system's only deployment settings: the betting site's host and the vendor
// service's base URL. Read from the environment (QIV_SITE_HOST, QIV_VENDOR_BASE_URL),
// else the build's defaults, which point at the bundled simulators.
#include <string>

namespace qiv::settings {

std::string site_host();        // e.g. "qiv-site.test"
std::string site_base_url();    // "https://" + site_host()
std::string vendor_base_url();  // without a trailing slash

}  // namespace qiv::settings

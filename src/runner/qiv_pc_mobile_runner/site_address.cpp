/*
 * Builds the site's root address from settings and tests whether an address is https on the
 * configured site host.
 */
#include "qiv_pc_mobile_runner/site_address.hpp"

#include "util/settings.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {

std::string QIV_URL() { return qiv::settings::site_base_url() + "/"; }

bool _is_qiv_url(std::string_view value) noexcept {
  try {
    const qiv::url::UrlParts parts = qiv::url::split(value);
    if (parts.scheme != "https" || parts.hostname.empty()) return false;
    // The configured host is lowered before comparing; the parsed hostname is compared as split
    // returns it.
    return parts.hostname == qiv::text::lower(qiv::settings::site_host());
  } catch (...) {
    // Any exception from splitting the address counts as not the site.
    return false;
  }
}

}  // namespace qiv_pc_mobile_runner

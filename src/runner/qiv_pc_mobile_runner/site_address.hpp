#pragma once
// The site's root address and the test of whether an address belongs to the site.
#include <string>
#include <string_view>

namespace qiv_pc_mobile_runner {

// "https://" + the site host + "/": where the runner opens or sends the page.
std::string QIV_URL();

// True exactly for an https address whose host (lower case, without port or user
// information) is the site host: any path, query or port. False for http, another
// host, an empty or malformed text. Never throws.
bool _is_qiv_url(std::string_view value) noexcept;

}  // namespace qiv_pc_mobile_runner

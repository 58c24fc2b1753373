/*
 * Reduces a page address to a short form fit for logs. The text is repaired to valid UTF-8, split
 * into parts, and rebuilt from scheme, host, port and path only, so any other part the split
 * yields is left out. Only about, chrome-error, http and https addresses survive; any other
 * scheme, or a port that is not a number up to 65535, gives an empty string. A JSON value is
 * turned into text first, and null gives an empty string.
 */
#include <string>

#include "qiv_pc_mobile_runner/page_state/page_evidence.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/url.hpp"

namespace qiv_pc_mobile_runner {

namespace {

// Cut-off for the rebuilt address, counted as qiv::text::slice counts it.
constexpr long long kSafeUrlLimit = 240;

// The port as written, when it is a number from 0 to 65535 (empty: none given).
bool port_ok(const std::string& port) {
  if (port.empty()) return true;
  if (port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  // At most five digits reach here, so stol cannot overflow; "65536" is rejected, "00080" passes
  // as 80.
  return std::stol(port) <= 65535;
}

}  // namespace

std::string _pc_safe_page_url(std::string_view value) {
  const std::string text = qiv::text::repaired_utf8(value);
  const qiv::url::UrlParts parts = qiv::url::split(text);
  if (!port_ok(parts.port)) return "";
  std::string safe;
  if (parts.scheme == "about" || parts.scheme == "chrome-error") {
    safe = parts.scheme + ":" + parts.path;
  } else if (parts.scheme == "http" || parts.scheme == "https") {
    // An IPv6 host keeps its brackets, so the port stays readable.
    const bool v6 = parts.hostname.find(':') != std::string::npos;
    safe = parts.scheme + "://" + (v6 ? "[" + parts.hostname + "]" : parts.hostname);
    // Port 0 or no port is left out; otherwise the number is rewritten without leading zeros, so a
    // port of "0080" gives ":80".
    if (!parts.port.empty() && std::stol(parts.port) != 0) safe += ":" + std::to_string(std::stol(parts.port));
    safe += parts.path.empty() ? "/" : parts.path;
  } else {
    return "";
  }
  return qiv::text::slice(safe, 0, kSafeUrlLimit);
}

std::string _pc_safe_page_url_value(const qiv::Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return _pc_safe_page_url(std::string_view(value.get_ref<const std::string&>()));
  return _pc_safe_page_url(std::string_view(qiv::text_form(value)));
}

}  // namespace qiv_pc_mobile_runner

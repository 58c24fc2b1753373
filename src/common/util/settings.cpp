#include "util/settings.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace qiv::settings {

namespace {
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  std::string s = v ? text::strip(v) : std::string();
  return s.empty() ? std::string(fallback) : s;
}
}  // namespace

std::string site_host() { return text::lower(env_or("QIV_SITE_HOST", QIV_DEFAULT_SITE_HOST)); }

std::string site_base_url() { return "https://" + site_host(); }

std::string vendor_base_url() {
  std::string v = env_or("QIV_VENDOR_BASE_URL", QIV_DEFAULT_VENDOR_BASE_URL);
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

}  // namespace qiv::settings

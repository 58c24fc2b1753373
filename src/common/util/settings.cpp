/*
 * Reads deployment settings from the process environment, using compiled-in defaults when a
 * variable is unset or holds only white space; env, env_stripped and environment are the raw
 * readers the settings are built on.
 */
#include "util/settings.hpp"

#include <cstdlib>

#include "util/text.hpp"

extern char** environ;

namespace qiv::settings {

namespace {
std::string env_or(std::string_view name, const char* fallback) {
  std::string s = env_stripped(name);
  return s.empty() ? std::string(fallback) : s;
}
}  // namespace

// Lower-cased, so "Site.Test" and "site.test" give the same host and the same base URL.
std::string site_host() { return text::lower(env_or("QIV_SITE_HOST", QIV_DEFAULT_SITE_HOST)); }

std::string site_base_url() { return "https://" + site_host(); }

std::string vendor_base_url() {
  std::string v = env_or("QIV_VENDOR_BASE_URL", QIV_DEFAULT_VENDOR_BASE_URL);
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

std::string official_site_url() { return env_or("QIV_OFFICIAL_SITE_URL", QIV_DEFAULT_OFFICIAL_SITE_URL); }

std::optional<std::string> env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string env_stripped(std::string_view name) { return text::strip(env(name).value_or(std::string())); }

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    // A name repeated in environ keeps its first value, since emplace does not overwrite an
    // existing key.
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

}  // namespace qiv::settings

#include "qiv_single_bet_test_v1_5/site_session.hpp"

#include <mutex>

#include "util/settings.hpp"
#include "util/url.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

std::mutex& session_mutex() {
  static std::mutex m;
  return m;
}

SiteSession& session_values() {
  static SiteSession s;
  return s;
}

}  // namespace

SiteSession site_session() {
  std::lock_guard<std::mutex> lock(session_mutex());
  return session_values();
}

void set_site_session(const SiteSession& values) {
  std::lock_guard<std::mutex> lock(session_mutex());
  session_values() = values;
}

void clear_site_session() { set_site_session(SiteSession{}); }

std::string target_host() { return qiv::settings::site_host(); }

std::map<std::string, std::string> parse_post(std::string_view post_data) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : qiv::url::form_decode(post_data)) out[name] = std::move(value);
  return out;
}

void learn_session(std::string_view url, std::string_view post_data) {
  // The host must be the site's own: a look-alike host (a sub-domain, or the site's
  // name inside another host's path or query) must never receive the session.
  auto parts = qiv::url::split(url);
  if (parts.hostname.empty() || parts.hostname != target_host()) return;
  if (url.find("transform.php") == std::string_view::npos) return;

  auto form = parse_post(post_data);
  std::lock_guard<std::mutex> lock(session_mutex());
  SiteSession& s = session_values();
  auto take = [&form](const char* name, std::string& slot) {
    auto it = form.find(name);
    if (it != form.end() && !it->second.empty()) slot = it->second;
  };
  take("uid", s.session_uid);
  take("ver", s.session_ver);
  take("ts", s.session_ts);
  if (s.session_ver.empty()) {
    for (auto& [name, value] : qiv::url::form_decode(parts.query, {.keep_blank_values = false}))
      if (name == "ver") s.session_ver = value;  // the last one, as in a body
  }
  s.transform_url = std::string(url);
}

}  // namespace qiv_single_bet_test_v1_5

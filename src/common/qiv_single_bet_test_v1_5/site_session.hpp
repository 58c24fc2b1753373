#pragma once
// The site session: the values that every request to the site's data endpoint must
// carry, learned passively from the requests that the site's own page sends. Nothing
// here logs in, prints or stores anything on disk.
#include <map>
#include <string>
#include <string_view>

namespace qiv_single_bet_test_v1_5 {

// One set per process. An empty text means "not learned yet".
struct SiteSession {
  std::string session_uid;    // "uid" of the page's data requests
  std::string session_ver;    // "ver" of the body, else of the address's query
  std::string session_ts;     // "ts" of the body; may stay empty
  std::string transform_url;  // whole address (query included) of the last data request

  // uid, ver and the address are known (ts may be empty).
  bool complete() const { return !session_uid.empty() && !session_ver.empty() && !transform_url.empty(); }
  bool operator==(const SiteSession&) const = default;
};

// The process-wide values. Reads and writes are safe across threads; each call sees
// or replaces all four values at once.
SiteSession site_session();
void set_site_session(const SiteSession& values);
void clear_site_session();

// The betting site's host name in lower case (the deployment setting).
std::string target_host();

// Decodes one application/x-www-form-urlencoded body: fields split at "&" and ";",
// "+" as a blank, percent escapes decoded, malformed UTF-8 as U+FFFD; empty values
// kept; a repeated name keeps its last value.
std::map<std::string, std::string> parse_post(std::string_view post_data);

// Examines one request that the page made (its address and form body; pass empty
// texts for missing values). Only a request whose host is exactly the site host
// (without regard to case) and whose address contains "transform.php" updates the
// session: uid, ver and ts from the body when non-empty, ver from the address's query
// while none is known, and the address itself. Never fails.
void learn_session(std::string_view url, std::string_view post_data);

}  // namespace qiv_single_bet_test_v1_5

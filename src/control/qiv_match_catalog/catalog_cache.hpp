#pragma once
// The process-wide catalog cache and the one entry through which every caller reads
// the catalog. One snapshot, bound to the verified browser, its site page and the
// learned site session; at most one refresh at a time in the process (a single
// flight: callers that arrive meanwhile wait for it, at most 40 s); a snapshot at most
// 30 s old is served from memory; one up to 120 s old is served as "stale" when a
// refresh fails and the caller allows it. Ages and waits run on qiv::default_clock().
// Every answer carries a deep copy of the catalog that the caller owns.
#include <optional>
#include <string>

#include "qiv_match_catalog/events.hpp"
#include "util/json_file.hpp"

namespace qiv_match_catalog {

inline constexpr double CATALOG_FRESH_TTL_SECONDS = 30.0;
inline constexpr double CATALOG_STALE_MAX_AGE_SECONDS = 120.0;
inline constexpr double CATALOG_SINGLEFLIGHT_WAIT_SECONDS = 40.0;

struct CatalogFetchResult {
  qiv::Json catalog;           // deep copy; the caller's own
  double fetched_at = 0.0;     // wall clock (seconds since the epoch) of the snapshot
  double age_seconds = 0.0;    // monotonic seconds from the snapshot to this answer
  std::string cache_state;     // "fresh", "refreshed" or "stale"
  std::string target_id;
  long long live_count = 0;
  long long prematch_count = 0;
  long long final_count = 0;   // entries of the catalog's match list

  bool stale() const { return cache_state == "stale"; }
  bool operator==(const CatalogFetchResult&) const = default;
};

struct CatalogFetchOptions {
  std::optional<long long> expected_pid;  // the dedicated Chrome's pid as the caller knows it
  double session_timeout = 8.0;           // time allowed to learn the site session
  std::string source = "UNKNOWN";         // caller tag ("GUI", "TXT"); "" -> "UNKNOWN"; upper-cased
  bool force_refresh = false;             // ignore a fresh snapshot on entry
  bool allow_stale_on_error = false;      // accept an older snapshot when the refresh fails
  double stale_max_age_seconds = CATALOG_STALE_MAX_AGE_SECONDS;
  CatalogLogger diagnostic_logger;        // receives every event of the call
};

// The whole answer. Failures: the target check's error (nothing else happens), the
// refresh's own error, the error of the refresh this caller waited for (same class,
// same message), or a time-out "等待现有比赛目录刷新完成超时。" after 40 s of waiting.
CatalogFetchResult fetch_current_match_catalog(const CatalogFetchOptions& options);
// Only the catalog of that answer (with no options: the TXT inbox's default provider).
qiv::Json current_match_catalog(const CatalogFetchOptions& options = {});

// Back to the empty, idle cache; every waiter wakes.
void _reset_catalog_cache_for_tests();

}  // namespace qiv_match_catalog

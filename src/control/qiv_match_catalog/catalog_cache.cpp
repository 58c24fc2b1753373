/*
 * Keeps one process-wide snapshot of the match catalog and lets one caller at a time refresh it.
 * fetch_current_match_catalog returns the snapshot while it belongs to the caller's target
 * identity and session and is within the fresh TTL. Otherwise it waits on a refresh already
 * running, or claims the refresh itself, reads the catalog uncached without the lock, and
 * publishes the result or the error through end_refresh. Waiters compare generation numbers to
 * tell whether a refresh ended while they waited, so they can reuse its snapshot or rethrow its
 * error. Stale snapshots are served only when the options allow it.
 */
#include "qiv_match_catalog/catalog_cache.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_match_catalog/name_keys.hpp"
#include "qiv_match_catalog/page_read.hpp"
#include "util/clock.hpp"
#include "util/errors.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_match_catalog {
namespace {

using qiv::Json;

// One published catalog read: identity_key and session_identity decide whether a caller may reuse
// it, fetched_monotonic gives its age, and fetched_at is the wall time reported with it.
struct CatalogSnapshot {
  std::string identity_key;
  std::string session_identity;
  std::string target_id;
  double fetched_at = 0.0;
  double fetched_monotonic = 0.0;
  Json catalog;
  long long live_count = 0;
  long long prematch_count = 0;
  long long final_count = 0;
};

// The cache's state; every member is guarded by `mutex`.
struct CacheState {
  std::recursive_mutex mutex;
  // condition_variable_any, because a recursive_mutex cannot be waited on with
  // std::condition_variable.
  std::condition_variable_any condition;
  std::shared_ptr<const CatalogSnapshot> snapshot;
  bool refreshing = false;
  std::string owner;
  // Raised by every end_refresh; a waiter that sees it change knows a refresh ended while it
  // waited.
  unsigned long long generation = 0;
  // The failure of the last refresh and the identity it was for; cleared when a new refresh is
  // claimed.
  std::exception_ptr error;
  std::string error_key;
};

CacheState& cache() {
  static CacheState state;
  return state;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(qiv::default_clock().monotonic().time_since_epoch()).count();
}
double wall_seconds() { return qiv::default_clock().unix_seconds(); }

bool snapshot_matches_identity(const std::shared_ptr<const CatalogSnapshot>& snapshot, const std::string& key) {
  if (!snapshot || snapshot->identity_key != key) return false;
  const std::string current = _safe_session_identity();
  // While the session identity is "unlearned", any snapshot of the same target identity counts.
  return current == "unlearned" || snapshot->session_identity == current;
}

double age_of(const CatalogSnapshot& snapshot, double now) { return std::max(0.0, now - snapshot.fetched_monotonic); }

// now_mono lets a caller report the age from the same instant it checked the age against.
CatalogFetchResult snapshot_result(const CatalogSnapshot& snapshot, const std::string& state,
                                   std::optional<double> now_mono = std::nullopt) {
  const double now = now_mono ? *now_mono : monotonic_seconds();
  return {snapshot.catalog,       snapshot.fetched_at,     age_of(snapshot, now),  state,
          snapshot.target_id,     snapshot.live_count,     snapshot.prematch_count, snapshot.final_count};
}

// The error's class name without its namespaces ("PageFetchHTTPError").
std::string class_name(const std::exception_ptr& error) {
  // Rethrows to reach the dynamic type; a failed demangle falls back to the raw type name, and
  // anything not derived from std::exception is named "Exception".
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : typeid(e).name();
    std::free(demangled);
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  } catch (...) {
    return "Exception";
  }
}

struct Caller {
  std::string source;
  std::string target;
  std::string identity_key;

  Json fields() const {
    Json f = Json::object();
    f["source"] = source;
    f["pid"] = control_pid();
    f["target"] = target;
    return f;
  }
};

Json hit_fields(const Caller& caller, const CatalogSnapshot& snapshot, double age) {
  Json f = caller.fields();
  f["age_seconds"] = round2(age);
  f["matches"] = snapshot.final_count;
  return f;
}

// Ends the claimed refresh (under the lock): publishes a new snapshot or the error.
void end_refresh(CacheState& c, std::shared_ptr<const CatalogSnapshot> snapshot, std::exception_ptr error,
                 const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  // A failure passes no snapshot, so the last good one stays published.
  if (snapshot) c.snapshot = std::move(snapshot);
  c.error = error;
  c.error_key = error ? key : std::string();
  c.refreshing = false;
  c.owner.clear();
  // Waiters compare this number and are woken to see that the refresh is over.
  ++c.generation;
  c.condition.notify_all();
}

long long thread_number() { return static_cast<long long>(::gettid()); }

}  // namespace

CatalogFetchResult fetch_current_match_catalog(const CatalogFetchOptions& options) {
  const CatalogTarget target = _validated_catalog_target(options.expected_pid);
  Caller caller;
  caller.target = _text(qiv::json::member(target.page, "id"));
  caller.source = qiv::text::upper(options.source.empty() ? std::string("UNKNOWN") : options.source);
  caller.identity_key = target.identity_key;
  const CatalogLogger& logger = options.diagnostic_logger;
  CacheState& c = cache();

  {
    std::unique_lock<std::recursive_mutex> lock(c.mutex);
    double now = monotonic_seconds();
    std::shared_ptr<const CatalogSnapshot> snapshot = c.snapshot;
    // Fast path: same target and session, no forced refresh, and within the fresh TTL.
    if (snapshot_matches_identity(snapshot, caller.identity_key) && !options.force_refresh &&
        age_of(*snapshot, now) <= CATALOG_FRESH_TTL_SECONDS) {
      _emit_catalog_event(logger, "CATALOG_CACHE_HIT", hit_fields(caller, *snapshot, age_of(*snapshot, now)));
      return snapshot_result(*snapshot, "fresh", now);
    }

    if (c.refreshing) {
      const auto wait_start = std::chrono::steady_clock::now();
      const std::string owner = c.owner;
      // Taken before waiting, so that afterwards a refresh that ended can be told apart from none.
      const unsigned long long waited_generation = c.generation;
      const double deadline = monotonic_seconds() + CATALOG_SINGLEFLIGHT_WAIT_SECONDS;
      while (c.refreshing) {
        const double remaining = deadline - monotonic_seconds();
        if (remaining <= 0) break;
        // The deadline is on the replaceable clock: wake in short slices to look at it.
        c.condition.wait_for(lock, std::chrono::duration<double>(std::min(remaining, 0.05)));
      }
      Json wait = caller.fields();
      wait["owner"] = owner;
      wait["wait_ms"] =
          round2(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wait_start).count());
      _emit_catalog_event(logger, "CATALOG_SINGLEFLIGHT_WAIT", wait);

      snapshot = c.snapshot;
      // Still running at the deadline: a stale snapshot within stale_max_age_seconds when allowed,
      // else a timeout.
      if (c.refreshing) {
        now = monotonic_seconds();
        if (options.allow_stale_on_error && snapshot_matches_identity(snapshot, caller.identity_key) &&
            now - snapshot->fetched_monotonic <= options.stale_max_age_seconds)
          return snapshot_result(*snapshot, "stale", now);
        throw qiv::TimeoutError("等待现有比赛目录刷新完成超时。");
      }
      if (snapshot_matches_identity(snapshot, caller.identity_key)) {
        const double age = age_of(*snapshot, monotonic_seconds());
        // The refresh that ended serves this caller even with force_refresh; an age above the TTL
        // but within stale_max_age_seconds gives "stale" only when allowed.
        if (age <= CATALOG_FRESH_TTL_SECONDS || (options.allow_stale_on_error && age <= options.stale_max_age_seconds)) {
          Json hit = hit_fields(caller, *snapshot, age);
          hit["after_wait"] = true;
          _emit_catalog_event(logger, "CATALOG_CACHE_HIT", hit);
          return snapshot_result(*snapshot, age <= CATALOG_FRESH_TTL_SECONDS ? "fresh" : "stale");
        }
      }
      // The waited-for refresh failed for this same identity: its error is thrown here instead of
      // starting another fetch.
      if (waited_generation != c.generation && c.error_key == caller.identity_key && c.error)
        std::rethrow_exception(c.error);
    }

    // The lock has been held since the checks, so one caller at a time claims; other waiters that
    // wake find refreshing set again and go on waiting.
    c.refreshing = true;
    c.owner = caller.source + ":" + std::to_string(control_pid()) + ":" + std::to_string(thread_number());
    // Clearing the old error keeps a waiter of this refresh from rethrowing an earlier failure.
    c.error = nullptr;
    c.error_key.clear();
  }

  // The claim is this caller's: every way out below ends it.
  try {
    std::shared_ptr<const CatalogSnapshot> current;  // only the owner replaces it meanwhile
    {
      std::lock_guard<std::recursive_mutex> lock(c.mutex);
      current = c.snapshot;
    }
    Json begin = caller.fields();
    if (snapshot_matches_identity(current, caller.identity_key))
      begin["cache_age"] = round2(monotonic_seconds() - current->fetched_monotonic);
    else
      begin["cache_age"] = "NONE";
    _emit_catalog_event(logger, "CATALOG_REFRESH_BEGIN", begin);
  } catch (...) {
    // Without ending the claim here, refreshing would stay set and every later caller would wait
    // until its deadline.
    end_refresh(c, nullptr, std::current_exception(), caller.identity_key);
    throw;
  }

  std::shared_ptr<CatalogSnapshot> fresh;
  double now = 0.0;
  try {
    // The catalog is read without holding the lock, so other callers can still take the fast path
    // or wait on the condition.
    UncachedCatalog read = _fetch_catalog_uncached(target.page, caller.source, options.session_timeout, logger);
    now = monotonic_seconds();
    fresh = std::make_shared<CatalogSnapshot>();
    fresh->identity_key = caller.identity_key;
    fresh->session_identity = _safe_session_identity();
    fresh->target_id = caller.target;
    fresh->fetched_at = wall_seconds();
    fresh->fetched_monotonic = now;
    fresh->catalog = std::move(read.catalog);
    fresh->live_count = read.live_count;
    fresh->prematch_count = read.prematch_count;
    const Json& matches = qiv::json::member(fresh->catalog, MODE_MATCH);
    // final_count is the length of the MODE_MATCH array, and 0 when that member is not an array.
    fresh->final_count = matches.is_array() ? static_cast<long long>(matches.size()) : 0;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    std::shared_ptr<const CatalogSnapshot> old;
    {
      std::lock_guard<std::recursive_mutex> lock(c.mutex);
      old = c.snapshot;
    }
    // The error is published for waiters even when this caller then returns a stale snapshot.
    end_refresh(c, nullptr, error, caller.identity_key);
    // On failure a matching snapshot within stale_max_age_seconds is served, whatever its age
    // against the fresh TTL.
    if (options.allow_stale_on_error && snapshot_matches_identity(old, caller.identity_key)) {
      const double age = age_of(*old, monotonic_seconds());
      if (age <= options.stale_max_age_seconds) {
        Json hit = hit_fields(caller, *old, age);
        hit["refresh_error"] = class_name(error);
        _emit_catalog_event(logger, "CATALOG_CACHE_HIT", hit);
        return snapshot_result(*old, "stale");
      }
    }
    throw;
  }
  end_refresh(c, fresh, nullptr, caller.identity_key);
  return snapshot_result(*fresh, "refreshed", now);
}

Json current_match_catalog(const CatalogFetchOptions& options) {
  return fetch_current_match_catalog(options).catalog;
}

void _reset_catalog_cache_for_tests() {
  CacheState& c = cache();
  std::lock_guard<std::recursive_mutex> lock(c.mutex);
  c.snapshot.reset();
  c.refreshing = false;
  c.owner.clear();
  c.generation = 0;
  c.error = nullptr;
  c.error_key.clear();
  // Wakes any waiters; they find refreshing cleared and go on.
  c.condition.notify_all();
}

}  // namespace qiv_match_catalog

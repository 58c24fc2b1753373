/*
 * Implements the clocks. The Clock helpers turn now() into Unix counts, SystemClock sleeps for
 * real, and FakeClock keeps a wall time and a steady time under one mutex; they move only through
 * advance, set or sleep_for. A process-wide slot holds the current default clock behind its own
 * mutex, and set_default_clock swaps it and hands back the old one. The local-time texts format
 * the given clock's now() through localtime_r and strftime.
 */
#include "util/clock.hpp"

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

namespace qiv {

double Clock::unix_seconds() const {
  return std::chrono::duration<double>(now().time_since_epoch()).count();
}
long long Clock::unix_whole_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}
long long Clock::unix_millis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

namespace {
std::string local_text(const Clock& clock, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

std::string local_time_text(const Clock& clock) { return local_text(clock, "%Y-%m-%d %H:%M:%S"); }

std::string local_iso_time_text(const Clock& clock) {
  // strftime's %z writes the offset as +HHMM, so a colon goes in before its last two digits:
  // "2026-12-17T10:30:00+0800" becomes "2026-12-17T10:30:00+08:00".
  const std::string text = local_text(clock, "%Y-%m-%dT%H:%M:%S%z");  // the offset as +HHMM
  const size_t minutes = text.size() - 2;
  return text.substr(0, minutes) + ":" + text.substr(minutes);
}

void SystemClock::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// The steady time starts one hour past the steady epoch. It moves only with advance and never with
// set, so moving the wall time cannot end or stretch a time-out.
FakeClock::FakeClock(SystemTime start) : wall_(start), steady_(SteadyTime(std::chrono::hours(1))) {}
Clock::SystemTime FakeClock::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wall_;
}
Clock::SteadyTime FakeClock::monotonic() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steady_;
}
void FakeClock::advance(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> lock(mutex_);
  wall_ += d;
  steady_ += d;
}
void FakeClock::set(SystemTime t) {
  std::lock_guard<std::mutex> lock(mutex_);
  wall_ = t;
}

namespace {
std::mutex g_clock_mutex;
std::shared_ptr<Clock>& clock_slot() {
  static std::shared_ptr<Clock> slot = std::make_shared<SystemClock>();
  return slot;
}
}  // namespace

Clock& default_clock() {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  return *clock_slot();
}

std::shared_ptr<Clock> set_default_clock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  auto old = clock_slot();
  // A null clock puts back a fresh SystemClock, so the slot never holds null.
  clock_slot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
  return old;
}

}  // namespace qiv

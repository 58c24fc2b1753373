#pragma once
// A replaceable clock, so waits and time stamps can be driven by tests.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace qiv {

class Clock {
 public:
  using SystemTime = std::chrono::system_clock::time_point;
  using SteadyTime = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;        // wall-clock time
  virtual SteadyTime monotonic() const = 0;  // for time-outs and intervals
  virtual void sleep_for(std::chrono::milliseconds d) = 0;

  // Seconds since 1970-01-01 00:00 UTC as a real number, and whole seconds.
  double unix_seconds() const;
  long long unix_whole_seconds() const;
  long long unix_millis() const;
};

class SystemClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now(); }
  SteadyTime monotonic() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) override;
};

// A clock that moves only when told to; sleep_for advances it at once. Safe to read
// on one thread while another moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(SystemTime start = SystemTime(std::chrono::seconds(1'800'000'000)));
  SystemTime now() const override;
  SteadyTime monotonic() const override;
  void sleep_for(std::chrono::milliseconds d) override { advance(d); }
  void advance(std::chrono::milliseconds d);
  void set(SystemTime t);

 private:
  mutable std::mutex mutex_;
  SystemTime wall_;
  SteadyTime steady_;
};

// The process-wide clock that modules use unless one is passed in. Tests may swap it;
// the returned pointer of set_default_clock is the previous clock.
Clock& default_clock();
std::shared_ptr<Clock> set_default_clock(std::shared_ptr<Clock> clock);

// The clock's wall-clock time in the local time zone, "%Y-%m-%d %H:%M:%S".
std::string local_time_text(const Clock& clock = default_clock());
// The same to whole seconds in ISO 8601 extended form with the local UTC offset:
// "2026-12-17T10:30:00+08:00".
std::string local_iso_time_text(const Clock& clock = default_clock());

}  // namespace qiv

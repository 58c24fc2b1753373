/*
 * Parses a QIV_TEST_CRASH_POINT value and, outside packaged builds, kills the process with SIGKILL
 * when a named point reaches its chosen matching pass.
 */
#include "util/crash_point.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include "util/settings.hpp"

namespace qiv {

CrashPointSetting::CrashPointSetting(std::string_view setting) {
  // The "~" text is split off first, so it may itself contain "@". For example,
  // "bet_sending@2~abc" gives text "abc", count 2 and name "bet_sending".
  if (const auto tilde = setting.find('~'); tilde != std::string_view::npos) {
    text_ = setting.substr(tilde + 1);
    setting = setting.substr(0, tilde);
  }
  if (const auto at = setting.find('@'); at != std::string_view::npos) {
    const std::string_view count = setting.substr(at + 1);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // Returning before name_ is set leaves the setting inactive.
    if (ec != std::errc() || end != count.data() + count.size() || n == 0) return;  // malformed: never fires
    nth_ = n;
    setting = setting.substr(0, at);
  }
  name_ = setting;
}

bool CrashPointSetting::pass(std::string_view name, std::string_view detail) {
  if (!active() || name != name_) return false;
  if (!text_.empty() && detail.find(text_) == std::string_view::npos) return false;
  // seen_ counts only passes that match both name and text, so the point fires once, at the nth
  // match.
  return ++seen_ == nth_;
}

#if !QIV_PACKAGED_BUILD
void crash_point(std::string_view name, std::string_view detail) {
  static std::mutex mutex;
  // The static is built once, at the first call, so the environment is read once. The mutex keeps
  // concurrent passes from racing on the counter.
  static CrashPointSetting setting(settings::env("QIV_TEST_CRASH_POINT").value_or(""));
  std::lock_guard<std::mutex> lock(mutex);
  if (setting.pass(name, detail)) ::kill(::getpid(), SIGKILL);
}
#endif

}  // namespace qiv

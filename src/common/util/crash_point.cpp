#include "util/crash_point.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include "util/settings.hpp"

namespace qiv {

CrashPointSpec::CrashPointSpec(std::string_view spec) {
  if (const auto tilde = spec.find('~'); tilde != std::string_view::npos) {
    text_ = spec.substr(tilde + 1);
    spec = spec.substr(0, tilde);
  }
  if (const auto at = spec.find('@'); at != std::string_view::npos) {
    const std::string_view count = spec.substr(at + 1);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec != std::errc() || end != count.data() + count.size() || n == 0) return;  // malformed: never fires
    nth_ = n;
    spec = spec.substr(0, at);
  }
  name_ = spec;
}

bool CrashPointSpec::pass(std::string_view name, std::string_view detail) {
  if (!active() || name != name_) return false;
  if (!text_.empty() && detail.find(text_) == std::string_view::npos) return false;
  return ++seen_ == nth_;
}

#if !QIV_PACKAGED_BUILD
void crash_point(std::string_view name, std::string_view detail) {
  static std::mutex mutex;
  static CrashPointSpec spec(settings::env("QIV_TEST_CRASH_POINT").value_or(""));
  std::lock_guard<std::mutex> lock(mutex);
  if (spec.pass(name, detail)) ::kill(::getpid(), SIGKILL);
}
#endif

}  // namespace qiv

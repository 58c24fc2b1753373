/*
 * Holds the rules and state paths behind one mutex. Each getter fills its value from the paths
 * module on its first read and keeps it until a setter rebinds it. Later changes in the paths
 * module therefore reach this engine only through set_RULES_PATH or set_STATE_PATH.
 */
#include "qiv_rule_runner_v3_3/document_paths.hpp"

#include <mutex>
#include <optional>

#include "qiv_app_paths/app_paths.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

namespace fs = std::filesystem;

// The paths module's values at the moment this module is first used.
fs::path app_rules_path() { return qiv_app_paths::RULES_PATH(); }
fs::path app_state_path() { return qiv_app_paths::STATE_PATH(); }

struct Bound {
  std::mutex mutex;
  std::optional<fs::path> rules, state;
};

// A function-local static is built on first use, so no other static's initialisation order
// matters.
Bound& bound() {
  static Bound b;
  return b;
}

}  // namespace

fs::path RULES_PATH() {
  Bound& b = bound();
  std::lock_guard lock(b.mutex);
  if (!b.rules) b.rules = app_rules_path();
  return *b.rules;
}

fs::path STATE_PATH() {
  Bound& b = bound();
  std::lock_guard lock(b.mutex);
  if (!b.state) b.state = app_state_path();
  return *b.state;
}

void set_RULES_PATH(fs::path path) {
  Bound& b = bound();
  std::lock_guard lock(b.mutex);
  b.rules = std::move(path);
}

void set_STATE_PATH(fs::path path) {
  Bound& b = bound();
  std::lock_guard lock(b.mutex);
  b.state = std::move(path);
}

}  // namespace qiv_rule_runner_v3_3

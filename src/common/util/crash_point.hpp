#pragma once
// Crash points for the crash-injection tests: a named place where a test can have the
// process kill itself (SIGKILL, no clean-up) to prove that whatever it leaves on disk
// and on the site is settled by the next start.
//
// QIV_TEST_CRASH_POINT=<name>[@<n>][~<text>], read once at the first pass of any point:
// the process kills itself at the n-th pass (default the first) of the point <name>
// whose detail holds <text> (any detail when no text is given). Unset or empty: no
// point ever fires. In a packaged build (QIV_PACKAGED=ON) crash_point compiles to
// nothing, so a released program cannot fire one whatever its environment holds.
//
// The points (keep this list complete):
//   bet_sending          the order is written "ATTEMPTING", its FT_bet not yet sent
//   bet_replied          the FT_bet's reply (or its failure) is in, nothing of it written
//   between_proof_reads  a read of today's wagers did not settle the bet, the next not begun
//   write_renaming       an atomic file write: the temporary is on disk, not yet renamed
//                        onto its target (the detail is the file's new content)
#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// One parsed QIV_TEST_CRASH_POINT value and its count of matching passes.
class CrashPointSetting {
 public:
  explicit CrashPointSetting(std::string_view setting);
  bool active() const { return !name_.empty(); }
  // Counts one pass of `name` with `detail`; true when it is the one to die at.
  bool pass(std::string_view name, std::string_view detail);

 private:
  std::string name_, text_;
  std::size_t nth_ = 1, seen_ = 0;
};

#if QIV_PACKAGED_BUILD
inline void crash_point(std::string_view, std::string_view = {}) {}
#else
void crash_point(std::string_view name, std::string_view detail = {});
#endif

}  // namespace qiv

#pragma once
// The verified-markets file (shipped in the program folder, never written by either
// program) and the decision it feeds: whether one valid rule places real bets
// (full-auto) or is only monitored, with the reason shown to the user.
//
// File layout, keys read: "live_total" and "prematch_total" map a direction ("O" over,
// "U" under) to {verified, chose_team, rtype}; "prematch_handicap" is {verified}. Only
// the JSON value true counts as verified; a missing group or direction is an empty map.
// Live handicap needs no entry.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "util/json_file.hpp"

namespace qiv_rule_runner_v3_5_auto {

// "找不到验证配置：<path>", "验证配置损坏：<reason>", "验证配置结构错误" (also with a
// detail naming a group or direction of the wrong kind, from auto_allowed).
class VerifiedMarketsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's object, read whole at every call; nothing inside it is examined.
qiv::Json load_verified();  // from VERIFIED_PATH() (needs load())
qiv::Json load_verified(const std::filesystem::path& path);

struct AutoVerdict {
  bool ok = false;  // true: full-auto; false: monitor-only
  std::string reason;
  bool operator==(const AutoVerdict&) const = default;
};

// The first rule that applies decides: multi-step or cross-phase -> monitor-only;
// repeated triggering (`once_per_match` present and empty) -> monitor-only; then by
// phase and market, with exact comparisons. An empty `verified` (null or {}) makes it
// read the file with load_verified(). Throws VerifiedMarketsError when the file cannot
// be read or a group or direction it reads is set but not a map.
AutoVerdict auto_allowed(const qiv::Json& rule, const qiv::Json& verified = nullptr);

}  // namespace qiv_rule_runner_v3_5_auto

/*
 * Reads the verified-markets JSON file and decides, for each rule, whether it may bet
 * automatically or is only monitored. load_verified turns every read or parse failure into
 * VerifiedMarketsError. auto_allowed uses a document the caller passes in or reads the file
 * itself, then checks the rule's shape before its phase and market. Every map lookup goes through
 * map_part, which treats an unset group as empty and throws for a set value that is not a map.
 */
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "util/json_bounded.hpp"
#include "util/json_value.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;

// A live handicap target outside this list, or a non-string target, is refused.
constexpr std::array<std::string_view, 8> kLiveHandicapTargets = {
    "H", "C", "leading_team", "trailing_team", "losing_team", "handicap_giver", "handicap_receiver", "selected_team"};
// The live score decides leading, trailing and losing team: not before kick-off.
constexpr std::array<std::string_view, 5> kPrematchHandicapTargets = {"H", "C", "handicap_giver",
                                                                      "handicap_receiver", "selected_team"};

template <std::size_t N>
bool is_one_of(const Json& value, const std::array<std::string_view, N>& set) {
  // A non-string value is never a member, whatever its JSON form.
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return std::find(set.begin(), set.end(), text) != set.end();
}

// A group or entry: an unset value reads as an empty map; a set one must be a map.
const Json& map_part(const Json& holder, std::string_view key, const std::string& where) {
  // One shared static object, so the reference returned for an unset key stays valid after the
  // call.
  static const Json empty = Json::object();
  // For a direction lookup the holder is the group returned just before, so a group that is not a
  // map throws here as well.
  if (!holder.is_object()) throw VerifiedMarketsError("验证配置结构错误");
  const Json& value = member(holder, key);
  if (!is_set(value)) return empty;
  if (!value.is_object()) throw VerifiedMarketsError("验证配置结构错误：" + where + " 不是对象");
  return value;
}

// Only the JSON boolean true counts; the text "true" or the number 1 does not.
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Whether the group's entry for an over/under target is verified.
bool total_verified(const Json& verified, std::string_view group_name, const Json& target) {
  const std::string group_key(group_name);
  // The group's shape is checked before the target, so a malformed group throws even when the
  // target would be refused.
  const Json& group = map_part(verified, group_key, group_key);
  if (!target.is_string()) return false;
  const std::string& direction = target.get_ref<const std::string&>();
  // Example: target "O" reads live_total.O.verified, while "OU" or "o" returns false without
  // reading anything more.
  if (direction != "O" && direction != "U") return false;
  return is_true(member(map_part(group, direction, group_key + "." + direction), "verified"));
}

}  // namespace

Json load_verified() { return load_verified(VERIFIED_PATH()); }

Json load_verified(const std::filesystem::path& path) {
  // An empty optional means the file was not found; otherwise the variant holds either the parsed
  // value or the parse failure.
  std::optional<std::variant<Json, qiv::json::ParseFailure>> parsed;
  try {
    parsed = qiv::json::read_json_file(path, qiv::json::kSmallFileCap);
  } catch (const std::filesystem::filesystem_error& e) {
    throw VerifiedMarketsError(std::string("验证配置损坏：") + e.what());
  }
  if (!parsed) throw VerifiedMarketsError("找不到验证配置：" + path.string());
  if (auto* failure = std::get_if<qiv::json::ParseFailure>(&*parsed))
    throw VerifiedMarketsError("验证配置损坏：" + failure->reason);
  Json& value = std::get<Json>(*parsed);
  if (!value.is_object()) throw VerifiedMarketsError("验证配置结构错误");
  return std::move(value);
}

AutoVerdict auto_allowed(const Json& rule, const Json& verified_in) {
  Json read;
  // A null or empty verified_in makes each call read the file before any rule check, so a missing
  // file throws even for a rule that would be refused anyway.
  const bool need_file = !is_set(verified_in);
  if (need_file) read = load_verified();
  const Json& verified = need_file ? read : verified_in;

  // Steps or a snapshot make the rule monitor-only whatever its phase or market.
  if (is_set(member(rule, "steps")) || is_set(member(rule, "snapshot"))) return {false, "跨阶段/多步骤继续只监控"};
  // An absent once_per_match is allowed; only present-but-unset means repeated triggering.
  if (const Json* once = qiv::json::find_member(rule, "once_per_match"); once && !is_set(*once))
    return {false, "重复触发规则暂不自动下注"};

  const Json& phase = member(rule, "phase");
  const Json& market = member(rule, "market");
  const Json& target = member(rule, "bet_target");
  // These are exact Json equality tests, so "Live" or a non-string phase falls through to the
  // final refusal.
  if (phase == "live" && market == "handicap") {
    const bool ok = is_one_of(target, kLiveHandicapTargets);
    // Live handicap consults no entry of the file.
    return {ok, ok ? "滚球让球已验证" : "滚球让球方向不支持"};
  }
  if (phase == "live" && market == "total") {
    const bool ok = total_verified(verified, "live_total", target);
    return {ok, ok ? "滚球大小球已验证" : "该滚球大小球方向未验证"};
  }
  if (phase == "prematch" && market == "handicap") {
    // The && short-circuits, so an unsupported target skips the group lookup and its shape check.
    const bool ok = is_one_of(target, kPrematchHandicapTargets) &&
                    is_true(member(map_part(verified, "prematch_handicap", "prematch_handicap"), "verified"));
    return {ok, ok ? "赛前让球已验证" : "赛前让球方向/接口未验证"};
  }
  if (phase == "prematch" && market == "total") {
    const bool ok = total_verified(verified, "prematch_total", target);
    return {ok, ok ? "赛前大小球已验证" : "该赛前大小球方向未验证"};
  }
  return {false, "当前规则类型未开放"};
}

}  // namespace qiv_rule_runner_v3_5_auto

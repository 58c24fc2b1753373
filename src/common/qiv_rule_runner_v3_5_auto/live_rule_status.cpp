/*
 * Builds the status lines for live rules scoped to one team and throttles them. diagnose_live_rule
 * keeps the live games that pass both scope checks. For once-per-match rules it first looks for an
 * already-executed event, then for a pending retry wait, and otherwise evaluates the rule on the
 * first scoped game that is not blocked. With no such game, it reads the raw live reply for the
 * team's rows to say why no bettable game exists. Every branch emits at most one line through
 * _diag_emit, which compares each key's signature and time in _diag_cache, and then returns.
 */
#include "qiv_rule_runner_v3_5_auto/live_rule_status.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "qiv_rule_runner_v3_3/engine_slots.hpp"
#include "qiv_rule_runner_v3_3/fields.hpp"
#include "qiv_rule_runner_v3_3/game_list.hpp"
#include "qiv_rule_runner_v3_3/game_row.hpp"
#include "qiv_rule_runner_v3_3/scope.hpp"
#include "qiv_rule_runner_v3_5_auto/candidate_collection.hpp"
#include "qiv_rule_runner_v3_5_auto/constants.hpp"
#include "qiv_rule_runner_v3_5_auto/event_ledger.hpp"
#include "qiv_rule_runner_v3_5_auto/live_rule_status_memory.hpp"
#include "qiv_rule_runner_v3_5_auto/unstarted_scope.hpp"
#include "util/clock.hpp"
#include "util/console_text.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_rule_runner_v3_5_auto {
namespace {

using qiv::Json;
namespace b = qiv_rule_runner_v3_3;

// Each line is flushed at once, so status appears even when output is buffered.
void print(const std::string& message) { std::cout << qiv::console_safe(message) << "\n" << std::flush; }

std::string odds_text(const std::optional<double>& odds) { return odds ? qiv::real_text(*odds) : "-"; }

std::string market_text(const Json& rule, std::string_view handicap_line, const std::optional<double>& home_odds,
                        const std::optional<double>& away_odds, std::string_view total_line,
                        const std::optional<double>& over_odds, const std::optional<double>& under_odds) {
  // Any market value other than "total", including an absent one, gives the handicap form.
  if (qiv::json::member(rule, "market") == "total")
    return "大小 " + std::string(total_line.empty() ? "-" : total_line) + " | 大 " + odds_text(over_odds) + " / 小 " +
           odds_text(under_odds);
  return "让球 " + std::string(handicap_line.empty() ? "-" : handicap_line) + " | 主 " + odds_text(home_odds) +
         " / 客 " + odds_text(away_odds);
}

// An unknown minute signs as "None", so it never equals the signature of any real minute.
template <class Int>
std::string minute_signature(const std::optional<Int>& minute) {
  return minute ? std::to_string(*minute) : "None";
}

template <class Int>
std::optional<double> as_real(const std::optional<Int>& v) {
  return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

// The event key comes from the rule and the game's gid. The ledger checks below all look up this
// same key.
std::string state_key_of(const Json& state, const Json& rule, const b::GameRecord& game) {
  return event_state_key(state, rule, Json(game.gid));
}

// Rank 0 is a live main row (is_rb and is_master both "Y"), 1 is any other live row, and 2 is the
// rest. The stable sort in _raw_rows_for_team puts the best row first.
int rank(const RawLiveRow& row) {
  if (row.is_rb == "Y" && row.is_master == "Y") return 0;
  return row.is_rb == "Y" ? 1 : 2;
}

// The whole seconds of a wait shown to the user: rounded up, at least 1.
long long shown_wait_seconds(double wait) { return std::max<long long>(1, static_cast<long long>(wait + 0.999)); }

}  // namespace

// The time is stored only when a line prints. A suppressed call leaves the entry alone, so the age
// keeps counting from the last print and an unchanged status reappears once that age reaches
// DIAG_REPEAT_SECONDS.
void _diag_emit(const std::string& key, const std::string& signature, const std::string& message) {
  const double now = qiv::default_clock().unix_seconds();
  auto& cache = _diag_cache();
  const auto it = cache.find(key);
  if (it != cache.end() && it->second.signature == signature && now - it->second.time < DIAG_REPEAT_SECONDS) return;
  print(message);
  cache[key] = LiveRuleStatusEntry{signature, now};
}

std::string _minute_text(std::optional<double> value) {
  if (!value) return "时间未知";
  // Whole finite values below 1e15 print without a fraction, for example 37.0 gives "37'". The
  // bound keeps the cast within long long. Fractions, NaN and infinities go through real_text, for
  // example 37.5 gives real_text(37.5) + "'".
  if (std::isfinite(*value) && *value == std::floor(*value) && std::fabs(*value) < 1e15)
    return std::to_string(static_cast<long long>(*value)) + "'";
  return qiv::real_text(*value) + "'";
}

// Both overloads feed the same formatter, so a game record and a raw row show a market in
// identical text.
std::string _market_text(const b::GameRecord& game, const Json& rule) {
  return market_text(rule, game.handicap_line, game.home_odds, game.away_odds, game.total_line, game.over_odds,
                     game.under_odds);
}

std::string _market_text(const RawLiveRow& row, const Json& rule) {
  return market_text(rule, row.handicap_line, row.home_odds, row.away_odds, row.total_line, row.over_odds,
                     row.under_odds);
}

std::string _team_scope_input(const Json& rule) {
  const Json& input = qiv::json::member(qiv::json::member(qiv::json::member(rule, "scope"), "team"), "input");
  return qiv::text::strip(qiv::json::text_of(input));
}

// The aliases are scope.team.qiv_names when it is a non-empty list, else the set input wrapped as
// a one-element list. Without either there are no rows.
std::vector<RawLiveRow> _raw_rows_for_team(std::string_view raw_xml, const Json& rule) {
  std::vector<RawLiveRow> rows;
  const Json& team = qiv::json::member(qiv::json::member(rule, "scope"), "team");
  const Json& names = qiv::json::member(team, "qiv_names");
  Json aliases;
  if (names.is_array() && !names.empty()) {
    aliases = names;
  } else if (const Json& input = qiv::json::member(team, "input"); qiv::json::is_set(input)) {
    aliases = Json::array({input});
  } else {
    return rows;
  }
  auto take = [&](const b::GameRow& row) {
    using T = b::RowTag;
    RawLiveRow r;
    r.home = row.text(T::TEAM_H);
    r.away = row.text(T::TEAM_C);
    // Rows where neither team name matches an alias are dropped before any other tag is read.
    if (!b::name_matches(r.home, aliases) && !b::name_matches(r.away, aliases)) return;
    r.gid = row.text(T::GID);
    r.league = row.text(T::LEAGUE);
    r.is_rb = row.text(T::IS_RB);
    r.is_master = row.text(T::ISMASTER);
    r.gopen = row.text(T::GOPEN);
    r.clock = row.text(T::RETIMESET);
    r.minute = b::parse_minute(r.clock);
    r.handicap_line = row.text(T::RATIO_RE);
    r.home_odds = b::optional_float(row.text(T::IOR_REH));
    r.away_odds = b::optional_float(row.text(T::IOR_REC));
    r.total_line = row.text(T::RATIO_ROUO);
    // The total line falls back to RATIO_ROUU when RATIO_ROUO is empty. total_value is parsed from
    // whichever line was kept.
    if (r.total_line.empty()) r.total_line = row.text(T::RATIO_ROUU);
    r.total_value = b::parse_line_value(r.total_line);
    r.over_odds = b::optional_float(row.text(T::IOR_ROUC));
    r.under_odds = b::optional_float(row.text(T::IOR_ROUH));
    rows.push_back(std::move(r));
  };
  try {
    // The third callback empties the rows gathered so far whenever for_each_game_row invokes it.
    b::for_each_game_row(raw_xml, take, [&rows] { rows.clear(); });
  } catch (const std::exception&) {
    return {};
  }
  // Stable, so document order survives within each rank.
  std::stable_sort(rows.begin(), rows.end(), [](const RawLiveRow& a, const RawLiveRow& c) { return rank(a) < rank(c); });
  return rows;
}

void diagnose_live_rule(const Json& rule, const std::vector<b::GameRecord>& live_games, std::string_view raw_live_xml,
                        const Json& state) {
  // Only live-phase rules with a non-empty team input get status lines.
  if (qiv::json::member(rule, "phase") != "live") return;
  const std::string team = _team_scope_input(rule);
  if (team.empty()) return;
  const std::string rule_id = qiv::json::member_text(rule, "id");

  std::vector<const b::GameRecord*> scoped;
  for (const b::GameRecord& game : live_games)
    if (b::scope_matches(game, rule) && unstarted_scope_matches(state, game, rule)) scoped.push_back(&game);

  // The first scoped game with a successful event ends the pass. The done line prints at most
  // DONE_DIAG_MAX times per key, and after that the pass still returns, silently, so no other
  // status replaces it.
  const bool once = rule_once_per_match(rule);
  if (once) {
    for (const b::GameRecord* game : scoped) {
      const std::string key = state_key_of(state, rule, *game);
      if (!_event_is_success(state, key)) continue;
      int& count = _done_diag_counts()[key];
      if (count < DONE_DIAG_MAX) {
        print("[已完成] " + team + " | " + _minute_text(as_real(game->minute)) + " | 本场规则已执行，禁止重复下注 | " +
              _market_text(*game, rule));
        ++count;
      }
      return;
    }
    // The signature holds the truncated wait, so the line reprints as the whole seconds change.
    // For example, a wait of 12.4 signs as "RETRYWAIT|12" and shows "约 13 秒".
    for (const b::GameRecord* game : scoped) {
      const std::optional<double> wait = _event_retry_wait(state, state_key_of(state, rule, *game));
      if (!wait || *wait <= 0) continue;
      _diag_emit(rule_id + "|" + game->gid + "|retrywait",
                 "RETRYWAIT|" + std::to_string(static_cast<long long>(*wait)),
                 "[补投等待] " + team + " | " + _minute_text(as_real(game->minute)) +
                     " | 上次服务器明确未成功；约 " + std::to_string(shown_wait_seconds(*wait)) +
                     " 秒后重新按最新盘口判断");
      return;
    }
  }

  // Only the first unblocked scoped game decides, and MATCH ends without a line. The throttle key
  // is team|gid rather than the rule id, so two rules on the same team and game share one entry.
  // Any change in reason, minute or market reprints.
  for (const b::GameRecord* game : scoped) {
    if (once && event_blocks_execution(state, state_key_of(state, rule, *game))) continue;
    const b::RuleVerdict verdict = b::rule_match(*game, rule);
    if (verdict.verdict == "MATCH") return;
    const std::string minute_text = _minute_text(as_real(game->minute));
    const std::string market = _market_text(*game, rule);
    const std::string tail = verdict.reason + "|" + minute_signature(game->minute) + "|" + market;
    const std::string body = team + " | " + minute_text + " | " + verdict.reason + " | " + market;
    if (verdict.verdict == "UNKNOWN")
      _diag_emit(team + "|" + game->gid, "UNKNOWN|" + tail, "[等待] " + body);
    else
      _diag_emit(team + "|" + game->gid, "NO_MATCH|" + tail, "[检测] " + body);
    return;
  }

  // This point is reached when no scoped game exists or every one is blocked. The raw reply then
  // explains the wait.
  const std::vector<RawLiveRow> rows = _raw_rows_for_team(raw_live_xml, rule);
  if (rows.empty()) {
    _diag_emit(rule_id + "|notfound", "NOT_FOUND", "[等待] " + team + " | 当前滚球列表未找到该球队");
    return;
  }
  const RawLiveRow& row = rows.front();
  const std::string minute_text = _minute_text(as_real(row.minute));
  const std::string minute = minute_signature(row.minute);
  const std::string market = _market_text(row, rule);
  const std::string key = rule_id + "|" + row.gid;
  const bool live_main = row.is_rb == "Y" && row.is_master == "Y";
  // A live main row whose GOPEN is not "Y" counts as closed. An empty GOPEN shows as "空".
  if (live_main && row.gopen != "Y") {
    const std::string g = row.gopen.empty() ? "空" : row.gopen;
    _diag_emit(key, "CLOSED|" + g + "|" + minute + "|" + market,
               "[等待] " + team + " | " + minute_text + " | 滚球主盘暂时封盘/暂停 (GOPEN=" + g + ") | " + market);
    return;
  }
  // The default reason is narrowed by market: a total rule needs a parsed total value and both
  // odds, and any other rule needs a handicap line and both odds.
  if (live_main) {
    std::string reason = "主盘存在但未进入可下注列表";
    if (qiv::json::member(rule, "market") == "total") {
      if (!row.total_value || !row.over_odds || !row.under_odds) reason = "大小球盘口/赔率暂不可用";
    } else if (row.handicap_line.empty() || !row.home_odds || !row.away_odds) {
      reason = "让球盘口/赔率暂不可用";
    }
    _diag_emit(key, "RAW_MAIN|" + reason + "|" + minute + "|" + market,
               "[等待] " + team + " | " + minute_text + " | " + reason + " | " + market);
    return;
  }
  // Here the signature carries only is_rb, is_master and the minute, so odds changes alone do not
  // reprint this line.
  _diag_emit(key, "NOT_MAIN|" + row.is_rb + "|" + row.is_master + "|" + minute,
             "[等待] " + team + " | " + minute_text + " | 已找到比赛，但当前没有可用滚球主盘");
}

}  // namespace qiv_rule_runner_v3_5_auto

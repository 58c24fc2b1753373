/*
 * Ties a submit to the wager it created in today's list, and decides whether a second submit may
 * follow. Ticket ids are compared exactly or by their digits. New wagers are those outside the
 * baseline ids that match gid, "RE", side and gold as text. `find_created_wager` prefers the
 * ticket and otherwise accepts only a single match. `count_new_wagers` also skips wagers that
 * `CountedWagers` already gave to an earlier submit. `can_safe_retry` compares the fresh quote
 * with the original on bettability, spread, option code, score and odds.
 */
#include "qiv_single_bet_test_v1_5/wager_matching.hpp"

#include <cstdio>

#include <unicode/uchar.h>

#include "util/json_value.hpp"
#include "util/text.hpp"
#include "util/text_form.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// A record member in text form (null gives "None"); an absent member gives nullopt.
std::optional<std::string> member_text(const qiv::Json& record, const char* key) {
  const qiv::Json* v = qiv::json::find_member(record, key);
  return v ? std::optional<std::string>(qiv::text_form(*v)) : std::nullopt;
}

// An absent member and one whose text form is empty both give "" and compare equal.
std::string text_or_empty(const qiv::Json& record, const char* key) {
  return member_text(record, key).value_or(std::string());
}

// The dash shows an absent member in the change messages of can_safe_retry.
std::string text_or_dash(const qiv::Json& record, const char* key) {
  return member_text(record, key).value_or(std::string("-"));
}

// Fixed three decimals, so 0.95 prints as "0.950".
std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

std::string numeric_ticket_id(const qiv::Json& id) {
  if (id.is_null()) return {};
  std::string out;
  // Each code point is tested with ICU's numeric type, so "OU123-45" gives "12345"; digits keep
  // their own encoding, so full-width "１２" never equals "12".
  for (char32_t cp : qiv::text::to_u32(qiv::text_form(id))) {
    int type = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
    if (type == U_NT_DECIMAL || type == U_NT_DIGIT) out += qiv::text::to_utf8(cp);
  }
  return out;
}

bool wager_matches_ticket(const WagerRecord& wager, std::string_view ticket_id) {
  if (ticket_id.empty()) return false;
  const std::string id = wager_id(wager);
  if (id.empty()) return false;
  if (id == ticket_id) return true;
  const std::string ticket_digits = numeric_ticket_id(qiv::Json(std::string(ticket_id)));
  // Non-empty digits are required, so two ids without digits do not match through two empty texts.
  return !ticket_digits.empty() && numeric_ticket_id(qiv::Json(id)) == ticket_digits;
}

std::vector<WagerRecord> matching_new_wagers(const std::vector<WagerRecord>& after,
                                             const std::set<std::string>& baseline_ids, const qiv::Json& gid,
                                             std::string_view side, const qiv::Json& amount) {
  // Both sides are compared as text forms, the same way as the record fields below.
  const std::string gid_text = qiv::text_form(gid);
  const std::string amount_text = qiv::text_form(amount);
  std::vector<WagerRecord> out;
  for (const WagerRecord& w : after) {
    const std::string id = wager_id(w);
    // Baseline wagers existed before the submit; a wager without id cannot be told apart and is
    // skipped.
    if (id.empty() || baseline_ids.count(id)) continue;
    if (text_or_empty(w, "gid") != gid_text) continue;
    if (text_or_empty(w, "bet_wtype") != "RE") continue;
    if (text_or_empty(w, "type") != side) continue;
    if (text_or_empty(w, "gold") != amount_text) continue;
    out.push_back(w);
  }
  return out;
}

std::optional<WagerRecord> find_created_wager(const std::vector<WagerRecord>& after,
                                              const std::set<std::string>& baseline_ids, const qiv::Json& gid,
                                              std::string_view side, const qiv::Json& amount,
                                              std::string_view ticket_id) {
  // The ticket search covers all of `after`, baseline included, and returns the first hit.
  if (!ticket_id.empty()) {
    for (const WagerRecord& w : after) {
      if (wager_matches_ticket(w, ticket_id)) return w;
    }
  }
  std::vector<WagerRecord> found = matching_new_wagers(after, baseline_ids, gid, side, amount);
  // Zero matches or two matches (say two equal stakes on the same game and side) give nullopt
  // rather than a guess.
  if (found.size() == 1) return found.front();
  return std::nullopt;
}

bool CountedWagers::holds(const WagerRecord& wager) const {
  if (wager_ids.count(wager_id(wager))) return true;
  for (const std::string& ticket : ticket_ids)
    if (wager_matches_ticket(wager, ticket)) return true;
  return false;
}

std::vector<std::string> WagerCount::seen_ids() const {
  std::vector<std::string> ids;
  for (const WagerRecord& w : seen) ids.push_back(wager_id(w));
  return ids;
}

WagerCount count_new_wagers(const std::vector<WagerRecord>& after, const std::set<std::string>& baseline_ids,
                            const CountedWagers& counted, const std::function<bool(const WagerRecord&)>& fits,
                            std::string_view ticket_id) {
  WagerCount out;
  bool agrees = true;
  for (const WagerRecord& w : after) {
    const std::string id = wager_id(w);
    // Already counted wagers are skipped, so a retry's read does not attribute the first submit's
    // wager again.
    if (id.empty() || baseline_ids.count(id) || counted.holds(w)) continue;
    const bool fit = fits(w);
    const bool holds_ticket = wager_matches_ticket(w, ticket_id);
    // A wager that holds the ticket but does not fit the order is still seen, and then makes the
    // result ambiguous.
    if (!fit && !holds_ticket) continue;
    out.seen.push_back(w);
    // `agrees` is overwritten for each seen wager; it only counts when exactly one is seen, and
    // then it belongs to that wager.
    agrees = fit && (ticket_id.empty() || holds_ticket);
  }
  // For ticket "12345", a single fitting wager "OU123-45" is proven; a single fitting wager with
  // another id is ambiguous; two fitting wagers are ambiguous.
  out.ambiguous = out.seen.size() > 1 || (out.seen.size() == 1 && !agrees);
  if (out.seen.size() == 1 && agrees) out.proven = out.seen.front();
  return out;
}

std::pair<bool, std::string> can_safe_retry(const QuoteRecord& original_order, const qiv::Json& latest_order) {
  if (latest_order.is_null() || latest_order.empty() || !latest_order.is_object()) {
    return {false, "无法取得最新下注单"};
  }
  if (!is_bettable(latest_order)) return {false, "盘口已经暂停/关闭"};
  auto changed = [&](const char* key) {
    return text_or_empty(latest_order, key) != text_or_empty(original_order, key);
  };
  auto change_text = [&](const char* key) {
    return text_or_dash(original_order, key) + " -> " + text_or_dash(latest_order, key);
  };
  // Only the first change found is reported, checking spread, then fast_check, then score, e.g.
  // "盘口已变化：2.5 -> -" when spread vanished.
  if (changed("spread")) return {false, "盘口已变化：" + change_text("spread")};
  if (changed("fast_check")) return {false, "rtype 已变化：" + change_text("fast_check")};
  if (changed("score")) return {false, "比分已变化：" + change_text("score")};
  std::optional<double> first = qiv::read_decimal(text_or_empty(original_order, "ioratio"));
  std::optional<double> fresh = qiv::read_decimal(text_or_empty(latest_order, "ioratio"));
  if (!first || !fresh) return {false, "无法比较最新赔率"};
  // Equal odds pass and only lower odds refuse, e.g. 0.950 -> 0.930 is refused.
  if (*fresh < *first) return {false, "赔率变差：" + three_decimals(*first) + " -> " + three_decimals(*fresh)};
  return {true, "OK"};
}

}  // namespace qiv_single_bet_test_v1_5

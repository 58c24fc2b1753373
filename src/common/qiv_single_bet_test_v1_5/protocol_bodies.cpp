/*
 * Builds the form-encoded request bodies sent to the site's data endpoint. Each builder takes a
 * fresh copy of the learned session through session_values, adds fixed protocol values and the
 * caller's arguments, and encodes the pairs in the order listed with encode_form. bet_body is the
 * only builder that can refuse. It checks the stake, the quote's stake limits and the four quote
 * values it must echo, in that order, and throws BetRefused before any body is encoded.
 */
#include "qiv_single_bet_test_v1_5/protocol_bodies.hpp"

#include <cmath>

#include "qiv_single_bet_test_v1_5/form_body.hpp"
#include "qiv_single_bet_test_v1_5/site_session.hpp"
#include "util/json_value.hpp"
#include "util/text_form.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// One copy of the three session texts, so that every field of a single body comes from the same
// session state.
struct SessionValues {
  std::string uid;
  std::string ver;
  std::string ts;
};

// Read at every build: session learning and recovery may change them at any time.
SessionValues session_values() {
  // Copied by value, so a session change during encoding cannot mix old and new values inside one
  // body.
  const SiteSession s = site_session();
  return {s.session_uid, s.session_ver, s.session_ts};
}

// Only the key's presence is checked: a key that is present with an empty text passes and is sent
// empty. A non-object quote, or one without the key, refuses the order rather than sending a blank
// field.
std::string quote_required(const QuoteRecord& quote, const char* key) {
  if (!quote.is_object() || !quote.contains(key)) {
    throw BetRefused(std::string("下注单缺少 ") + key + "，已拒绝提交。");
  }
  return qiv::json::member_text(quote, key);
}

// The stake as a number; nullopt for anything that is not a finite number.
std::optional<double> stake_number(const qiv::Json& stake) {
  // Only JSON numbers count, so the string "10" gives nullopt and bet_body refuses it; NaN and
  // infinities are rejected as well.
  if (!stake.is_number()) return std::nullopt;
  double v = stake.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string game_list_body(const GameListVariant& v) {
  // A single clock reading feeds both fields: `ts` through ts_value, together with the session's
  // own ts, and `chgSortTS` directly.
  const long long stamp = body_time_stamp();
  const SessionValues s = session_values();
  return encode_form({
      {"uid", s.uid},
      {"ver", s.ver},
      {"langx", "zh-cn"},
      {"p", "get_game_list"},
      {"p3type", ""},
      {"date", v.date},
      {"gtype", "ft"},
      {"showtype", v.showtype},
      {"rtype", v.rtype},
      {"ltype", "3"},
      {"filter", v.filter},
      {"cupFantasy", "N"},
      {"sorttype", "L"},
      {"specialClick", ""},
      {"isFantasy", "N"},
      {"ts", ts_value(s.ts, stamp)},
      {"chgSortTS", std::to_string(stamp)},
  });
}

// Aggregate order is date, showtype, rtype, filter, so this is date "", showtype "live", rtype
// "rb", filter "".
std::string live_list_body() { return game_list_body({"", "live", "rb", ""}); }

std::string dangerous_body(const qiv::Json& ticket_id) {
  const SessionValues s = session_values();
  return encode_form({
      {"p", "get_dangerous"},
      {"uid", s.uid},
      {"ver", s.ver},
      {"langx", "zh-cn"},
      {"type", "xml"},
      {"from", "bet"},
      {"tid", form_value(ticket_id)},
      {"uni_key", ""},
  });
}

// The two-argument form is the live handicap, fixed to wtype "RE".
std::string order_view_body(const qiv::Json& gid, std::string_view side) { return order_view_body(gid, side, "RE"); }

std::string order_view_body(const qiv::Json& gid, std::string_view side, std::string_view wtype) {
  const SessionValues s = session_values();
  return encode_form({
      {"p", "FT_order_view"},
      {"uid", s.uid},
      {"ver", s.ver},
      {"langx", "zh-cn"},
      {"odd_f_type", "H"},
      {"gid", form_value(gid)},
      {"gtype", "FT"},
      {"wtype", std::string(wtype)},
      {"chose_team", std::string(side)},
  });
}

std::string today_wagers_body() {
  const SessionValues s = session_values();
  // When the session time is known it is sent as is. When it is empty, the current time stamp is
  // sent instead, so `ts` is never blank.
  const std::string ts = s.ts.empty() ? std::to_string(body_time_stamp()) : s.ts;
  return encode_form({
      {"p", "get_today_wagers"},
      {"uid", s.uid},
      {"langx", "zh-cn"},
      {"LS", "g"},
      {"selGtype", "ALL"},
      {"chk_cw", "N"},
      {"ts", ts},
      {"format", "json"},
      {"db_slow", "N"},
  });
}

// The live default: wtype "RE" and isRB "Y".
BetBody bet_body(const qiv::Json& gid, std::string_view side, const qiv::Json& stake, const QuoteRecord& quote) {
  return bet_body(gid, side, stake, quote, "RE", true);
}

BetBody bet_body(const qiv::Json& gid, std::string_view side, const qiv::Json& stake, const QuoteRecord& quote,
                 std::string_view wtype, bool is_rb) {
  std::optional<double> amount = stake_number(stake);
  // Zero and negative stakes are refused along with non-numbers. For example, 0 or -5 throws with
  // the stake's text form in the message.
  if (!amount || *amount <= 0) {
    throw BetRefused("下注金额必须大于0，已拒绝提交：" + qiv::text_form(stake));
  }
  // Callers check the stake against the limits; here a quote that states none is
  // refused rather than read as "no limit".
  if (!quote_stake_limits(quote)) {
    throw BetRefused("下注单没有可用的金额上下限（gold_gmin/gold_gmax），已拒绝提交。");
  }
  // The quote's `fast_check` travels back as `rtype`. All four values are checked before the body
  // is built, so a missing one throws and nothing is encoded.
  const std::string rtype = quote_required(quote, "fast_check");
  const std::string ioratio = quote_required(quote, "ioratio");
  const std::string con = quote_required(quote, "con");
  const std::string ratio = quote_required(quote, "ratio");

  BetBody out;
  // The stamp is kept with the body so the caller knows the exact `timestamp` value that was sent.
  out.time_stamp = body_time_stamp();
  const SessionValues s = session_values();
  // `golds` is the stake's own text form, not the checked double. `imp` and `ptype` are not
  // required and are sent empty when absent.
  out.body = encode_form({
      {"p", "FT_bet"},
      {"uid", s.uid},
      {"ver", s.ver},
      {"langx", "zh-cn"},
      {"odd_f_type", "H"},
      {"golds", qiv::text_form(stake)},
      {"gid", form_value(gid)},
      {"gtype", "FT"},
      {"wtype", std::string(wtype)},
      {"rtype", rtype},
      {"chose_team", std::string(side)},
      {"ioratio", ioratio},
      {"con", con},
      {"ratio", ratio},
      {"autoOdd", "Y"},
      {"timestamp", std::to_string(out.time_stamp)},
      {"timestamp2", ""},
      {"isRB", is_rb ? "Y" : "N"},
      {"imp", qiv::json::member_text(quote, "important")},
      {"ptype", qiv::json::member_text(quote, "ptype")},
      {"isYesterday", "N"},
      {"f", "1R"},
  });
  // Only the body and its stamp are returned; nothing is sent from here.
  return out;
}

}  // namespace qiv_single_bet_test_v1_5

#pragma once
// Finding the wager that a submit created among today's wagers, and the rule that
// decides whether a second submit is safe.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_single_bet_test_v1_5/quote_reader.hpp"
#include "qiv_single_bet_test_v1_5/wagers_reader.hpp"

namespace qiv_single_bet_test_v1_5 {

// The digits of a wager id (its text form), in order: every character of Unicode
// numeric type Decimal or Digit, kept as it is. The empty text for none/null or an
// id without digits.
std::string numeric_ticket_id(const qiv::Json& id);

// True when the wager is the ticket's: its id equals the ticket id exactly, or both
// have digits and their digits are equal ("OU123-45" is the ticket 12345). Never by
// one id merely containing the other: the ticket 12345 is not the wager 123456.
// An empty ticket id matches nothing.
bool wager_matches_ticket(const WagerRecord& wager, std::string_view ticket_id);

// The wagers of `after`, in order, that are new (non-empty id not in `baseline_ids`)
// and match the order exactly: gid, bet_wtype "RE", type == side, gold == amount,
// all compared through their text forms.
std::vector<WagerRecord> matching_new_wagers(const std::vector<WagerRecord>& after,
                                             const std::set<std::string>& baseline_ids, const qiv::Json& gid,
                                             std::string_view side, const qiv::Json& amount);

// The wager the submit created: the first of `after` that is the ticket's (when a
// ticket id is given and one is), else the single matching new wager; nullopt when
// it cannot be told apart for certain.
std::optional<WagerRecord> find_created_wager(const std::vector<WagerRecord>& after,
                                              const std::set<std::string>& baseline_ids, const qiv::Json& gid,
                                              std::string_view side, const qiv::Json& amount,
                                              std::string_view ticket_id);

// The wagers already counted for an order: their ids, and the tickets whose wagers
// they are (a wager holding one of those tickets is counted too).
struct CountedWagers {
  std::set<std::string> wager_ids;
  std::vector<std::string> ticket_ids;
  bool holds(const WagerRecord& wager) const;
};

// What one read of today's wagers shows for one submit. Seen are the wagers of
// `after`, in list order, that are new (non-empty id outside the baseline), not
// counted yet and that fit the order or hold the submit's ticket. Exactly one seen,
// fitting the order and holding the ticket when there is a ticket, proves the submit;
// more than one, or one that does not agree with the ticket, can never be told apart.
struct WagerCount {
  std::vector<WagerRecord> seen;
  std::optional<WagerRecord> proven;
  bool ambiguous = false;
  std::vector<std::string> seen_ids() const;
};
WagerCount count_new_wagers(const std::vector<WagerRecord>& after, const std::set<std::string>& baseline_ids,
                            const CountedWagers& counted, const std::function<bool(const WagerRecord&)>& fits,
                            std::string_view ticket_id = {});

// Whether a second submit may follow: (allowed, reason). `latest_order` null or empty
// means the fresh quote failed. Refused when the fresh quote is not bettable, its
// spread, option code or score changed, the odds cannot be read or got worse.
std::pair<bool, std::string> can_safe_retry(const QuoteRecord& original_order, const qiv::Json& latest_order);

}  // namespace qiv_single_bet_test_v1_5

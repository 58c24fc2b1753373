#pragma once
// The failure of a reply reader whose caller treats an unreadable reply as a failed
// exchange (the quote and today's wagers). The message names the format and the
// parser's reason.
#include <stdexcept>
#include <string>

namespace qiv_single_bet_test_v1_5 {

class ReplyFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qiv_single_bet_test_v1_5

// Whether a reply reads as the site's game list (what a session health read requires).
#include <gtest/gtest.h>

#include "qiv_rule_runner_v3_3/game_list.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

// A reply counts as a game list only under a serverresponse root, and only when an ec holds game
// rows or totalDataCount reads zero after trimming (" 0 " passes). A nonzero count with no rows
// fails, as do an ec without game children and a game straight under the root.
TEST(GameListCheck, AcceptsRowsOrAnEmptyMarketOnly) {
  const std::string game = "<game id=\"1\"><GID>1</GID></game>";
  const struct {
    const char* what;
    std::string body;
    bool list;
  } cases[] = {
      {"rows", "<?xml version=\"1.0\"?><serverresponse><code>617</code><totalDataCount>1</totalDataCount>"
               "<ec id=\"ec1\">" + game + "</ec></serverresponse>", true},
      {"empty market", "<serverresponse><code>617</code><totalDataCount> 0 </totalDataCount></serverresponse>", true},
      {"logged out", "<serverresponse><code>error</code><msg>doubleLogin</msg></serverresponse>", false},
      {"count without rows", "<serverresponse><totalDataCount>3</totalDataCount></serverresponse>", false},
      {"ec without game rows", "<serverresponse><ec><x/></ec></serverresponse>", false},
      {"rows under another root", "<other><ec>" + game + "</ec></other>", false},
      {"game directly below the root", "<serverresponse>" + game + "</serverresponse>", false},
      {"empty", "", false},
      {"not XML", "<html><body>maintenance", false},
      {"JSON", "{\"code\": 617}", false},
  };
  for (const auto& c : cases) {
    // An empty fault string means the reply was read as a list; otherwise it says why not, and it
    // is printed when the expectation fails.
    const std::string fault = game_list_reply_fault(c.body);
    EXPECT_EQ(fault.empty(), c.list) << c.what << ": " << fault;
    // No case's fault text may contain the logged-out marker that the "logged out" body carries.
    EXPECT_EQ(fault.find("doubleLogin"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

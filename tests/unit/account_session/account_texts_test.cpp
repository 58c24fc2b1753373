// The pure parts of the account session: status texts and terminal labels, the
// support account key, and the badge's shapes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qiv_api_auth/errors.hpp"
#include "qiv_pc_control/account/session_recheck.hpp"
#include "qiv_pc_control/account/support_badge.hpp"
#include "qiv_pc_control/account/support_unread.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {
namespace {

using qiv_api_auth::QivApiError;

// Valid states show only the user and the success colour, the pending state shows a gold retry
// note, and terminal states show an auth label picked from the error code in the danger colour.
// Unknown or empty codes read as a failed recheck, an empty user name shows as 未知, and an error
// that is not an API error gets a fixed note instead of its own text.
TEST(AccountStatusText, StatesGiveTheirLinesNotesAndColours) {
  const QivApiError disabled("ACCOUNT_DISABLED", "账号已停用，请联系管理员。", 403);
  const QivApiError forbidden("AUTH_FORBIDDEN", "无权使用。", 403);
  const QivApiError required("AUTH_REQUIRED", "请先登录 QIV。", 401);
  const QivApiError no_code("", "空代码。", 0);
  const std::runtime_error other("disk gone");
  struct Case {
    AccountStatusText got, want;
  } cases[] = {
      {valid_account_status("qiv-tester"), {"用户：qiv-tester", "", UI_SUCCESS}},
      {valid_account_status(""), {"用户：未知", "", UI_SUCCESS}},
      {pending_account_status("qiv-tester"),
       {"用户：qiv-tester   授权：复核中", "网络异常，等待恢复；30秒后自动重试。", UI_GOLD_BRIGHT}},
      {terminal_account_status("qiv-tester", disabled),
       {"用户：qiv-tester   授权：账号已停用", "账号已停用，请联系管理员。", UI_DANGER}},
      {terminal_account_status("qiv-tester", forbidden), {"用户：qiv-tester   授权：已失效", "无权使用。", UI_DANGER}},
      {terminal_account_status("", required), {"用户：未知   授权：复核失败", "请先登录 QIV。", UI_DANGER}},
      {terminal_account_status("a", no_code), {"用户：a   授权：复核失败", "空代码。", UI_DANGER}},
      {terminal_account_status("a", other), {"用户：a   授权：复核失败", "授权复核失败", UI_DANGER}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.identity, c.want.identity);
    EXPECT_EQ(c.got.note, c.want.note) << c.want.identity;
    EXPECT_EQ(c.got.colour, c.want.colour) << c.want.identity;
  }
  // Codes are compared exactly: no trimming, no case change.
  EXPECT_EQ(_terminal_auth_status(QivApiError("account_disabled", "x")), "复核失败");
  EXPECT_EQ(_terminal_auth_status(QivApiError(" ACCOUNT_DISABLED", "x")), "复核失败");
}

// Account id, user id and name are each trimmed and case-folded with full folding (ß becomes ss),
// then joined by bars; a null session gives an empty key, while an empty session gives "||", three
// empty parts.
TEST(SupportAccountKey, StrippedCaseFoldedPartsJoinedByBars) {
  EXPECT_EQ(support_account_key(nullptr), "");
  qiv_api_auth::AuthSession s;
  EXPECT_EQ(support_account_key(&s), "||");
  s.account_id = " ACCT-42 ";
  s.user_id = "42";
  s.username = "  Straße-QIV ";
  EXPECT_EQ(support_account_key(&s), "acct-42|42|strasse-qiv");
  // Letter case and surrounding blanks of the name do not change the account.
  qiv_api_auth::AuthSession same = s;
  same.username = "STRASSE-qiv";
  EXPECT_EQ(support_account_key(&same), support_account_key(&s));
}

// A square badge is a single oval inset on every side. A wider one is two end circles whose
// diameter is the height minus twice the inset, plus a rectangle between their centres: 30x22 with
// inset 1 gives circles over 1..21 and 9..29 and a rectangle from 11 to 19. 57x33 with inset 2
// gives a radius of 14.5 and a rectangle from 16.5 to 40.5.
TEST(SupportBadgeShapes, CircleOrPillWithTheInset) {
  using S = BadgeShape;
  EXPECT_EQ(badge_shapes(22, 22, 1), (std::vector<S>{{S::Oval, 1, 1, 21, 21}}));
  EXPECT_EQ(badge_shapes(30, 22, 1),
            (std::vector<S>{{S::Rectangle, 11, 1, 19, 21}, {S::Oval, 1, 1, 21, 21}, {S::Oval, 9, 1, 29, 21}}));
  EXPECT_EQ(badge_shapes(57, 33, 2),
            (std::vector<S>{{S::Rectangle, 16.5, 2, 40.5, 31}, {S::Oval, 2, 2, 31, 31}, {S::Oval, 26, 2, 55, 31}}));
  // The inset never drops below 1, even for a zero, negative or tiny dpi.
  for (auto [dpi, inset] : {std::pair{96, 1}, {120, 1}, {144, 2}, {240, 2}, {288, 3}, {0, 1}, {-5, 1}, {20, 1}}) {
    EXPECT_EQ(badge_inset(dpi), inset) << dpi;
  }
}

}  // namespace
}  // namespace qiv_pc_control

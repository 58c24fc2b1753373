// The support unread badge of the main window: its drawing at 96 DPI, the polling
// against the vendor simulator, messages-read events, and answers that are dropped.
#include <QTimer>

#include "account_fixture.hpp"
#include "qiv_pc_control/account/support_badge.hpp"
#include "qiv_pc_control/account/support_unread.hpp"
#include "qiv_support/support_dialog.hpp"

namespace qiv_pc_control::test {
namespace {

// Helpers over the simulator's unread count and the App's badge and polling fields.
class SupportBadgeTest : public AccountTest {
 protected:
  // Sets the count the simulator's /unread-count answers with; it can be changed while the App is
  // running.
  void set_unread(const qiv::Json& n) { sim_.control_post("/state", {{"support", {{"unread_count", n}}}}); }
  size_t unread_requests() const { return requests("GET", "/unread-count").size(); }
  // Null when support_badge is not a SupportBadge; the tests assert it before use.
  SupportBadge* badge(App& app) const { return dynamic_cast<SupportBadge*>(app.support_badge.data()); }
  // Waits for the polling to rest: no request in flight, the next one armed.
  static bool settled(App& app) {
    // Settled means no request in flight and a next poll armed; the poll's delay is checked
    // separately.
    return wait_until([&] { return !app.support_unread_request_in_flight && app.support_unread_poll_after_id; });
  }
};

TEST_F(SupportBadgeTest, BadgeSizesAndTextsAtNinetySixDpi) {
  set_unread(0);
  App& app = make_app();
  root_->show();
  SupportBadge* b = badge(app);
  ASSERT_TRUE(b);
  // Expected badge width, height, text and font size for each count: the width grows by 8 with
  // each extra character, and counts above 99 show 99+ at font size 8.
  struct Case {
    long long count;
    int width, height;
    const char* text;
    int font;
  } cases[] = {{5, 22, 22, "5", 9}, {42, 30, 22, "42", 9}, {150, 38, 22, "99+", 8}};
  for (const Case& c : cases) {
    _set_support_badge(app, c.count);
    EXPECT_TRUE(b->isVisible()) << c.count;
    EXPECT_EQ(b->size(), QSize(c.width, c.height)) << c.count;
    EXPECT_EQ(b->text(), c.text);
    EXPECT_EQ(b->font_size(), c.font);
    // Centred on the top-right corner of "客服", above it.
    const QRect button = app.support_button->geometry();
    // The badge is centred on the button's top-right corner; for 42 (30×22) that is 15 left of the
    // right edge and 11 above the top.
    EXPECT_EQ(b->x(), button.x() + button.width() - c.width / 2) << c.count;
    EXPECT_EQ(b->y(), button.y() - c.height / 2) << c.count;
    if (c.count == 42) {
      // Only the two-digit case is checked for its three shapes and saved as an image.
      EXPECT_EQ(b->shapes().size(), 3u);
      EXPECT_TRUE(b->grab().save(QString::fromStdString(qiv::test::artifact_path("support_badge_42.png").string())));
    }
  }
  _set_support_badge(app, 0);
  EXPECT_FALSE(b->isVisible());
  // A count of 0 hides the badge and is stored; a negative count hides it too.
  EXPECT_EQ(app.support_unread_count, 0);
  _set_support_badge(app, -3);
  EXPECT_FALSE(b->isVisible());
}

TEST_F(SupportBadgeTest, PollingShowsTheCountAndWaitsThirtySecondsFromEachAnswer) {
  set_unread(3);
  App& app = make_app();
  // The account key comes from the current session; an empty key means no session and no polling,
  // as the last tests show.
  EXPECT_FALSE(app.support_unread_account_key.empty());
  ASSERT_TRUE(wait_until([&] { return app.support_unread_count == 3; }));
  ASSERT_TRUE(settled(app));
  // The next poll is armed 30000 ms after the answer arrives.
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 30000);
  EXPECT_EQ(badge(app)->text(), "3");

  // An error answer keeps the badge.
  sim_.add_fault({{"kind", "status"}, {"status", 500}, {"match", "/unread-count"}});
  // A messages-read event asks for the count at once; the 500 answer keeps the last count of 3 and
  // re-arms the 30 s poll.
  _support_messages_read_event(app);
  ASSERT_TRUE(wait_until([&] { return unread_requests() == 2; }));
  ASSERT_TRUE(settled(app));
  EXPECT_EQ(app.support_unread_count, 3);
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 30000);
}

TEST_F(SupportBadgeTest, MessagesReadDuringARequestGiveExactlyOneMoreRequest) {
  set_unread(2);
  App& app = make_app();
  ASSERT_TRUE(wait_until([&] { return app.support_unread_count == 2; }));
  ASSERT_TRUE(settled(app));
  sim_.add_fault({{"kind", "delay"}, {"seconds", 1.0}, {"match", "/unread-count"}});
  set_unread(1);
  // Waiting: the 30 s timer gives way to an immediate request.
  _support_messages_read_event(app);
  // The event replaces the 30 s timer with one due at 0 ms.
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 0);
  ASSERT_TRUE(wait_until([&] { return app.support_unread_request_in_flight; }));
  // Two events while that request runs: one more request after its answer.
  QCoreApplication::postEvent(root_, new QEvent(support_messages_read_event_type()));
  QCoreApplication::postEvent(root_, new QEvent(support_messages_read_event_type()));
  ASSERT_TRUE(wait_until([&] { return app.support_unread_refresh_pending; }));
  ASSERT_TRUE(wait_until([&] { return unread_requests() == 3 && !app.support_unread_request_in_flight; }));
  ASSERT_TRUE(settled(app));
  // Waits 300 ms to show that no fourth request follows; the count shows the latest value, 1.
  pump_for(300);
  EXPECT_EQ(unread_requests(), 3u);
  EXPECT_EQ(app.support_unread_count, 1);
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 30000);
}

TEST_F(SupportBadgeTest, AnswersOfAnOlderRunOrAnotherAccountChangeNothingButFreeTheRequest) {
  set_unread(4);
  App& app = make_app();
  ASSERT_TRUE(wait_until([&] { return app.support_unread_count == 4; }));
  ASSERT_TRUE(settled(app));
  const std::string key = app.support_unread_account_key;
  const long long generation = app.support_unread_generation;

  // An older generation's answer.
  app.support_unread_request_in_flight = true;
  // An outcome with the current key and the previous generation: its count of 77 is ignored and
  // nothing changes.
  _support_unread_finished(app, SupportUnreadOutcome{key, generation - 1, true, 77, nullptr});
  EXPECT_EQ(app.support_unread_count, 4);
  EXPECT_TRUE(app.support_unread_request_in_flight);
  EXPECT_EQ(app.support_unread_generation, generation);

  // The account changed while the request ran: the answer is dropped, the request
  // ends and polling starts again under the new account at once.
  auto other = std::make_shared<qiv_api_auth::AuthSession>(*manager_->session());
  other->account_id = "acct-99";
  manager_->set_session(other);
  // The answer carries the old key, so it is dropped; the request ends, the generation goes up by
  // one, the key and count reset, and a poll is armed at once.
  _support_unread_finished(app, SupportUnreadOutcome{key, generation, true, 77, nullptr});
  EXPECT_FALSE(app.support_unread_request_in_flight);
  EXPECT_EQ(app.support_unread_generation, generation + 1);
  EXPECT_EQ(app.support_unread_account_key, support_account_key(other.get()));
  EXPECT_EQ(app.support_unread_count, 0);
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 0);

  // A failing handler is logged and the polling goes on.
  app._cancel_root_after(app.support_unread_poll_after_id);
  app.support_unread_poll_after_id = std::nullopt;
  // A string instead of an outcome makes the handler fail; polling is re-armed at 30 s anyway.
  _support_unread_finished(app, std::string("not an outcome"));
  EXPECT_EQ(armed_delay(app, app.support_unread_poll_after_id), 30000);
}

TEST_F(SupportBadgeTest, NoSessionNoPollingAndShutdownStopsIt) {
  App& app = make_app();
  ASSERT_TRUE(settled(app));
  manager_->set_session(nullptr);
  app._cancel_root_after(app.support_unread_poll_after_id);
  app.support_unread_poll_after_id = std::nullopt;
  const size_t before = unread_requests();
  // With no session the tick clears the account key and arms no poll; a messages-read event arms
  // none either.
  _support_unread_poll_tick(app);
  EXPECT_TRUE(app.support_unread_account_key.empty());
  EXPECT_FALSE(app.support_unread_poll_after_id);
  _support_messages_read_event(app);
  EXPECT_FALSE(app.support_unread_poll_after_id);
  // 200 ms without a new request confirms that nothing is sent without a session.
  pump_for(200);
  EXPECT_EQ(unread_requests(), before);
}

TEST_F(SupportBadgeTest, TheSupportWindowOpensOnceAndShutdownClosesIt) {
  App& app = make_app();
  app.parts.open_support_dialog(app);
  auto windows = [&] { return root_->findChildren<qiv_support::SupportDialog*>(); };
  ASSERT_EQ(windows().size(), 1);
  EXPECT_TRUE(windows().front()->gateway().authenticated());
  // Opening the dialog a second time does not create a second window.
  app.parts.open_support_dialog(app);
  EXPECT_EQ(windows().size(), 1);
  ASSERT_TRUE(app.support_dialog);
  // Shutdown clears support_dialog; the window is either gone or marked as closing.
  app._begin_shutdown();
  EXPECT_FALSE(app.support_dialog);
  EXPECT_TRUE(windows().empty() || windows().front()->closing());
}

}  // namespace
}  // namespace qiv_pc_control::test

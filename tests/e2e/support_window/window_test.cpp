// The support window on the offscreen platform against the vendor simulator: pages,
// one operation at a time, the conversation transcript, read marks and closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "e2e/vendor/vendor_fixture.hpp"
#include "qiv_support/support_dialog.hpp"
#include "support/chromium_harness.hpp"
#include "support/qt_app.hpp"
#include "support/x11_windows.hpp"

namespace qiv_support {
namespace {

using qiv::Json;

// Runs process_events_until with the predicate for up to ms milliseconds (8000 by default). It
// then flushes DeferredDelete events so that pages released with deleteLater are really gone
// before the caller looks at widgets. Returns whether done became true in time.
bool wait_until(const std::function<bool()>& done, int ms = 8000) {
  const bool ok = qiv::test::process_events_until(done, ms);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return ok;
}

// Each test gets its own packaged layout, its own simulator process and an AuthManager. The
// manager's client points at that simulator with a 3.0 timeout. The members are built in
// declaration order, so layout and sim exist before SetUp creates manager.
class SupportWindowTest : public ::testing::Test {
 protected:
  // The widgets application must exist before any dialog is built. The seeded product name holds
  // markup and a lone ampersand, so the tests can check that service text is shown as plain text.
  void SetUp() override {
    qiv::test::ensure_qt_widgets_application();
    manager = std::make_shared<qiv_api_auth::AuthManager>(
        std::make_shared<qiv_api_auth::QivApiClient>(qiv_api_auth::test::sim_url(sim), 3.0));
    sim.control_post("/state",
                     Json{{"support",
                           {{"products", Json::array({Json{{"id", "pc"}, {"display_name", "QIV <b>x</b> & y"}}})},
                            {"catalog", Json{{"price_text", "a1 text"}, {"renewal_text", "a2 text"},
                                             {"download_text", "a3 text"}}},
                            {"faqs", Json::array({Json{{"question", "Q"}, {"answer", "A"}}})}}}});
  }
  // When authenticated, it logs in before building the dialog, so the dialog starts with a
  // session. The first-load wait uses EXPECT rather than ASSERT, so a timeout still returns the
  // dialog. refresh is passed straight through; one test passes 300 to get quick refreshes.
  SupportDialog* open(bool authenticated, std::function<void()> on_close = {}, int refresh = REFRESH_INTERVAL_MS) {
    if (authenticated) manager->login(qiv_api_auth::test::kUser, qiv_api_auth::test::kPassword);
    auto* dialog = new SupportDialog(nullptr, manager, authenticated, {}, std::move(on_close), refresh);
    EXPECT_TRUE(wait_until([&] { return !dialog->busy(); }));
    // A predicate that is never true turns wait_until into a fixed 100 ms pause that still
    // processes events, letting queued work after the load settle.
    wait_until([] { return false; }, 100);
    return dialog;
  }
  // Pages left behind are deleted later; let that happen before looking.
  static void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Searches only under content(), by object name. It settles first so that a page being replaced
  // is not found instead of the current one.
  template <class T>
  static T* find(SupportDialog* d, const char* name) {
    settle();
    return d->content()->findChild<T*>(name);
  }
  // Compares the button's raw text exactly, mnemonic escapes included, and returns the first match
  // in findChildren order, or nullptr when none matches.
  static QPushButton* button(QWidget* root, const QString& text) {
    settle();
    for (QPushButton* b : root->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  // The ASSERT inside this void helper returns only from the helper, not from the calling test;
  // the failure message names the missing text.
  static void click(QWidget* root, const QString& text) {
    QPushButton* b = button(root, text);
    ASSERT_TRUE(b) << text.toStdString();
    b->click();
  }
  // Filters the simulator's request log by exact method and by path substring. For example, part
  // "/conversations" also matches "/public/conversations".
  std::vector<Json> requests(const std::string& method, const std::string& part) const {
    std::vector<Json> found;
    for (const Json& r : sim.requests())
      if (r["method"] == method && r["path"].get<std::string>().find(part) != std::string::npos) found.push_back(r);
    return found;
  }
  std::vector<Json> posts(const std::string& part) const { return requests("POST", part); }
  static QString title_of(SupportDialog* d) {
    auto* title = find<QLabel>(d, "title");
    return title ? title->text() : QString();
  }
  static QString transcript_of(SupportDialog* d) {
    auto* t = find<QPlainTextEdit>(d, "transcript");
    return t ? t->toPlainText() : QString();
  }
  // Opens the window and chooses the one product: the home page.
  SupportDialog* open_home(bool authenticated) {
    SupportDialog* d = open(authenticated);
    // A button shows a literal ampersand only when its text holds "&&", so the name "QIV <b>x</b>
    // & y" is looked up as "QIV <b>x</b> && y".
    click(d, "QIV <b>x</b> && y");
    // The home page is recognised by its 问题反馈 button being present once loading ends.
    EXPECT_TRUE(wait_until([&] { return !d->busy() && button(d, "问题反馈"); }));
    return d;
  }
  // Takes the first QGridLayout under content. The static_cast assumes the cell holds a
  // QPushButton. Returns nullptr when there is no grid or the cell is empty.
  static QPushButton* grid_button(SupportDialog* d, int row, int column) {
    settle();
    auto* grid = d->content()->findChild<QGridLayout*>();
    QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr;
    return item ? static_cast<QPushButton*>(item->widget()) : nullptr;
  }

  // The layout is declared first, so it is constructed with the CA certificate path before the
  // simulator process starts.
  qiv::test::PackagedLayout layout{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim{"vendor_sim.py"};
  std::shared_ptr<qiv_api_auth::AuthManager> manager;
};

TEST_F(SupportWindowTest, FromProductToTicketAndTranscript) {
  SupportDialog* d = open(false);
  EXPECT_FALSE(d->back_button()->isEnabled());
  EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  // The button text carries "&&", which shows that the dialog escaped the single ampersand instead
  // of letting it become a mnemonic.
  ASSERT_TRUE(button(d, "QIV <b>x</b> && y")) << "service text is plain, & is no mnemonic";
  click(d, "QIV <b>x</b> && y");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && button(d, "问题反馈"); }));
  EXPECT_TRUE(d->back_button()->isEnabled());
  EXPECT_EQ(title_of(d), "QIV <b>x</b> & y") << "the heading is plain text, shown as is";

  // Returns an empty string for a missing cell, so a wrong layout fails the EXPECT_EQ with a
  // readable value instead of crashing.
  auto at = [&](int r, int c) {
    QPushButton* b = grid_button(d, r, c);
    return b ? b->text() : QString();
  };
  EXPECT_EQ(at(0, 0), "软件价格");
  EXPECT_EQ(at(0, 1), "续费");
  EXPECT_EQ(at(1, 0), "下载/安装");
  EXPECT_EQ(at(1, 1), "常见问题");
  EXPECT_EQ(at(2, 0), "问题反馈");
  EXPECT_EQ(at(2, 1), "其他问题");

  // Submitting with an empty message only sets a status line; the check below confirms that no
  // conversation POST was made.
  click(d, "其他问题");
  click(d, "提交留言");
  EXPECT_EQ(d->status_text(), "请输入问题内容。");
  EXPECT_TRUE(posts("/conversations").empty());
  // The surrounding spaces and newline are trimmed, and the transcript later shows just "hi".
  d->content()->findChild<QTextEdit*>("message")->setPlainText("  hi \n");
  click(d, "提交留言");
  // The second click arrives while the first submission is still busy and is dropped, so exactly
  // one POST reaches the simulator.
  click(d, "提交留言");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && d->content()->findChild<QLabel*>("ticket"); }));
  EXPECT_EQ(posts("/public/conversations").size(), 1u) << "the second click fell while the first ran";
  EXPECT_EQ(d->content()->findChild<QLabel*>("ticket")->text(), "工单号：QIV-0001");

  click(d, "查看留言");
  auto* transcript = d->content()->findChild<QPlainTextEdit*>("transcript");
  ASSERT_TRUE(transcript);
  EXPECT_EQ(transcript->toPlainText(), "客户：\nhi\n\n留言已保存，客服尚未回复。");
  d->close();
}

TEST_F(SupportWindowTest, RefreshMarksStaffRepliesReadWhenLoggedIn) {
  // Both rounds use a 300 ms refresh interval. The log is cleared at the start of each round, so
  // the /read count covers only that round.
  for (bool authenticated : {true, false}) {
    SCOPED_TRACE(authenticated);
    sim.clear_log();
    SupportDialog* d = open(authenticated, {}, 300);
    // The conversation is created through a separate gateway, not through the dialog, and the
    // staff reply is injected only afterwards. Only a refresh can therefore bring "ok" into the
    // transcript.
    SupportGateway g(manager, authenticated);
    Json conv = g.create_conversation("pc", "other", "hi");
    sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", conv["id"]}, {"text", "ok"}}}}}});
    int read = 0;
    QObject::connect(d, &SupportDialog::messagesRead, [&] { ++read; });
    d->render_conversation(conv);
    auto* field = d->content()->findChild<QLineEdit*>("followup");
    field->setText("draft");
    // setText does not emit textEdited, so the signal is emitted by hand to make the field count
    // as a user's draft.
    emit field->textEdited("draft");
    ASSERT_TRUE(wait_until([&] {
      auto* t = d->content()->findChild<QPlainTextEdit*>("transcript");
      return t && t->toPlainText().contains("客服：\nok") && !d->busy();
    }));
    // Waits up to 500 ms for messagesRead. In the unauthenticated round this simply times out, and
    // the counts below must stay at zero.
    wait_until([&] { return read > 0; }, 500);
    EXPECT_EQ(posts("/read").size(), authenticated ? 1u : 0u);
    EXPECT_EQ(read, authenticated ? 1 : 0);
    EXPECT_EQ(d->content()->findChild<QLineEdit*>("followup")->text(), "draft") << "unsent text survives a refresh";
    d->close();
    // Clears the session, so the unauthenticated round that follows does not inherit the login
    // from the first round.
    manager->set_session(nullptr);
  }
}

TEST_F(SupportWindowTest, CloseActsOnceAndLateResultsChangeNothing) {
  int closed = 0;
  SupportDialog* d = open(false, [&] { ++closed; });
  // guard becomes null once Qt deletes the dialog, which is how the end of the test sees that the
  // window is gone.
  QPointer<SupportDialog> guard(d);
  // The 0.5 s delay on /products keeps show_product_select busy while close is called twice;
  // on_close must still run only once.
  sim.add_fault(Json{{"kind", "delay"}, {"seconds", 0.5}, {"match", "/products"}});
  d->show_product_select();
  EXPECT_TRUE(d->busy());
  d->close();
  d->close();
  EXPECT_EQ(closed, 1);
  // The 900 ms pause outlasts the 0.5 s delay, so the late products result arrives after the
  // window has closed.
  wait_until([] { return false; }, 900);
  EXPECT_TRUE(guard.isNull()) << "the window is gone; the late result touched nothing";
}

TEST_F(SupportWindowTest, AnswersAndFaqsLeadToComposeUnderTheirCategory) {
  // The price text keeps its leading and trailing spaces, and the expected answer shows them
  // unchanged. The two FAQ entries share one question, and only the second carries a category.
  sim.control_post("/state", Json{{"support",
                                   {{"catalog", Json{{"price_text", " 99 元/月 "},
                                                     {"contact_text", "电话"},
                                                     {"general_contact", "邮箱"}}},
                                    {"faqs", Json::array({Json{{"question", "Q"}, {"answer", "A1"}},
                                                          Json{{"question", "Q"}, {"answer", "A2"},
                                                               {"category", "login"}}})}}}});
  SupportDialog* d = open_home(false);
  EXPECT_EQ(grid_button(d, 1, 1)->text(), "常见问题");
  // Snapshot of the catalog reads, used at the end to prove that going home made no new request.
  const std::size_t catalog_reads = requests("GET", "/catalog").size();

  struct Case {
    std::function<void()> open_answer;
    QString heading;
    QString answer;
    std::string category;
  };
  // Each closure copies index, then opens the FAQ page and clicks the index-th button labelled
  // "Q".
  auto faq = [&](int index) {
    return [&, index] {
      click(d, "常见问题");
      EXPECT_EQ(title_of(d), "常见问题");
      QList<QPushButton*> questions;
      settle();
      for (QPushButton* b : d->content()->findChildren<QPushButton*>())
        if (b->text() == "Q") questions.push_back(b);
      ASSERT_EQ(questions.size(), 2) << "two items with one question give two buttons";
      questions[index]->click();
    };
  };
  // Each case lists how the answer page is reached, its expected heading and text, and the
  // category the follow-up message must post. With this catalog, the renewal and download cells
  // are expected under 联系方式 with the contact texts, and a FAQ without a category posts "other".
  const std::vector<Case> cases{
      {[&] { grid_button(d, 0, 0)->click(); }, "软件价格", " 99 元/月 ", "price"},
      {[&] { grid_button(d, 0, 1)->click(); }, "联系方式", "电话", "other"},
      {[&] { grid_button(d, 1, 0)->click(); }, "联系方式", "邮箱", "other"},
      {faq(0), "Q", "A1", "other"},
      {faq(1), "Q", "A2", "login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    // Going home first makes every case start from the same page.
    d->show_home();
    c.open_answer();
    EXPECT_EQ(title_of(d), c.heading);
    auto* answer = find<QPlainTextEdit>(d, "answer");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->toPlainText(), c.answer);
    EXPECT_TRUE(answer->isReadOnly());
    EXPECT_TRUE(d->back_button()->isEnabled());
    click(d, "仍未解决，留言给客服");
    EXPECT_EQ(title_of(d), "留言给客服");
    find<QTextEdit>(d, "message")->setPlainText("about " + c.answer);
    click(d, "提交留言");
    ASSERT_TRUE(wait_until([&] { return !d->busy() && find<QLabel>(d, "ticket"); }));
    EXPECT_EQ(Json::parse(posts("/public/conversations").back()["body"].get<std::string>())["category"],
              c.category);
  }

  // "继续查看其他问题" goes home from what was read before, without a request.
  d->show_answer("t", "a", "other");
  click(d, "继续查看其他问题");
  EXPECT_EQ(title_of(d), "QIV <b>x</b> & y");
  EXPECT_EQ(requests("GET", "/catalog").size(), catalog_reads);
  d->close();
}

TEST_F(SupportWindowTest, RejectedMessageKeepsThePageAndItsText) {
  SupportDialog* d = open_home(false);
  click(d, "问题反馈");
  find<QTextEdit>(d, "message")->setPlainText("hello\nworld");
  find<QLineEdit>(d, "email")->setText("not-an-address");
  // A 422 on the conversation POST must keep the compose page together with its message and email.
  sim.add_fault(Json{{"kind", "status"}, {"status", 422}, {"match", "/public/conversations"}, {"body", "{}"}});
  click(d, "提交留言");
  ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
  EXPECT_EQ(d->status_text(), "请检查留言内容和邮箱格式。");
  EXPECT_EQ(title_of(d), "留言给客服");
  EXPECT_EQ(find<QTextEdit>(d, "message")->toPlainText(), "hello\nworld");
  EXPECT_EQ(find<QLineEdit>(d, "email")->text(), "not-an-address");
  EXPECT_EQ(Json::parse(posts("/public/conversations").back()["body"].get<std::string>())["category"], "feedback");

  // Corrected, the same page sends again.
  find<QLineEdit>(d, "email")->setText("");
  click(d, "提交留言");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && find<QLabel>(d, "ticket"); }));
  EXPECT_EQ(Json::parse(posts("/public/conversations").back()["body"].get<std::string>())["contact_email"], nullptr);
  d->close();
}

TEST_F(SupportWindowTest, FollowUpStoredButNotReadBackIsNeverSentTwice) {
  SupportDialog* d = open(false);
  SupportGateway g(manager, false);
  Json conv = g.create_conversation("pc", "other", "hi");
  const std::string id = conv["id"];
  d->render_conversation(conv);
  auto* field = find<QLineEdit>(d, "followup");
  field->setText("  more  ");
  emit field->textEdited("  more  ");
  sim.clear_log();
  // Only the GET of this conversation fails with 500. The follow-up POST is stored, but reading
  // the conversation back fails.
  sim.add_fault(Json{{"kind", "status"}, {"status", 500}, {"method", "GET"}, {"match", "/conversations/" + id},
                     {"body", "{}"}});
  click(d, "发送补充");
  ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
  EXPECT_EQ(d->status_text(), "客服服务暂时不可用，请稍后再试。") << "the read's error";
  EXPECT_EQ(posts("/messages").size(), 1u);
  // The stored message is the trimmed "more", and the field is emptied even though the transcript
  // did not update.
  EXPECT_EQ(Json::parse(posts("/messages").back()["body"].get<std::string>())["message"], "more");
  EXPECT_EQ(find<QLineEdit>(d, "followup")->text(), "") << "the stored text left the field";
  EXPECT_EQ(transcript_of(d), "客户：\nhi\n\n留言已保存，客服尚未回复。") << "the page stays as it was";

  // With the field now empty, the second 发送补充 posts nothing. The refresh then shows the message
  // that was stored earlier.
  click(d, "发送补充");
  click(d, "刷新回复");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && transcript_of(d).contains("more"); }));
  EXPECT_EQ(posts("/messages").size(), 1u) << "nothing was appended twice";
  EXPECT_EQ(transcript_of(d), "客户：\nhi\n\n客户：\nmore\n\n留言已保存，客服尚未回复。");
  EXPECT_EQ(find<QLineEdit>(d, "followup")->text(), "");
  d->close();
}

TEST_F(SupportWindowTest, FailedProductReadLeavesBackToReadAgain) {
  sim.add_fault(Json{{"kind", "status"}, {"status", 500}, {"match", "/products"}, {"body", "{}"}});
  // The /products fault is added before the window opens, so the very first load fails.
  SupportDialog* d = open(false);
  EXPECT_EQ(d->status_text(), "客服服务暂时不可用，请稍后再试。");
  EXPECT_EQ(title_of(d), "请选择咨询的程序");
  EXPECT_FALSE(button(d, "QIV <b>x</b> && y"));
  // After the failed read, Back is enabled and acts as a retry. Once the products show, Back is
  // disabled and the status is cleared.
  ASSERT_TRUE(d->back_button()->isEnabled());
  d->back_button()->click();
  ASSERT_TRUE(wait_until([&] { return !d->busy() && button(d, "QIV <b>x</b> && y"); }));
  EXPECT_FALSE(d->back_button()->isEnabled());
  EXPECT_EQ(d->status_text(), "");
  d->close();
}

TEST_F(SupportWindowTest, FailingPageCallbackLeavesTheWindowUsable) {
  SupportDialog* d = open(false);
  // _network runs the first function and passes its result to the second. A throwing callback must
  // only set the generic status line, and a later call must still deliver its value.
  d->_network([] { return std::any(1); }, [](const std::any&) { throw std::runtime_error("page broke"); });
  ASSERT_TRUE(wait_until([&] { return !d->busy(); }));
  EXPECT_EQ(d->status_text(), "客服服务暂时不可用，请稍后再试。");
  int delivered = 0;
  d->_network([] { return std::any(2); }, [&](const std::any& v) { delivered = std::any_cast<int>(v); });
  ASSERT_TRUE(wait_until([&] { return delivered == 2; }));
  d->close();
}

// Real widgets on a private X server; the pictures land in <build>/test-artifacts.
class SupportWindowScreenshots : public SupportWindowTest {
 protected:
  // An Xvfb display of 560x620 is started only when no Qt application exists yet, because the
  // platform cannot change after that. Otherwise x stays null and the test skips.
  void SetUp() override {
    if (!QCoreApplication::instance()) {
      x = std::make_unique<qiv::test::XvfbDisplay>(560, 620);
      ::setenv("DISPLAY", x->display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    SupportWindowTest::SetUp();
  }
  // Moves the dialog to the origin and pauses 400 ms so it is drawn, then saves the whole display
  // as the named artifact.
  void shoot(SupportDialog* d, const std::string& name) {
    d->move(0, 0);
    wait_until([] { return false; }, 400);
    qiv::test::X11Session session(x->display());
    EXPECT_TRUE(session.save_screenshot(qiv::test::artifact_path(name).string())) << name;
  }
  std::unique_ptr<qiv::test::XvfbDisplay> x;
};

TEST_F(SupportWindowScreenshots, ProductHomeAndConversationPages) {
  if (!x) GTEST_SKIP() << "this process already has its Qt platform; run the test alone";
  sim.control_post("/state", Json{{"support",
                                   {{"products", Json::array({Json{{"id", "pc"}, {"display_name", "QIV 电脑版"}},
                                                              Json{{"id", "mobile"}, {"display_name", "QIV 手机版"}}})},
                                    {"catalog", Json{{"price_text", "99 元/月"}, {"renewal_text", "续费说明"},
                                                     {"download_text", "下载地址"}, {"contact_text", "电话"}}}}}});
  SupportGateway g(manager, false);
  // The message contains a newline, so the screenshot shows a multi-line customer entry.
  Json conv = g.create_conversation("pc", "other", "规则为什么没有下注？\n第二行");
  sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", conv["id"]},
                                                                   {"text", "请检查规则范围与盘口。"}}}}}});
  SupportDialog* d = open(false);
  // The product page is expected to offer 查看上次留言 once the conversation above exists.
  ASSERT_TRUE(button(d, "查看上次留言"));
  shoot(d, "support_products.png");
  click(d, "QIV 电脑版");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && button(d, "问题反馈"); }));
  shoot(d, "support_home.png");
  // Opens the conversation by id directly instead of going through the product pages.
  d->load_conversation(conv["id"]);
  ASSERT_TRUE(wait_until([&] { return !d->busy() && transcript_of(d).contains("请检查规则范围与盘口。"); }));
  shoot(d, "support_conversation.png");
  d->close();
}

}  // namespace
}  // namespace qiv_support

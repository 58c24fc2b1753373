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

namespace qiv_support {
namespace {

using qiv::Json;

bool wait_until(const std::function<bool()>& done, int ms = 8000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return true;
}

class SupportWindowTest : public ::testing::Test {
 protected:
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
  SupportDialog* open(bool authenticated, std::function<void()> on_close = {}, int refresh = REFRESH_INTERVAL_MS) {
    if (authenticated) manager->login(qiv_api_auth::test::kUser, qiv_api_auth::test::kPassword);
    auto* dialog = new SupportDialog(nullptr, manager, authenticated, {}, std::move(on_close), refresh);
    EXPECT_TRUE(wait_until([&] { return !dialog->busy(); }));
    wait_until([] { return false; }, 100);
    return dialog;
  }
  static QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return nullptr;
  }
  static void click(QWidget* root, const QString& text) {
    QPushButton* b = button(root, text);
    ASSERT_TRUE(b) << text.toStdString();
    b->click();
  }
  std::vector<Json> posts(const std::string& part) const {
    std::vector<Json> found;
    for (const Json& r : sim.requests())
      if (r["method"] == "POST" && r["path"].get<std::string>().find(part) != std::string::npos) found.push_back(r);
    return found;
  }

  qiv::test::PackagedLayout layout{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim{"vendor_sim.py"};
  std::shared_ptr<qiv_api_auth::AuthManager> manager;
};

TEST_F(SupportWindowTest, FromProductToTicketAndTranscript) {
  SupportDialog* d = open(false);
  EXPECT_FALSE(d->back_button()->isEnabled());
  EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
  ASSERT_TRUE(button(d, "QIV <b>x</b> && y")) << "service text is plain, & is no mnemonic";
  click(d, "QIV <b>x</b> && y");
  ASSERT_TRUE(wait_until([&] { return !d->busy() && button(d, "问题反馈"); }));
  EXPECT_TRUE(d->back_button()->isEnabled());

  auto* grid = d->content()->findChild<QGridLayout*>();
  ASSERT_TRUE(grid);
  auto at = [&](int r, int c) {
    QLayoutItem* item = grid->itemAtPosition(r, c);
    return item ? static_cast<QPushButton*>(item->widget())->text() : QString();
  };
  EXPECT_EQ(at(0, 0), "软件价格");
  EXPECT_EQ(at(0, 1), "续费");
  EXPECT_EQ(at(1, 0), "下载/安装");
  EXPECT_EQ(at(1, 1), "常见问题");
  EXPECT_EQ(at(2, 0), "问题反馈");
  EXPECT_EQ(at(2, 1), "其他问题");

  click(d, "其他问题");
  click(d, "提交留言");
  EXPECT_EQ(d->status_text(), "请输入问题内容。");
  EXPECT_TRUE(posts("/conversations").empty());
  d->content()->findChild<QTextEdit*>("message")->setPlainText("  hi \n");
  click(d, "提交留言");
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
  for (bool authenticated : {true, false}) {
    SCOPED_TRACE(authenticated);
    sim.clear_log();
    SupportDialog* d = open(authenticated, {}, 300);
    SupportGateway g(manager, authenticated);
    Json conv = g.create_conversation("pc", "other", "hi");
    sim.control_post("/state", Json{{"support", {{"staff_message", {{"conversation", conv["id"]}, {"text", "ok"}}}}}});
    int read = 0;
    QObject::connect(d, &SupportDialog::messagesRead, [&] { ++read; });
    d->render_conversation(conv);
    auto* field = d->content()->findChild<QLineEdit*>("followup");
    field->setText("draft");
    emit field->textEdited("draft");
    ASSERT_TRUE(wait_until([&] {
      auto* t = d->content()->findChild<QPlainTextEdit*>("transcript");
      return t && t->toPlainText().contains("客服：\nok") && !d->busy();
    }));
    wait_until([&] { return read > 0; }, 500);
    EXPECT_EQ(posts("/read").size(), authenticated ? 1u : 0u);
    EXPECT_EQ(read, authenticated ? 1 : 0);
    EXPECT_EQ(d->content()->findChild<QLineEdit*>("followup")->text(), "draft") << "unsent text survives a refresh";
    d->close();
    manager->set_session(nullptr);
  }
}

TEST_F(SupportWindowTest, CloseActsOnceAndLateResultsChangeNothing) {
  int closed = 0;
  SupportDialog* d = open(false, [&] { ++closed; });
  QPointer<SupportDialog> guard(d);
  sim.add_fault(Json{{"kind", "delay"}, {"seconds", 0.5}, {"match", "/products"}});
  d->show_product_select();
  EXPECT_TRUE(d->busy());
  d->close();
  d->close();
  EXPECT_EQ(closed, 1);
  wait_until([] { return false; }, 900);
  EXPECT_TRUE(guard.isNull()) << "the window is gone; the late result touched nothing";
}

}  // namespace
}  // namespace qiv_support

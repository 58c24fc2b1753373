// The site-account dialog: save, refuse, clear, the status line and the password
// switch, opened from the header.
#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>

#include "account_fixture.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/account/credential_dialog.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;

// Adds two lookups to the account fixture; both search only the widgets under the window root, so
// a dialog parented elsewhere is not found.
class CredentialTest : public AccountTest {
 protected:
  // Opens the dialog through the window's part and takes the last CredentialDialog found under the
  // root; null means nothing was opened, which the tests turn into a failed assertion.
  CredentialDialog* open(App& app) {
    app.parts.open_credentials(app);
    auto dialogs = root_->findChildren<CredentialDialog*>();
    return dialogs.empty() ? nullptr : dialogs.back();
  }
  // Matches a button by its exact UTF-8 label among all descendants of w and returns the first
  // match, or null when no label matches.
  static QPushButton* button(QWidget* w, const char* text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
  }
};

TEST_F(CredentialTest, SavingStoresTheTrimmedAccountAndThePasswordAsTyped) {
  App& app = make_app();
  CredentialDialog* d = open(app);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle().toStdString(), "PC版 QIV 自动登录");
  // 480 x 260 at the least, as tall as its texts need, and never resized.
  EXPECT_EQ(d->width(), 480);
  EXPECT_GE(d->height(), 260);
  // Equal minimum and maximum sizes pin the dialog, so neither the user nor a layout can resize
  // it.
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  EXPECT_FALSE(d->isModal());
  EXPECT_EQ(d->status.toStdString(), "尚未保存PC版账号密码。");
  // Blanks around the name are dropped on save, while the password keeps its blanks, as the
  // assertions on the loaded record show.
  d->user->setText("  site-user  ");
  d->password->setText(" pw ");
  button(d, "保存账号密码")->click();
  const auto saved = qiv_credentials::load_credentials();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->username, "site-user");
  EXPECT_EQ(saved->password, " pw ");
  EXPECT_EQ(d->status.toStdString(), "✅ PC版已保存加密账号密码。");
  // A successful save empties both entries but leaves the dialog open.
  EXPECT_TRUE(d->user->text().isEmpty());
  EXPECT_TRUE(d->password->text().isEmpty());
  EXPECT_EQ(boxes_, (std::vector<std::string>{"info 完成 PC版账号密码已加密保存。"}));
  EXPECT_TRUE(d->isVisible());

  button(d, "清除")->click();
  EXPECT_FALSE(fs::exists(qiv_credentials::CREDENTIAL_PATH()));
  EXPECT_EQ(d->status.toStdString(), "尚未保存PC版账号密码。");
  button(d, "清除")->click();  // nothing saved: silent
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(CredentialTest, EmptyValuesAreRefusedAndTheEntriesKeepWhatWasTyped) {
  App& app = make_app();
  CredentialDialog* d = open(app);
  ASSERT_TRUE(d);
  struct Case {
    const char *user, *password, *message;
  } cases[] = {{"   ", "pw", "QIV 账号不能为空。"}, {"site-user", "", "QIV 密码不能为空。"}};
  // A name of blanks alone counts as empty, so it is refused like an empty password; each case
  // must leave exactly one error box and nothing on disk.
  for (const Case& c : cases) {
    boxes_.clear();
    d->user->setText(c.user);
    d->password->setText(c.password);
    button(d, "保存账号密码")->click();
    EXPECT_EQ(boxes_, (std::vector<std::string>{std::string("error 保存失败 ") + c.message}));
    // Unlike a good save, a refusal keeps the entries exactly as typed, blanks included.
    EXPECT_EQ(d->user->text().toStdString(), c.user);
    EXPECT_EQ(d->password->text().toStdString(), c.password);
    EXPECT_FALSE(fs::exists(qiv_credentials::CREDENTIAL_PATH()));
    EXPECT_EQ(d->status.toStdString(), "尚未保存PC版账号密码。");
  }
}

TEST_F(CredentialTest, StatusShowsAnUnreadableFileAndThePasswordSwitchKeepsTheText) {
  fs::create_directories(qiv_credentials::CREDENTIAL_PATH().parent_path());
  // A file that exists but is not sealed gives the undecryptable warning rather than the unsaved
  // text.
  qiv::test::write_all(qiv_credentials::CREDENTIAL_PATH(), "not sealed");
  App& app = make_app();
  CredentialDialog* d = open(app);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status.toStdString(), "⚠ 已有凭据，但当前Linux用户的密钥无法解密。");
  d->password->setText("s3cret");
  EXPECT_EQ(d->password->echoMode(), QLineEdit::Password);
  // The switch changes only the echo mode; the typed password survives both toggles.
  d->show_var->setChecked(true);
  EXPECT_EQ(d->password->echoMode(), QLineEdit::Normal);
  d->show_var->setChecked(false);
  EXPECT_EQ(d->password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d->password->text().toStdString(), "s3cret");
}

TEST_F(CredentialTest, EachPressOfTheHeaderButtonOpensAnotherDialog) {
  make_app();
  QPushButton* header = button(root_, "PC登录账号");
  ASSERT_TRUE(header);
  // Each press builds another dialog instead of raising the one already open.
  header->click();
  header->click();
  EXPECT_EQ(root_->findChildren<CredentialDialog*>().size(), 2);
  root_->findChildren<CredentialDialog*>().front()->close();
  // Closing schedules a deferred delete, so the count drops only after those posted events are
  // delivered.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(root_->findChildren<CredentialDialog*>().size(), 1);
}

}  // namespace
}  // namespace qiv_pc_control::test

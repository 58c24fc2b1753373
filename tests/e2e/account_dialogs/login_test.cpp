// The start-up login gate and the login dialog against the vendor simulator.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "account_fixture.hpp"
#include "qiv_credentials/credential_error.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/account/login_dialog.hpp"
#include "support/temp_dir.hpp"
#include "util/settings.hpp"

namespace qiv_pc_control::test {
namespace {

namespace fs = std::filesystem;

// Returns the first visible top-level login dialog not yet closed; checking closed() keeps a
// dialog that is shutting down but still listed from being handed to a later gate.
ApiLoginDialog* open_login_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<ApiLoginDialog*>(w); d && d->isVisible() && !d->closed()) return d;
  return nullptr;
}

// Delivers only a key press, synchronously, so the dialog's handler has run before this returns.
void press_enter(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

class LoginTest : public AccountTest {
 protected:
  // Runs the gate; `act` gets the dialog once it shows (the gate's answer is null
  // when no dialog shows and the gate still waits: the test then fails).
  std::shared_ptr<qiv_api_auth::AuthManager> gate(std::shared_ptr<qiv_api_auth::AuthManager> manager,
                                                  std::function<void(ApiLoginDialog&)> act) {
    dialog_seen_ = false;
    // The flag and the poll belong to one gate; the poll holds a shared pointer to itself so each
    // retry can schedule the same closure again.
    auto waiting = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, act, poll, waiting] {
      if (!*waiting) return;  // this gate is over (it showed no dialog)
      if (ApiLoginDialog* d = open_login_dialog()) {
        dialog_seen_ = true;
        act(*d);
      } else {
        // No dialog yet, so look again in 20 ms; these timers fire while authorize_before_start
        // runs, so act is called inside the gate.
        QTimer::singleShot(20, *poll);
      }
    };
    QTimer::singleShot(0, *poll);
    if (!gate_root_) gate_root_ = std::make_unique<QWidget>();
    auto result = authorize_before_start(gate_root_.get(), std::move(manager));
    *waiting = false;
    return result;
  }
  std::vector<qiv::Json> login_posts() const { return requests("POST", "/api/auth/login"); }

  std::unique_ptr<QWidget> gate_root_;  // hidden, like the start-up root
  bool dialog_seen_ = false;
};

TEST_F(LoginTest, EnterTwiceLogsInOnceWithTheNameTrimmedAndThePasswordAsTyped) {
  // Remembering the name is on and automatic login off, so the gate shows the dialog.
  qiv_credentials::save_login_preferences("", true, false);
  auto manager = gate(new_manager(), [](ApiLoginDialog& d) {
    d.username->setText("  qiv-tester  ");
    d.password->setText(kPassword);
    d.password->setFocus();
    press_enter(d.password);
    // The second Enter arrives while the first attempt is still busy and must not send another
    // request; one POST is checked below.
    press_enter(d.password);
    // Read at once after the presses: during the request only exit and support stay usable.
    EXPECT_EQ(d.status().toStdString(), "正在连接 QIV API……");
    EXPECT_FALSE(d.login_button->isEnabled());
    EXPECT_FALSE(d.username->isEnabled());
    EXPECT_TRUE(d.exit_button->isEnabled());
    EXPECT_TRUE(d.support_button->isEnabled());
  });
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->session()->username, kUser);
  const auto posts = login_posts();
  ASSERT_EQ(posts.size(), 1u);
  // The request body carries the trimmed name and the password unchanged.
  const qiv::Json body = qiv::Json::parse(posts[0]["body"].get<std::string>());
  EXPECT_EQ(body["username"], kUser);
  EXPECT_EQ(body["password"], kPassword);
  // A good login leaves a session on disk that load_api_session can read back.
  const auto saved = qiv_credentials::load_api_session();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->username, kUser);
  // The remembered name was stored before the attempt, without its blanks.
  EXPECT_EQ(qiv_credentials::load_login_preferences().username, kUser);
}

TEST_F(LoginTest, RefusedAttemptsShowTheReasonAndEmptyThePassword) {
  // An empty password and a blank-only name are refused before any request (0 POSTs); a wrong
  // password reaches the simulator once. Each case ends with the password emptied and the name
  // kept as typed.
  struct Case {
    std::string name, password, status;
    size_t posts;
  } cases[] = {
      {"qiv-tester", "", "请输入账号和密码。", 0},
      {"   ", "x", "请输入账号和密码。", 0},
      {"qiv-tester", "wrong", "账号或密码错误。", 1},
  };
  for (const Case& c : cases) {
    // Cleared per case so the POST count below covers this case only.
    sim_.clear_log();
    auto manager = gate(new_manager(), [&](ApiLoginDialog& d) {
      d.username->setText(QString::fromStdString(c.name));
      d.password->setText(QString::fromStdString(c.password));
      d.login_button->click();
      // Waits for the attempt to finish, which for the wrong password means waiting for the
      // simulator's reply.
      ASSERT_TRUE(wait_until([&] { return !d._busy; }));
      EXPECT_EQ(d.status().toStdString(), c.status);
      EXPECT_TRUE(d.password->text().isEmpty());
      EXPECT_EQ(d.username->text().toStdString(), c.name);
      EXPECT_TRUE(d.login_button->isEnabled());
      if (c.posts) {
        EXPECT_TRUE(d.grab().save(QString::fromStdString(qiv::test::artifact_path("login_wrong_password.png").string())));
      }
      d._cancel();
    });
    EXPECT_TRUE(dialog_seen_);
    EXPECT_FALSE(manager);
    EXPECT_EQ(login_posts().size(), c.posts) << c.password;
    EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));
  }
}

TEST_F(LoginTest, ExitDuringASlowLoginReturnsNoneAndNoSessionArrivesLater) {
  // The simulator holds the login reply 3 s, well under the 10 s client timeout, so exit is
  // pressed while the request is still in flight.
  sim_.add_fault({{"kind", "delay"}, {"seconds", 3.0}, {"match", "/api/auth/login"}});
  auto manager = new_manager(10.0);
  auto result = gate(manager, [](ApiLoginDialog& d) {
    d.username->setText(kUser);
    d.password->setText(kPassword);
    d.login_button->click();
    EXPECT_TRUE(d._busy);
    d.exit_button->click();
  });
  EXPECT_FALSE(result);
  // Gives the delayed reply time to arrive; it must still produce neither a session file nor a
  // session in the manager.
  pump_for(5000);
  EXPECT_EQ(login_posts().size(), 1u);
  EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));
  EXPECT_FALSE(manager->session());
}

// A store that cannot save: the good login must leave no session anywhere.
struct UnsavableStore : qiv_api_auth::ApiSessionStore {
  // Every save throws, so a login the service accepts cannot be stored.
  void save_api_session(std::string_view, std::string_view, std::string_view, std::string_view) override {
    throw qiv_credentials::CredentialError("无法用当前 Linux 用户的密钥加密 QIV 登录状态。");
  }
  std::optional<qiv_credentials::ApiSessionRecord> load_api_session() override { return std::nullopt; }
  void clear_api_session() override {}
};

TEST_F(LoginTest, AFailedSaveAfterAGoodLoginReturnsToEditingWithTheGenericText) {
  auto manager = std::make_shared<qiv_api_auth::AuthManager>(
      std::make_shared<qiv_api_auth::QivApiClient>(url(), 5.0), std::make_shared<UnsavableStore>());
  auto result = gate(manager, [](ApiLoginDialog& d) {
    d.username->setText(kUser);
    d.password->setText(kPassword);
    d.login_button->click();
    ASSERT_TRUE(wait_until([&] { return !d._busy; }));
    // The status is a generic text, not the store's error message, and the dialog stays open for
    // another try.
    EXPECT_EQ(d.status().toStdString(), "登录失败，请稍后重试。");
    EXPECT_TRUE(d.password->text().isEmpty());
    EXPECT_FALSE(d.closed());
    d._cancel();
  });
  EXPECT_FALSE(result);
  EXPECT_FALSE(manager->session());
}

TEST_F(LoginTest, AutomaticLoginUsesTheSavedSessionOnlyWhenTheServiceConfirmsIt) {
  // Stores a valid session, then turns on remembering and automatic login for the stages below,
  // which all share these files.
  new_manager()->login(kUser, kPassword);
  qiv_credentials::save_login_preferences(kUser, true, true);

  // Confirmed: no dialog at all.
  auto confirmed = gate(new_manager(), [](ApiLoginDialog& d) { d._cancel(); });
  EXPECT_FALSE(dialog_seen_);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->session()->username, kUser);

  // Unreachable: the dialog with the reason; the saved session stays for next time.
  auto unreachable = std::make_shared<qiv_api_auth::AuthManager>(std::make_shared<qiv_api_auth::QivApiClient>(
      "https://localhost:" + std::to_string(qiv::test::free_port()), 3.0));
  std::string status;
  EXPECT_FALSE(gate(unreachable, [&](ApiLoginDialog& d) {
    status = d.status().toStdString();
    EXPECT_EQ(d.username->text().toStdString(), kUser);
    EXPECT_TRUE(d.auto_login_checkbox->isChecked());
    d._cancel();
  }));
  EXPECT_TRUE(dialog_seen_);
  // The reason's wording is not pinned, only that one is shown.
  EXPECT_FALSE(status.empty());
  EXPECT_TRUE(fs::exists(qiv_credentials::API_SESSION_PATH()));

  // A session file this user cannot open: deleted, and said so.
  qiv::test::write_all(qiv_credentials::API_SESSION_PATH(), "{\"version\": 1, \"data\": \"garbage\"}");
  EXPECT_FALSE(gate(new_manager(), [&](ApiLoginDialog& d) {
    status = d.status().toStdString();
    d._cancel();
  }));
  EXPECT_EQ(status, "本机登录状态无法解密，请重新登录。");
  EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));

  // Automatic login off: the saved session is never consulted.
  new_manager()->login(kUser, kPassword);
  qiv_credentials::save_login_preferences(kUser, false, false);
  // Cleared so the check on /api/auth/me below sees only this gate's requests.
  sim_.clear_log();
  EXPECT_FALSE(gate(new_manager(), [&](ApiLoginDialog& d) {
    status = d.status().toStdString();
    EXPECT_TRUE(d.username->text().isEmpty());  // the name is not remembered
    d._cancel();
  }));
  // No reason is shown when automatic login is simply off.
  EXPECT_EQ(status, "");
  EXPECT_TRUE(requests("GET", "/api/auth/me").empty());
}

TEST_F(LoginTest, PreferencesAreStoredOnToggleAndUnreadableOnesStartClean) {
  // The dialog is cancelled without logging in, so the preferences read below must have been
  // stored when the checkboxes were toggled, with the name trimmed.
  EXPECT_FALSE(gate(new_manager(), [](ApiLoginDialog& d) {
    d.username->setText(" someone ");
    d.remember_checkbox->setChecked(true);
    d.auto_login_checkbox->setChecked(true);
    d._cancel();
  }));
  const auto prefs = qiv_credentials::load_login_preferences();
  EXPECT_TRUE(prefs.remember_username);
  EXPECT_TRUE(prefs.auto_login);
  EXPECT_EQ(prefs.username, "someone");

  // An unreadable preferences file leaves both boxes unchecked and shows its own status.
  qiv::test::write_all(qiv_credentials::LOGIN_PREFERENCES_PATH(), "not sealed");
  std::string status;
  EXPECT_FALSE(gate(new_manager(), [&](ApiLoginDialog& d) {
    status = d.status().toStdString();
    EXPECT_FALSE(d.remember_checkbox->isChecked());
    EXPECT_FALSE(d.auto_login_checkbox->isChecked());
    d._cancel();
  }));
  EXPECT_EQ(status, "本机登录偏好无法读取，请重新选择。");
}

TEST_F(LoginTest, RegisterOpensTheVendorSiteOrSaysWhereItIs) {
  std::vector<std::string> opened;
  // The stub opener succeeds on the first call and fails on every later one, so the second press
  // must fall back to the error box.
  auto previous = browser_opener_slot().set([&](const std::string& u) {
    opened.push_back(u);
    return opened.size() == 1;
  });
  std::vector<std::string> errors;
  EXPECT_FALSE(gate(new_manager(), [&](ApiLoginDialog& d) {
    // Replaces this dialog's prompts so the error is captured here rather than in the fixture's
    // boxes_.
    d.prompts.show_error = [&](QWidget*, const std::string& t, const std::string& m) { errors.push_back(t + "|" + m); };
    d.register_button->click();
    d.register_button->click();
    d._cancel();
  }));
  // Restores the previous opener so later tests see it unchanged.
  browser_opener_slot().set(previous);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], qiv::settings::official_site_url());
  EXPECT_EQ(errors, (std::vector<std::string>{"无法打开官网|无法自动打开浏览器，请手动访问：" + opened[0]}));
}

}  // namespace
}  // namespace qiv_pc_control::test

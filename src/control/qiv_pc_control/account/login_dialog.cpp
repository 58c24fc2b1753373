/*
 * Runs the login gate before the main window starts. authorize_before_start tries a saved session
 * when auto-login is on; otherwise it shows ApiLoginDialog and blocks in a nested event loop until
 * the dialog closes. The dialog stores the username and the two check boxes in the protected
 * preferences on each toggle, on focus loss and before each login. A login runs on a detached
 * thread that hands its Result to _results, while a 50 ms timer on the GUI thread polls for it and
 * passes it to _finish. _destroy_safely is the single exit: it sets _tk_closing, hides the window
 * and wakes run().
 */
#include "qiv_pc_control/account/login_dialog.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "qiv_credentials/credential_error.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/event_hook.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"
#include "qiv_pc_control/scheduler.hpp"
#include "qiv_pc_control/theme.hpp"
#include "qiv_support/support_dialog.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

using qiv_api_auth::AuthManager;
using qiv_api_auth::AuthSession;
using qiv_api_auth::QivApiError;

namespace {

// The poll timer is kept under this property so _destroy_safely can cancel it.
constexpr const char* kPollProperty = "_poll_after_id";
// Shown for every failure other than QivApiError, so no other exception text reaches the user.
constexpr const char* kGenericFailure = "登录失败，请稍后重试。";

// The failures of the protected preferences that the dialog answers itself.
template <class Fn>
bool preferences_call(Fn&& fn) {
  // Returns false for these three exception kinds; any other exception passes through to the
  // caller.
  try {
    fn();
    return true;
  } catch (const qiv_credentials::CredentialError&) {
  } catch (const std::filesystem::filesystem_error&) {
  } catch (const std::system_error&) {
  }
  return false;
}

ErrorReporter stderr_reporter() {
  // Failures inside guarded button handlers are only written to stderr, never shown.
  return [](const std::string& where, const std::exception& e) {
    std::fprintf(stderr, "[PC界面] 回调失败：%s：%s\n", where.c_str(), e.what());
  };
}

void style_entry(QLineEdit* entry) {
  entry->setStyleSheet(qs("QLineEdit { font-size: 11pt; background-color: " + std::string(UI_SURFACE_ALT) +
                          "; color: " + std::string(UI_TEXT) + "; border: 1px solid " + std::string(UI_GOLD_BORDER) +
                          "; padding: 5px 4px; lineedit-password-character: 9679; }"
                          " QLineEdit:focus { border: 1px solid " + std::string(UI_GOLD) + "; }"));
  entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 30);
}

void style_check(QCheckBox* box) {
  box->setStyleSheet(qs("QCheckBox { background-color: " + std::string(UI_BACKGROUND) + "; color: " +
                        std::string(UI_TEXT) + "; font-size: 10pt; } QCheckBox::indicator { background-color: " +
                        std::string(UI_SURFACE_ALT) + "; border: 1px solid " + std::string(UI_GOLD_BORDER) +
                        "; width: 13px; height: 13px; } QCheckBox::indicator:checked { background-color: " +
                        std::string(UI_GOLD) + "; }"));
}

// Neither auto-default nor default, so Enter reaches keyPressEvent instead of pressing a button.
QPushButton* dialog_button(const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  style_button(b, ButtonLook{UI_SURFACE_RAISED, UI_TEXT, "#37332a", UI_TEXT, true, 6, 5, FontSpec{10, false}});
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

qiv::HookSlot<bool(const std::string& url)>& browser_opener_slot() {
  // The opener is a replaceable slot whose result says whether a browser opened.
  static qiv::HookSlot<bool(const std::string&)> slot(
      [](const std::string& url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
  return slot;
}

ApiLoginDialog::ApiLoginDialog(QWidget* parent, std::shared_ptr<AuthManager> auth_manager,
                               const std::string& initial_message)
    // A withdrawn parent (the start-up root) gives a window of its own.
    : QDialog(parent && parent->isVisible() ? parent : nullptr), manager(std::move(auth_manager)) {
  // The dialog stays hidden until build has placed it and shows it centred.
  hide();
  build(initial_message);
}

ApiLoginDialog::~ApiLoginDialog() {
  // Pending poll and focus callbacks check this flag and do nothing once it is set.
  _tk_closing = true;
  mark_widget_closing(this);
}

void ApiLoginDialog::build(const std::string& initial_message) {
  setWindowTitle("QIV 登录");
  apply_window_icon(this);
  // authorize_before_start owns the dialog through a unique_ptr, so Qt must not delete it on
  // close.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setStyleSheet(qs("QDialog { background-color: " + std::string(UI_BACKGROUND) + "; }"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The window size follows the layout and cannot be resized by the user.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* body = new QWidget(this);
  body->setStyleSheet(qs("background-color: " + std::string(UI_BACKGROUND) + ";"));
  outer->addWidget(body);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(22, 16, 22, 16);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  grid->setColumnStretch(0, 1);
  int row = 0;
  // Each call uses up to three grid rows: an optional spacer above, the widget, and an optional
  // spacer below. For example, add(username, 4, 10) takes three rows.
  auto add = [&](QWidget* w, int above, int below, Qt::Alignment align = {}) {
    if (above) grid->addItem(new QSpacerItem(0, above, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
    grid->addWidget(w, row++, 0, align);
    if (below) grid->addItem(new QSpacerItem(0, below, QSizePolicy::Minimum, QSizePolicy::Fixed), row++, 0);
  };

  auto* emblem = new QLabel(body);
  if (auto image = load_emblem_image(56)) {
    emblem->setPixmap(*image);
  } else {
    // Without the image, a fixed 56 x 20 placeholder keeps the spacing under it.
    emblem->setFixedSize(56, 20);
  }
  add(emblem, 0, 0, Qt::AlignHCenter);
  auto* title = new QLabel("QIV 登录", body);
  style_label(title, UI_BACKGROUND, UI_TEXT, FontSpec{16, true});
  add(title, 0, 12, Qt::AlignHCenter);
  auto* name_label = new QLabel("账号：", body);
  style_label(name_label, UI_BACKGROUND, UI_TEXT, FontSpec{10, false});
  add(name_label, 0, 0, Qt::AlignLeft);
  username = new QLineEdit(body);
  style_entry(username);
  add(username, 4, 10);
  auto* password_label = new QLabel("密码：", body);
  style_label(password_label, UI_BACKGROUND, UI_TEXT, FontSpec{10, false});
  add(password_label, 0, 0, Qt::AlignLeft);
  password = new QLineEdit(body);
  password->setEchoMode(QLineEdit::Password);
  style_entry(password);
  add(password, 4, 8);

  auto* checks = new QWidget(body);
  auto* checks_row = new QHBoxLayout(checks);
  checks_row->setContentsMargins(0, 0, 0, 0);
  checks_row->setSpacing(16);
  remember_checkbox = new QCheckBox("记住账号", checks);
  auto_login_checkbox = new QCheckBox("自动登录", checks);
  style_check(remember_checkbox);
  style_check(auto_login_checkbox);
  checks_row->addWidget(remember_checkbox);
  checks_row->addWidget(auto_login_checkbox);
  checks_row->addStretch(1);
  add(checks, 0, 6);

  status_label = new QLabel(body);
  style_label(status_label, UI_BACKGROUND, UI_GOLD, FontSpec{9, false});
  status_label->setWordWrap(true);
  // Long messages wrap instead of widening the fixed-size window.
  status_label->setMaximumWidth(320);
  status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  add(status_label, 0, 6);

  login_button = dialog_button("登录", body);
  style_button(login_button, ButtonLook{UI_GOLD, "#17130b", UI_GOLD_ACTIVE, "#17130b", true, 6, 5, FontSpec{11, true}});
  login_button->setAutoDefault(false);
  add(login_button, 0, 8);

  auto* secondary = new QWidget(body);
  auto* sgrid = new QGridLayout(secondary);
  sgrid->setContentsMargins(0, 0, 0, 0);
  sgrid->setHorizontalSpacing(8);
  sgrid->setVerticalSpacing(8);
  sgrid->setColumnStretch(0, 1);
  sgrid->setColumnStretch(1, 1);
  register_button = dialog_button("官网注册", secondary);
  support_button = dialog_button("客服", secondary);
  exit_button = dialog_button("退出", secondary);
  sgrid->addWidget(register_button, 0, 0);
  sgrid->addWidget(support_button, 1, 0);
  sgrid->addWidget(exit_button, 1, 1);
  add(secondary, 0, 0);

  auto* note = new QLabel("登录状态将安全加密保存在本机。", body);
  style_label(note, UI_BACKGROUND, UI_MUTED, FontSpec{9, false});
  add(note, 12, 0, Qt::AlignLeft);

  // Preferences: the stored ones, or a clean start when they cannot be read.
  std::string first_message = initial_message;
  qiv_credentials::LoginPreferences prefs;
  // Unreadable preferences reset to defaults and replace the caller's message.
  if (!preferences_call([&] { prefs = qiv_credentials::load_login_preferences(); })) {
    prefs = {};
    first_message = "本机登录偏好无法读取，请重新选择。";
  }
  username->setText(QString::fromStdString(prefs.username));
  remember_checkbox->setChecked(prefs.remember_username);
  auto_login_checkbox->setChecked(prefs.auto_login);
  // The boxes are set before their toggled signals are connected, so loading does not write the
  // preferences back.
  set_status(first_message);

  const ErrorReporter report = stderr_reporter();
  QObject::connect(remember_checkbox, &QCheckBox::toggled, this, [this] { _save_login_preferences(); });
  QObject::connect(auto_login_checkbox, &QCheckBox::toggled, this, [this] { _save_login_preferences(); });
  QObject::connect(login_button, &QPushButton::clicked, this, [this, report] { run_guarded("_login", [this] { _login(); }, report); });
  QObject::connect(register_button, &QPushButton::clicked, this,
                   [this, report] { run_guarded("_open_register", [this] { _open_register(); }, report); });
  QObject::connect(support_button, &QPushButton::clicked, this,
                   [this, report] { run_guarded("_open_support", [this] { _open_support(); }, report); });
  QObject::connect(exit_button, &QPushButton::clicked, this, [this] { _cancel(); });
  // The hook returns false so the focus event still reaches the field; parenting it to the dialog
  // ties its lifetime to the dialog.
  auto* focus_hook = new EventHook(username, [this](QObject*, QEvent* e) {
    if (e->type() == QEvent::FocusOut && !_tk_closing) _save_login_preferences();
    return false;
  });
  focus_hook->setParent(this);

  setWindowModality(Qt::ApplicationModal);
  _show_centered_on_active_work_area(this);
  username->setFocus();
}

QString ApiLoginDialog::status() const { return status_label ? status_label->text() : QString(); }

void ApiLoginDialog::set_status(const std::string& text) {
  if (status_label) status_label->setText(QString::fromStdString(text));
}

void ApiLoginDialog::keyPressEvent(QKeyEvent* event) {
  // Return and Enter anywhere in the dialog start a login; other keys, Escape included, keep the
  // default handling, which ends in reject().
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    run_guarded("_login", [this] { _login(); }, stderr_reporter());
    return;
  }
  QDialog::keyPressEvent(event);
}

void ApiLoginDialog::closeEvent(QCloseEvent* event) {
  // Closing the window only hides it through _cancel, so the object lives until run() returns.
  event->ignore();
  _cancel();
}

void ApiLoginDialog::reject() { _cancel(); }

bool ApiLoginDialog::run() {
  // A dialog already closed before run() returns at once; otherwise the nested loop runs until
  // _destroy_safely calls on_closed_.
  if (!closed_) {
    QEventLoop loop;
    on_closed_ = [&loop] { loop.quit(); };
    loop.exec();
    on_closed_ = nullptr;
  }
  return authorized;
}

bool ApiLoginDialog::_save_login_preferences() {
  // The name is stored stripped, and the password is never stored here.
  const std::string name = qiv::text::strip(username->text().toStdString());
  const bool remember = remember_checkbox->isChecked();
  const bool automatic = auto_login_checkbox->isChecked();
  if (preferences_call([&] { qiv_credentials::save_login_preferences(name, remember, automatic); })) return true;
  set_status("本机登录偏好保存失败，请检查本机存储权限。");
  return false;
}

void ApiLoginDialog::_login() {
  // The busy guard prevents a second worker, and a failed preferences save stops the login before
  // any request is made.
  if (_busy || _tk_closing) return;
  if (!_save_login_preferences()) return;
  const std::string name = qiv::text::strip(username->text().toStdString());
  const std::string secret = password->text().toStdString();
  // The thread captures a manager pointer and plain values, never this. keep=true makes _finish
  // store the new session.
  std::shared_ptr<AuthManager> m = manager;
  _worker([m, name, secret] { return Result{m->exchange_login(name, secret), true, nullptr}; });
}

void ApiLoginDialog::_retry_saved() {
  std::shared_ptr<AuthManager> m = manager;
  // keep=false makes _finish take the manager's current session instead of calling keep_login.
  _worker([m] { return Result{*m->require_saved(), false, nullptr}; });
}

void ApiLoginDialog::_set_busy(bool busy) {
  _busy = busy;
  // Exit and support stay enabled, so the user can leave or get help while a request runs.
  for (QWidget* w : std::initializer_list<QWidget*>{login_button, register_button, username, password,
                                                    remember_checkbox, auto_login_checkbox}) {
    if (w) w->setEnabled(!busy);
  }
}

void ApiLoginDialog::_worker(std::function<Result()> operation) {
  _set_busy(true);
  set_status("正在连接 QIV API……");
  // The thread holds its own _results handle and the operation. Any exception becomes a Result
  // carrying the error for the GUI thread.
  std::thread([results = _results, op = std::move(operation)] {
    Result result;
    try {
      result = op();
    } catch (...) {
      result = Result{std::nullopt, true, std::current_exception()};
    }
    results.put(std::move(result));
  }).detach();
  _schedule_widget_after(this, kPollProperty, 50, [this] { _poll_result(); }, stderr_reporter());
}

void ApiLoginDialog::_poll_result() {
  // After closing, polling stops and a late result is dropped.
  if (_tk_closing) return;
  std::optional<Result> taken = _results.try_take();
  if (!taken) {
    _schedule_widget_after(this, kPollProperty, 50, [this] { _poll_result(); }, stderr_reporter());
    return;
  }
  _finish(std::move(*taken));
}

void ApiLoginDialog::_finish(Result result) {
  std::exception_ptr failure = result.error;
  if (!failure) {
    std::shared_ptr<const AuthSession> kept;
    try {
      if (!result.session) throw std::runtime_error("登录成功，但服务器没有给出登录状态。");
      // keep_login stores the exchanged session; otherwise the session already held by the manager
      // is accepted.
      kept = result.keep ? manager->keep_login(std::move(*result.session)) : manager->session();
      authorized = true;
      _destroy_safely();
      return;
    } catch (...) {
      // Whatever failed after a good answer, no session stays behind.
      failure = std::current_exception();
      authorized = false;
      // Only a session this call stored is rolled back, so a different current session is left
      // alone. Once the dialog is closing, nothing is shown.
      if (result.keep && kept && manager->session() == kept) manager->set_session(nullptr);
      if (result.keep && kept) preferences_call([&] { manager->credentials().clear_api_session(); });
      if (_tk_closing) return;
    }
  }
  _set_busy(false);
  try {
    // A QivApiError shows its own message, any other failure the generic text, and the password is
    // cleared either way.
    std::rethrow_exception(failure);
  } catch (const QivApiError& error) {
    set_status(error.message());
  } catch (...) {
    set_status(kGenericFailure);
  }
  password->clear();
}

void ApiLoginDialog::_destroy_safely() {
  // This early return makes repeated exits do nothing.
  if (_tk_closing) return;
  // Preferences are saved, the support window closed and the poll cancelled before the closing
  // flag is set. Modality is dropped before hiding, and on_closed_ is called last, so run()
  // returns only after all of it.
  _save_login_preferences();
  QPointer<qiv_support::SupportDialog> support = support_dialog;
  support_dialog = nullptr;
  if (support) support->close();
  _cancel_widget_after(this, kPollProperty);
  try {
    password->clear();
  } catch (...) {
  }
  _tk_closing = true;
  mark_widget_closing(this);
  try {
    setWindowModality(Qt::NonModal);
    hide();
  } catch (...) {
  }
  closed_ = true;
  if (on_closed_) on_closed_();
}

void ApiLoginDialog::_cancel() {
  // Any exit other than a successful _finish reports not authorized.
  authorized = false;
  _destroy_safely();
}

void ApiLoginDialog::_open_register() {
  const std::string url = qiv::settings::official_site_url();
  bool opened = false;
  try {
    // An exception from the opener counts as not opened, and the URL is then shown for a manual
    // visit.
    opened = browser_opener_slot().get()(url);
  } catch (const std::exception&) {
    opened = false;
  }
  if (!opened) prompts.show_error(this, "无法打开官网", "无法自动打开浏览器，请手动访问：" + url);
}

void ApiLoginDialog::_open_support() {
  // An open support window is raised again unless it is closing; its close callback clears the
  // pointer.
  if (support_dialog && !support_dialog->closing()) {
    support_dialog->show();
    support_dialog->raise();
    support_dialog->activateWindow();
    return;
  }
  support_dialog = new qiv_support::SupportDialog(
      this, manager, false, [](QWidget* w) { apply_window_icon(w); }, [this] { _support_closed(); });
}

void ApiLoginDialog::_support_closed() { support_dialog = nullptr; }

// --- the gate ---------------------------------------------------------------------------

std::shared_ptr<AuthManager> authorize_before_start(QWidget* root, std::shared_ptr<AuthManager> manager) {
  // A null manager is replaced by a fresh one.
  if (!manager) manager = std::make_shared<AuthManager>();
  std::string message;
  qiv_credentials::LoginPreferences prefs;
  // Unreadable preferences leave auto_login false, so no saved session is tried.
  if (!preferences_call([&] { prefs = qiv_credentials::load_login_preferences(); })) {
    prefs = {};
    message = "本机登录偏好无法读取，请重新登录。";
  }
  if (prefs.auto_login) {
    try {
      // A valid saved session skips the dialog. An API error puts its message in the dialog, and
      // an undecryptable session is cleared first. When validate_saved returns false, the dialog
      // opens with the message so far, which may be empty.
      if (manager->validate_saved()) return manager;
    } catch (const QivApiError& error) {
      message = error.message();
    } catch (const qiv_credentials::CredentialError&) {
      manager->credentials().clear_api_session();
      message = "本机登录状态无法解密，请重新登录。";
    }
  }
  // The dialog is destroyed on return; nullptr means the user did not log in.
  std::unique_ptr<ApiLoginDialog> dialog = std::make_unique<ApiLoginDialog>(root, manager, message);
  const bool authorized = dialog->run();
  return authorized ? manager : nullptr;
}

}  // namespace qiv_pc_control

#pragma once
// The start-up login: the gate that confirms the saved session when the user chose
// "自动登录", else shows the modal login dialog ApiLoginDialog over the hidden root.
//
// The dialog keeps the two login preferences, logs in on a worker thread (one attempt
// at a time), opens the vendor's web site for registration and the support chat
// anonymously. The worker only exchanges the credentials with the service; the GUI
// thread keeps (saves and sets) the session only when it takes a success while the
// dialog still waits, so a login cancelled in flight leaves no session behind.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qiv_api_auth/session.hpp"
#include "qiv_pc_control/prompt.hpp"
#include "qiv_pc_control/thread_queue.hpp"
#include "util/hook_slot.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qiv_support {
class SupportDialog;
}

namespace qiv_pc_control {

// Opens an address in the system's web browser; false when nothing was opened.
// Replaceable (tests); the default asks QDesktopServices.
qiv::HookSlot<bool(const std::string& url)>& browser_opener_slot();

class ApiLoginDialog : public QDialog {
  Q_OBJECT

 public:
  // A worker's answer: the session the service confirmed, or the failure.
  // `keep`: the session still has to be saved and made current (a login); false
  // when the manager already holds it (the saved session confirmed).
  struct Result {
    std::optional<qiv_api_auth::AuthSession> session;
    bool keep = true;
    std::exception_ptr error;
  };

  ApiLoginDialog(QWidget* parent, std::shared_ptr<qiv_api_auth::AuthManager> manager,
                 const std::string& initial_message = "");
  ~ApiLoginDialog() override;

  // Runs the event loop until the dialog has closed; then `authorized`.
  bool run();

  void _login();
  void _cancel();
  bool _save_login_preferences();
  void _open_register();
  void _open_support();
  void _support_closed();
  void _set_busy(bool busy);
  void _worker(std::function<Result()> operation);
  void _poll_result();
  void _finish(Result result);
  void _destroy_safely();
  // Confirms the saved session on the worker (no control calls it).
  void _retry_saved();

  std::shared_ptr<qiv_api_auth::AuthManager> manager;
  // The boxes it shows (the register failure); replaceable.
  Prompts prompts = default_prompts();
  bool authorized = false;
  bool _tk_closing = false;
  bool _busy = false;
  QPointer<qiv_support::SupportDialog> support_dialog;
  QLineEdit* username = nullptr;
  QLineEdit* password = nullptr;
  QCheckBox* remember_checkbox = nullptr;
  QCheckBox* auto_login_checkbox = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* login_button = nullptr;
  QPushButton* register_button = nullptr;
  QPushButton* support_button = nullptr;
  QPushButton* exit_button = nullptr;

  QString status() const;
  void set_status(const std::string& text);
  bool closed() const { return closed_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void build(const std::string& initial_message);

  // The worker's hand-off; the worker keeps its own copy of the handle.
  SharedQueue<Result> _results;
  bool closed_ = false;
  std::function<void()> on_closed_;
};

// The gate: `manager` (a new default AuthManager when null) holding the confirmed
// session, or null when the user left the dialog without logging in. Errors other
// than those it handles leave the gate.
std::shared_ptr<qiv_api_auth::AuthManager> authorize_before_start(
    QWidget* root, std::shared_ptr<qiv_api_auth::AuthManager> manager = nullptr);

}  // namespace qiv_pc_control

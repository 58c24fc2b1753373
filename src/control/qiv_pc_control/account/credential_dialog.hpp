#pragma once
// The betting site's own account, which the runner uses for its site login: typed,
// saved protected for the current user, cleared, and its state shown. The dialog
// never reads the saved values back. Not modal; every press of "PC登录账号" opens
// another one.
#include <QDialog>
#include <QString>

#include "qiv_pc_control/prompt.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qiv_pc_control {

class App;

class CredentialDialog : public QDialog {
  Q_OBJECT

 public:
  CredentialDialog(QWidget* parent, Prompts prompts = default_prompts());

  void refresh_status();
  void save();
  void clear_saved();

  QLineEdit* user = nullptr;
  QLineEdit* password = nullptr;
  QCheckBox* show_var = nullptr;
  QString status;

 private:
  void toggle_password();

  Prompts prompts_;
  QLabel* status_label_ = nullptr;
};

// A new CredentialDialog over the main window's root.
void open_credentials(App& app);

}  // namespace qiv_pc_control

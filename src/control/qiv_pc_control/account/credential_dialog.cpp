/*
 * A non-modal dialog that writes, clears and reports the stored site credentials through
 * qiv_credentials; the typed fields are never filled from storage. Each change ends in
 * refresh_status, which asks credential_status again and rewrites both the public status string
 * and its label. Errors from saving and clearing go through the injected Prompts, and the dialog
 * frees itself when closed.
 */
#include "qiv_pc_control/account/credential_dialog.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "platform/sealed_storage.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/error_text.hpp"
#include "qiv_pc_control/theme.hpp"

namespace qiv_pc_control {

CredentialDialog::CredentialDialog(QWidget* parent, Prompts prompts) : QDialog(parent), prompts_(std::move(prompts)) {
  // open_credentials keeps no pointer, so Qt deletes the dialog on close; until then the parent
  // owns it.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);
  setWindowTitle("PC版 QIV 自动登录");
  apply_window_icon(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(this);
  set_style(body, "Panel.TFrame");
  outer->addWidget(body);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(14, 14, 14, 14);
  grid->setColumnStretch(1, 1);
  grid->setVerticalSpacing(12);

  grid->addWidget(new QLabel("QIV账号：", body), 0, 0, Qt::AlignLeft);
  user = new QLineEdit(body);
  grid->addWidget(user, 0, 1);
  grid->addWidget(new QLabel("QIV密码：", body), 1, 0, Qt::AlignLeft);
  password = new QLineEdit(body);
  password->setEchoMode(QLineEdit::Password);
  password->setStyleSheet("QLineEdit { lineedit-password-character: 9679; }");
  grid->addWidget(password, 1, 1);
  show_var = new QCheckBox("显示密码", body);
  grid->addWidget(show_var, 2, 1, Qt::AlignLeft);
  QObject::connect(show_var, &QCheckBox::toggled, this, [this] { toggle_password(); });

  status_label_ = new QLabel(body);
  status_label_->setStyleSheet("QLabel { color: #555555; padding-top: 4px; }");
  grid->addWidget(status_label_, 3, 0, 1, 2, Qt::AlignLeft);

  auto* buttons = new QWidget(body);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* save_button = new QPushButton("保存账号密码", buttons);
  auto* clear_button = new QPushButton("清除", buttons);
  auto* close_button = new QPushButton("关闭", buttons);
  // With autoDefault off, pressing Enter in a field presses none of the buttons.
  for (QPushButton* b : {save_button, clear_button, close_button}) b->setAutoDefault(false);
  row->addWidget(save_button);
  row->addSpacing(8);
  row->addWidget(clear_button);
  row->addSpacing(8);
  row->addStretch(1);
  row->addWidget(close_button);
  grid->addWidget(buttons, 4, 0, 1, 2);
  QObject::connect(save_button, &QPushButton::clicked, this, [this] { save(); });
  // Errors from clearing are caught here, while save catches its own inside save().
  QObject::connect(clear_button, &QPushButton::clicked, this, [this] {
    try {
      clear_saved();
    } catch (const std::exception& error) {
      // The file stays, and so does the status line.
      prompts_.show_error(this, "清除失败", user_message(error));
    }
  });
  QObject::connect(close_button, &QPushButton::clicked, this, [this] { close(); });

  auto* note = new QLabel(QString::fromStdString("只保存在PC版目录，" +
                                                 std::string(qiv::platform::sealed_storage::protection_description()) +
                                                 "；与手机版完全分开。"),
                          body);
  note->setStyleSheet("QLabel { color: #666666; }");
  note->setWordWrap(true);
  grid->addWidget(note, 5, 0, 1, 2);  // the whole width: its wrapped lines are all shown
  grid->setRowStretch(6, 1);

  // The status text is set before sizing so that its height counts.
  refresh_status();
  // 480 x 260 at the least, more when the texts need it (larger fonts or DPI); never resized.
  const int width = std::max(480, outer->minimumSize().width());
  const int height = outer->hasHeightForWidth() ? outer->heightForWidth(width) : outer->sizeHint().height();
  setFixedSize(width, std::max(260, height));
  show();
}

void CredentialDialog::refresh_status() {
  const std::string state = qiv_credentials::credential_status();
  // Any state other than "saved" or "unreadable" shows as not yet saved.
  if (state == "saved") {
    status = "✅ PC版已保存加密账号密码。";
  } else if (state == "unreadable") {
    status = "⚠ 已有凭据，但当前Linux用户的密钥无法解密。";
  } else {
    status = "尚未保存PC版账号密码。";
  }
  status_label_->setText(status);
}

void CredentialDialog::toggle_password() {
  password->setEchoMode(show_var->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void CredentialDialog::save() {
  // The fields are cleared only after a successful save; on failure the typed values stay so the
  // user can retry.
  try {
    qiv_credentials::save_credentials(user->text().toStdString(), password->text().toStdString());
  } catch (const std::exception& error) {
    prompts_.show_error(this, "保存失败", user_message(error));
    return;
  }
  user->clear();
  password->clear();
  refresh_status();
  prompts_.show_info(this, "完成", "PC版账号密码已加密保存。");
}

void CredentialDialog::clear_saved() {
  qiv_credentials::clear_credentials();
  refresh_status();
}

// Each call makes a new dialog, even when one is already open.
void open_credentials(App& app) { new CredentialDialog(app.root, app.prompts); }

}  // namespace qiv_pc_control

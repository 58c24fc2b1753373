/*
 * Shows the program's modal message boxes with Chinese button texts and turns the pressed button
 * into the Prompts callbacks' results.
 */
#include "qiv_pc_control/prompt.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <utility>

namespace qiv_pc_control {

namespace {

// Every message box of the program, with its standard buttons named in Chinese; the
// button pressed (Escape gives the escape button: No, or the single OK).
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const std::string& title,
                                const std::string& message, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(message), buttons, parent);
  box.setDefaultButton(default_button);
  // Only the buttons that a box actually has are renamed; box.button gives null for the others.
  static const std::pair<QMessageBox::StandardButton, const char*> kNames[] = {
      {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
  for (const auto& [button, name] : kNames)
    if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(name));
  // exec returns the standard button that was pressed, so it can be compared with Yes directly.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

Prompts default_prompts() {
  Prompts p;
  // No is the default, so pressing Enter without choosing answers false, and so does Escape.
  p.ask_yes_no = [](QWidget* parent, const std::string& title, const std::string& message) {
    return ask(parent, QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // The three information boxes differ only in their icon; each has a single OK button.
  p.show_warning = [](QWidget* parent, const std::string& title, const std::string& message) {
    ask(parent, QMessageBox::Warning, title, message, QMessageBox::Ok, QMessageBox::Ok);
  };
  p.show_error = [](QWidget* parent, const std::string& title, const std::string& message) {
    ask(parent, QMessageBox::Critical, title, message, QMessageBox::Ok, QMessageBox::Ok);
  };
  p.show_info = [](QWidget* parent, const std::string& title, const std::string& message) {
    ask(parent, QMessageBox::Information, title, message, QMessageBox::Ok, QMessageBox::Ok);
  };
  return p;
}

}  // namespace qiv_pc_control

#include "qiv_pc_control/prompt.hpp"

#include <QMessageBox>

namespace qiv_pc_control {

Prompts default_prompts() {
  Prompts p;
  p.ask_yes_no = [](QWidget* parent, const std::string& title, const std::string& message) {
    return QMessageBox::question(parent, QString::fromStdString(title), QString::fromStdString(message),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  p.show_warning = [](QWidget* parent, const std::string& title, const std::string& message) {
    QMessageBox::warning(parent, QString::fromStdString(title), QString::fromStdString(message));
  };
  p.show_error = [](QWidget* parent, const std::string& title, const std::string& message) {
    QMessageBox::critical(parent, QString::fromStdString(title), QString::fromStdString(message));
  };
  p.show_info = [](QWidget* parent, const std::string& title, const std::string& message) {
    QMessageBox::information(parent, QString::fromStdString(title), QString::fromStdString(message));
  };
  return p;
}

}  // namespace qiv_pc_control

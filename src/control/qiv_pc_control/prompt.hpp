#pragma once
// The message boxes of the control program, replaceable so that tests answer them.
#include <functional>
#include <string>

class QWidget;

namespace qiv_pc_control {

struct Prompts {
  // A yes/no question; true only for yes.
  std::function<bool(QWidget* parent, const std::string& title, const std::string& message)> ask_yes_no;
  // A warning box; returns when the user closed it.
  std::function<void(QWidget* parent, const std::string& title, const std::string& message)> show_warning;
  // An error box; returns when the user closed it.
  std::function<void(QWidget* parent, const std::string& title, const std::string& message)> show_error;
  // An information box; returns when the user closed it.
  std::function<void(QWidget* parent, const std::string& title, const std::string& message)> show_info;
};

// Modal Qt message boxes.
Prompts default_prompts();

}  // namespace qiv_pc_control

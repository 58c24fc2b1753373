#pragma once
// An App with the real rules panel on an offscreen root window, every box answered and
// recorded, and helpers to reach the panel's widgets and write the rules file.
#include <QApplication>
#include <QListWidget>

#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/cloud_sync.hpp"
#include "qiv_pc_control/rules_panel/install.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/rules_panel/rule_input.hpp"
#include "qiv_pc_control/rules_panel/saved_rules.hpp"
#include "support/temp_dir.hpp"
#include "unit/pc_control_app/app_fixture.hpp"

namespace qiv_pc_control::test {

class RulesPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    install_rules_panel_parts(parts_);
    prompts_.show_warning = [this](QWidget*, const std::string& title, const std::string& message) {
      calls_.push_back("warning " + title + " " + message);
    };
  }
  RulesPanelState& ui() { return *app_->rules_ui; }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < ui().listbox->count(); ++i) out.push_back(ui().listbox->item(i)->text().toStdString());
    return out;
  }
  // The rules file of the test account, also before its window binds it.
  static std::filesystem::path rules_path(const std::string& account = "acct-42") {
    return qiv_app_paths::_account_paths(qiv_app_paths::account_storage_key(account)).rules_path;
  }
  void write_rules_file(const std::string& text) {
    std::filesystem::create_directories(rules_path().parent_path());
    qiv::test::write_all(rules_path(), text);
  }
  void write_rules(const qiv::Json& rules) {
    write_rules_file(qiv::Json{{"version", "3.3"}, {"rules", rules}}.dump(2));
  }
  std::string rules_file() const { return qiv::test::read_all(rules_path()); }
  void select_row(int row) { ui().listbox->setCurrentRow(row); }
  std::vector<std::string> calls_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls_)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

}  // namespace qiv_pc_control::test

#pragma once
// The rules side of the main window: every widget and field of the rules panel, kept
// in App::rules_ui once the panel is built. Each widget's object name is its field
// name, so tests and other modules find them by name as well.
//
// Text variables of the panel are the texts of the widgets that show them (the
// status line is rule_sync_status_label's text, the badge word rule_validation_label's,
// the count rules_count_label's, the scope status match_scope_status_label's); the
// mode of the scope selector is match_scope_mode_var, with one radio button per mode.
// Everything here is used on the GUI thread only.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_pc_control/theme.hpp"
#include "util/json_file.hpp"

#include <QDialog>

namespace qiv_pc_control {

class EventHook;
class LinkedScrollbar;

// Text formats of the analysis preview, by name.
inline constexpr std::string_view RULE_WARNING_TAG = "rule_warning";
inline constexpr std::string_view RULE_WARNING_BOLD_TAG = "rule_warning_bold";
inline constexpr std::string_view RULE_SUCCESS_TAG = "rule_success";
inline constexpr std::string_view RULE_WARNING_FOREGROUND = UI_DANGER;
inline constexpr std::string_view RULE_SUCCESS_FOREGROUND = UI_SUCCESS;
inline constexpr std::string_view RULE_EXAMPLES_FOREGROUND = "#E7EAED";

// The scope selector's modes: the three offered, and every mode that keeps a selection.
inline constexpr std::string_view MODE_ALL = "all";
inline constexpr std::string_view SELECTOR_MODES[] = {"all", "league", "match"};
inline constexpr std::string_view SCOPE_MODES[] = {"all", "league", "match", "team"};
std::string_view scope_mode_label(std::string_view mode);

struct RulesPanelState {
  // --- match-scope selector (behaviour: the selector module) ----------------------
  qiv::Json match_scope_catalog;  // null: none
  bool match_scope_loading = false;
  std::optional<double> match_scope_catalog_stale_age;
  std::optional<double> match_scope_catalog_fetched_at;
  std::map<std::string, qiv::Json> match_scope_selections;  // mode -> list of scope items
  qiv::Json match_scope_result_items = qiv::Json::array();
  std::string match_scope_mode_var = std::string(MODE_ALL);
  qiv::Json match_scope_match_league_items = qiv::Json::array();
  qiv::Json match_scope_match_league_item;  // null: none

  QPointer<QWidget> first_row, left_summary;
  QPointer<QGroupBox> scope_box;
  QPointer<QWidget> mode_bar;
  std::map<std::string, QPointer<QRadioButton>> mode_buttons;
  QPointer<QButtonGroup> mode_group;
  QPointer<QLabel> match_scope_status_label;
  QPointer<QWidget> match_scope_search_frame;
  QPointer<QLabel> match_scope_match_league_label, match_scope_search_label;
  QPointer<QComboBox> match_scope_match_league_combo;  // editable; its text is the league variable
  QPointer<QLineEdit> match_scope_search_entry;       // its text is the search variable
  QPointer<QComboBox> match_scope_result_combo;       // read-only; its text is the result variable
  QPointer<QPushButton> match_scope_refresh_button;
  QPointer<QWidget> match_scope_tags_frame;

  // --- rule status ------------------------------------------------------------------
  QPointer<QGroupBox> status_box;
  QPointer<QLabel> rule_validation_label;
  QPointer<QLabel> rule_sync_status_label;
  QPointer<QWidget> preview_frame;  // never shown
  QPointer<QTextEdit> preview;
  QPointer<QScrollBar> preview_scrollbar;
  // The parse-result dialog and the widgets of the one built last.
  QPointer<QDialog> rule_result_dialog;
  QPointer<QLabel> rule_result_status_label;
  QPointer<QTextEdit> rule_result_text;
  QPointer<QScrollBar> rule_result_scrollbar;
  QPointer<QPushButton> rule_result_save_button, rule_result_close_button;

  // --- examples ---------------------------------------------------------------------
  QPointer<QGroupBox> examples_side;
  QPointer<QComboBox> rule_example_filter_combo;
  QPointer<QWidget> examples_frame;
  QPointer<QTextEdit> examples_box;
  QPointer<QScrollBar> examples_scrollbar;
  QPointer<QDialog> rule_examples_dialog;

  // --- editor -----------------------------------------------------------------------
  QPointer<QGroupBox> editor;
  QPointer<QWidget> btns;
  QPointer<QPushButton> parse_rule_button, rule_examples_button, clear_rule_button, delete_rule_button;
  QPointer<QCheckBox> txt_inbox_checkbutton;
  QPointer<QTextEdit> input_box;
  std::string _rule_input_normal_foreground = std::string(UI_TEXT);
  bool _rule_input_placeholder_visible = false;

  // --- saved rules ------------------------------------------------------------------
  QPointer<QGroupBox> saved_box;
  QPointer<QWidget> saved_header, rules_list_frame;
  QPointer<QLabel> rules_count_label;
  QPointer<QPushButton> refresh_rules_button;
  QPointer<QListWidget> listbox;
  QPointer<QScrollBar> rules_scrollbar;

  // Event filters and scrollbar links of the panel's widgets.
  std::vector<std::unique_ptr<EventHook>> hooks;
  std::unique_ptr<LinkedScrollbar> rules_scroll_link, preview_scroll_link;

  RulesPanelState();
  ~RulesPanelState();
  RulesPanelState(const RulesPanelState&) = delete;
  RulesPanelState& operator=(const RulesPanelState&) = delete;
};

// The text of a panel label (empty when the panel or label is missing).
std::string label_text(const QLabel* label);

}  // namespace qiv_pc_control

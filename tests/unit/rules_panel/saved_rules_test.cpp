// The saved-rules list: rows and count, deleting the drawn rule by its id after a
// question, clearing the editor, and a corrupt rules file.
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include "qiv_pc_control/rules_panel/build.hpp"
#include "qiv_pc_control/rules_panel/widget_look.hpp"

#include "panel_fixture.hpp"
#include "qiv_pc_control/rules_panel/validation_badge.hpp"

namespace qiv_pc_control::test {
namespace {

using qiv::Json;

// kA is enabled and kB is not, so their rows show ✅ and ⏸. kNoName has no name, so its row and the
// delete question show 未命名 in its place. Its source_text is the same text the clear test types
// into the editor.
const Json kA = {{"id", "r-a"}, {"name", "A"}, {"enabled", true}};
const Json kB = {{"id", "r-b"}, {"name", "B"}, {"enabled", false}};
const Json kNoName = {{"id", "r-c"}, {"source_text", "滚球；金额=50"}};

class SavedRulesTest : public RulesPanelTest {
 protected:
  // The rules are written before make_app, so the panel's first draw lists them in this order.
  App& app_with_three() {
    write_rules(Json::array({kA, kB, kNoName}));
    return make_app();
  }
  void click_delete() { ui().delete_rule_button->click(); }
  // Reads the file again instead of the panel state, so the check sees what a delete actually
  // wrote. A rule without a name maps to 未命名 so the result compares directly with the rows.
  std::vector<std::string> names_on_disk() const {
    std::vector<std::string> out;
    const Json doc = Json::parse(rules_file());
    for (const Json& r : doc["rules"]) out.push_back(r.value("name", "未命名"));
    return out;
  }
};

TEST_F(SavedRulesTest, RowsNumberTheRulesWithTheirMarkAndName) {
  App& app = app_with_three();
  EXPECT_EQ(rows(), (std::vector<std::string>{"1. ✅ A", "2. ⏸ B", "3. ✅ 未命名"}));
  EXPECT_EQ(label_text(ui().rules_count_label), "已保存：3 条");
  EXPECT_EQ(app.current_rules.size(), 3u);
  // rule_row_text puts the given number in front, prints a non-string name such as 5 as "5", and
  // treats enabled 0 as paused.
  EXPECT_EQ(rule_row_text(7, Json{{"name", 5}, {"enabled", 0}}), "7. ⏸ 5");
}

TEST_F(SavedRulesTest, DeleteAsksByNameAndRemovesOnlyThatRule) {
  app_with_three();
  select_row(1);
  // With answer_yes_ false the fake question answers no, so the delete must leave the file byte
  // for byte as it was.
  answer_yes_ = false;
  const std::string before = rules_file();
  click_delete();
  EXPECT_EQ(calls_starting("ask "), std::vector<std::string>{"ask 确认删除 确定删除：\nB"});
  EXPECT_EQ(rules_file(), before) << "no leaves the file byte-identical";

  answer_yes_ = true;
  // Row 2 is the nameless third rule. Removing it leaves A and B on disk, and the redrawn rows are
  // numbered from 1 again.
  select_row(2);
  click_delete();
  EXPECT_EQ(calls_starting("ask ").back(), "ask 确认删除 确定删除：\n未命名");
  EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1. ✅ A", "2. ⏸ B"}));
}

TEST_F(SavedRulesTest, DeleteFollowsTheDrawnRuleWhenTheFileChangedBehindTheList) {
  App& app = app_with_three();
  // Another writer reordered the document after the list was drawn.
  save_doc(Json{{"version", "3.3"}, {"rules", Json::array({kB, kA, kNoName})}});
  // The list was drawn from A, B, NoName, but the file now holds B, A, NoName. Row 1 still means B
  // (id r-b, now at file index 0), not A, which is what file position 1 would give.
  select_row(1);  // drawn as "2. ⏸ B"
  click_delete();
  EXPECT_EQ(calls_starting("ask "), std::vector<std::string>{"ask 确认删除 确定删除：\nB"});
  EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"A", "未命名"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1. ✅ A", "2. ✅ 未命名"}));

  // A drawn rule that is gone deletes nothing and the list shows the file again.
  save_doc(Json{{"version", "3.3"}, {"rules", Json::array({kNoName})}});
  // The rows now read A, NoName, but r-a is no longer in the file. No rule is removed, the rows
  // are redrawn from the file, and current_rules shrinks to 1.
  select_row(0);  // drawn as "1. ✅ A"
  const std::string before = rules_file();
  click_delete();
  EXPECT_EQ(rules_file(), before);
  EXPECT_EQ(rows(), std::vector<std::string>{"1. ✅ 未命名"});
  EXPECT_EQ(app.current_rules.size(), 1u);
}

TEST_F(SavedRulesTest, TheDrawnRuleIsFoundByIdThenByTheWholeRecord) {
  const Json twin1 = {{"id", 7}, {"name", "T1"}}, twin2 = {{"id", 7}, {"name", "T2"}};
  const Json no_id = {{"name", "N"}};
  const Json rules = Json::array({twin1, no_id, twin2});
  struct Case {
    Json drawn;
    std::optional<size_t> found;
  };
  // The cases trace the lookup. Id 7 appears twice, so the whole record decides: twin2 gives 2 and
  // twin1 gives 0, while T3 and "changed" equal neither and give nullopt. Id 9 is absent. A drawn
  // rule with no id matches only an equal record, so no_id gives 1 and N2 gives nothing.
  const Case cases[] = {{twin2, 2},
                        {twin1, 0},
                        {Json{{"id", 7}, {"name", "T3"}}, std::nullopt},
                        {Json{{"id", 9}}, std::nullopt},
                        {no_id, 1},
                        {Json{{"name", "N2"}}, std::nullopt},
                        {Json{{"id", 7}, {"name", "changed"}}, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(find_drawn_rule(rules, c.drawn), c.found) << c.drawn;
  // One rule with that id is taken even when its other fields changed.
  EXPECT_EQ(find_drawn_rule(Json::array({no_id, Json{{"id", 9}, {"name", "new"}}}), Json{{"id", 9}}), 1u);
}

// With an empty file the only row is a placeholder. Delete with nothing selected warns. With the
// placeholder selected it neither asks nor changes the list.
TEST_F(SavedRulesTest, NothingSelectedWarnsAndThePlaceholderRowDeletesNothing) {
  make_app();
  click_delete();
  EXPECT_EQ(calls_starting("warning "), std::vector<std::string>{"warning 未选择 先选择一条规则。"});
  select_row(0);  // "暂无已保存规则"
  click_delete();
  EXPECT_TRUE(calls_starting("ask ").empty());
  EXPECT_EQ(rows(), std::vector<std::string>{"暂无已保存规则"});
}

TEST_F(SavedRulesTest, ACorruptFileOnRefreshShowsAnErrorBoxAndTheWindowRunsOn) {
  App& app = app_with_three();
  // "42" parses as JSON but is not a rules document. The refresh shows exactly one error box and
  // writes the message to the control log. The rows were already cleared, yet current_rules and
  // the count label keep the last good read.
  write_rules_file("42");
  app.rules_panel->findChild<QPushButton*>("refresh_rules_button")->click();
  ASSERT_EQ(calls_starting("error ").size(), 1u);
  EXPECT_NE(calls_starting("error ")[0].find("规则文件格式错误。"), std::string::npos);
  EXPECT_TRUE(rows().empty()) << "the list was emptied before the read failed";
  EXPECT_EQ(app.current_rules.size(), 3u);
  EXPECT_EQ(label_text(ui().rules_count_label), "已保存：3 条");
  EXPECT_NE(control_log().find("规则文件格式错误。"), std::string::npos);

  // Deleting against the corrupt file: the same box, the file untouched.
  write_rules(Json::array({kA}));
  app.refresh_rules();
  // The rows come from the one-rule file before it is replaced by a document whose rules is not an
  // array. The delete rereads the file, shows a second error box and writes nothing.
  write_rules_file("{\"rules\": 5}");
  select_row(0);
  click_delete();
  EXPECT_EQ(calls_starting("error ").size(), 2u);
  EXPECT_EQ(rules_file(), "{\"rules\": 5}");
  EXPECT_TRUE(app._root_is_alive());
}

TEST_F(SavedRulesTest, ClearInputEmptiesTheEditorButKeepsTheList) {
  App& app = app_with_three();
  _set_rule_input_text(app, "滚球；金额=50");
  preview_append(app, "规则成立", RULE_SUCCESS_TAG);
  preview_append(app, "\n注意", RULE_WARNING_BOLD_TAG);
  QTextCursor at(ui().preview->document());
  at.setPosition(1);
  // charFormat at position 1 is the format of the first character, which used the success tag.
  // QColor::name is lower case, so the expected colour is lowered too. The bold check shows the
  // success tag also sets bold.
  EXPECT_EQ(at.charFormat().foreground().color().name(), qs(UI_SUCCESS).toLower());
  EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(ui().preview->toPlainText().toStdString(), "规则成立\n注意");
  // The parse result and the validation status are set first, so the clear button must reset both,
  // along with the input and the preview. The saved rows stay at 3.
  app.parsed_rule = Json{{"id", "x"}};
  _set_rule_validation_status(app, "✔ 规则成立，可保存", "valid");
  ui().clear_rule_button->click();
  EXPECT_EQ(_rule_input_text(app), "");
  EXPECT_TRUE(ui()._rule_input_placeholder_visible);
  EXPECT_TRUE(ui().preview->toPlainText().isEmpty());
  EXPECT_TRUE(app.parsed_rule.is_null());
  EXPECT_EQ(label_text(ui().rule_validation_label), "未解析");
  EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace qiv_pc_control::test

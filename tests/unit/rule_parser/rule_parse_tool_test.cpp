// The rule-check tool run as a process, the way a user checks a rule file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "util/json_bounded.hpp"

namespace {

namespace fs = std::filesystem;
using qiv::Json;

const fs::path kTool = fs::path(QIV_BINARY_DIR) / "out" / "qiv_rule_parse";

using qiv::test::ToolRun;

ToolRun run_tool(const qiv::test::TempDir& dir, const std::vector<std::string>& args, const std::string* input) {
  return qiv::test::run_tool("qiv_rule_parse", dir, args, input);
}

std::vector<Json> lines_of(const std::string& out) { return qiv::test::json_lines(out); }

class RuleParseTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kTool)) << kTool << " is not built"; }
  qiv::test::TempDir dir_;
};

TEST_F(RuleParseTool, ChecksAFileOfSentencesLineByLine) {
  // As saved by a Windows editor: byte-order mark, CRLF line ends, a blank line.
  const std::string file =
      "\xEF\xBB\xBF今天英超比赛;方向=主队;金额=50\r\n"
      "\r\n"
      "今天所有比赛;方向=大球;金额=50元\r\n"
      "美东时间今天没有开赛的比赛；方向=小球；金额=50\r\n";
  const ToolRun r = run_tool(dir_, {}, &file);
  EXPECT_EQ(r.status, 1);  // one rule has errors
  EXPECT_EQ(r.err, "");
  const auto docs = lines_of(r.out);
  ASSERT_EQ(docs.size(), 3u);
  for (const auto& d : docs) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"rule", "errors", "notes", "recognized"}));
  }
  EXPECT_EQ(docs[0]["rule"]["name"], "今天-英超-买主队");
  EXPECT_EQ(docs[0]["errors"], Json::array());
  EXPECT_EQ(docs[1]["errors"], Json::array({"仍有未识别文字，已阻止保存：元"}));
  EXPECT_EQ(docs[2]["rule"]["scope"]["unstarted_at_activation"], true);
  EXPECT_EQ(docs[2]["errors"], Json::array());
}

TEST_F(RuleParseTool, OneSentenceFromTheArguments) {
  const ToolRun ok = run_tool(dir_, {"今天所有比赛;方向=大球;金额=50"}, nullptr);
  EXPECT_EQ(ok.status, 0);
  const auto docs = lines_of(ok.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["rule"]["bet_target"], "O");
  // Several arguments form one sentence.
  const ToolRun joined = run_tool(dir_, {"今天所有比赛;", "方向=大球;金额=50"}, nullptr);
  EXPECT_EQ(lines_of(joined.out).at(0)["rule"]["source_text"], "今天所有比赛; 方向=大球;金额=50");
  const ToolRun empty = run_tool(dir_, {""}, nullptr);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(lines_of(empty.out).at(0)["errors"], Json::array({"请输入规则文字"}));
}

TEST_F(RuleParseTool, PickedMatchScopeFromAFile) {
  qiv::test::write_all(dir_ / "scope.json",
                       R"({"version":1,"mode":"match","items":[{"home_name":"A","away_name":"B"}]})");
  const std::string input = "A对B;滚球;买A 金额=50\n";
  const ToolRun r = run_tool(dir_, {"--scope", (dir_ / "scope.json").string()}, &input);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto docs = lines_of(r.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["rule"]["match_scope"]["items"][0]["home_name"], "A");
  EXPECT_EQ(docs[0]["rule"]["scope"]["team"]["input"], "A");
  EXPECT_EQ(docs[0]["rule"]["bet_target"], "selected_team");
}

TEST_F(RuleParseTool, BadScopeFilesAreClearErrors) {
  qiv::test::write_all(dir_ / "broken.json", "{\"mode\": ");
  qiv::test::write_all(dir_ / "list.json", "[1, 2]");
  qiv::test::write_all(dir_ / "deep.json", "{\"mode\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(dir_ / "missing.json").string(), "无法读取比赛范围文件"},
      {dir_.path().string(), "无法读取比赛范围文件"},
      {(dir_ / "broken.json").string(), "比赛范围文件不是有效的 JSON"},
      {(dir_ / "list.json").string(), "比赛范围文件必须是一个 JSON 对象"},
      {(dir_ / "deep.json").string(), "比赛范围文件不是有效的 JSON"},
  };
  const std::string input = "今天所有比赛;方向=大球;金额=50\n";
  for (const auto& c : cases) {
    const ToolRun r = run_tool(dir_, {"--scope=" + c.path}, &input);
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.path;  // nothing is parsed with a scope that cannot be read
  }
}

TEST_F(RuleParseTool, CommandLineMistakesAndHelp) {
  EXPECT_EQ(run_tool(dir_, {"--scop", "x"}, nullptr).status, 2);
  EXPECT_EQ(run_tool(dir_, {"--scope"}, nullptr).status, 2);
  const ToolRun help = run_tool(dir_, {"--help"}, nullptr);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--scope"), std::string::npos);
  // After "--" everything is rule text.
  const ToolRun dashed = run_tool(dir_, {"--", "--scope"}, nullptr);
  EXPECT_EQ(lines_of(dashed.out).at(0)["rule"]["source_text"], "--scope");
}

}  // namespace

// The legacy rule-check tool run as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "util/json_file.hpp"

namespace {

namespace fs = std::filesystem;
using qiv::Json;
using qiv::test::json_lines;
using qiv::test::ToolRun;

// Runs the built qiv_legacy_rule_parse executable through run_tool in a fresh temporary directory,
// then checks its exit status, standard output and standard error. Each test passes arguments, can
// feed standard input, and splits stdout into JSON lines, one document per sentence. SetUp stops a
// test before its body when the binary is missing under QIV_BINARY_DIR/out. In these tests, status
// 0 means clean sentences, 1 means some document carries errors, and 2 means a command-line
// mistake with empty stdout.
constexpr const char* kTool = "qiv_legacy_rule_parse";

class LegacyRuleParseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp skips the test body, so a missing build shows up as this one
    // message and not as a run failure.
    ASSERT_TRUE(fs::exists(fs::path(QIV_BINARY_DIR) / "out" / kTool)) << kTool << " is not built";
  }
  // The input pointer is passed to run_tool unchanged, so the default of nullptr runs the tool
  // with no text of ours on standard input.
  ToolRun run(const std::vector<std::string>& args, const std::string* input = nullptr) {
    return qiv::test::run_tool(kTool, dir_, args, input);
  }
  // Each fixture instance owns its own TempDir, so no two runs share a working directory.
  qiv::test::TempDir dir_;
};

TEST_F(LegacyRuleParseTool, OneSentenceWithAFixedClock) {
  // The separate-value form of --now pins the id suffix. The two positional arguments come back as
  // one document, with recognised items from both, so they are read as one sentence.
  const ToolRun r = run({"--now", "1800000000", "今天英超 滚球 65分钟以后", "方向=主队 金额=50"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto docs = json_lines(r.out);
  ASSERT_EQ(docs.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : docs[0].items()) keys.push_back(k);
  // The key order is compared exactly, so the output keeps insertion order and does not sort its
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"rule", "errors", "notes", "recognized", "human"}));
  const Json& rule = docs[0]["rule"];
  EXPECT_EQ(rule["id"], "今天-英超-买主队_1800000000");
  EXPECT_EQ(rule["scope"]["league"]["lid"], "100021");
  EXPECT_EQ(rule["phase"], "live");
  EXPECT_EQ(rule["bet_target"], "H");
  EXPECT_TRUE(rule["stake"].is_number_integer());
  EXPECT_EQ(rule["execution"]["real_allowed"], true);
  EXPECT_EQ(docs[0]["recognized"], Json::parse(R"(["今天: 今天","联赛: 英超","阶段: 滚球","方向: 方向=主队","金额: 金额=50","时间: 65分钟以后"])"));
  const std::string human = docs[0]["human"];
  // Nine newlines make ten lines: the eight fixed lines, the conditions header and one condition
  // line.
  EXPECT_EQ(std::count(human.begin(), human.end(), '\n'), 9);
  EXPECT_TRUE(human.ends_with("\n  - 比赛分钟 >= 65.0"));
  // The line is compact, with Chinese as itself and reals with their point.
  EXPECT_NE(r.out.find(R"("conditions":[{"field":"minute","op":">=","value":65.0}])"), std::string::npos);
  EXPECT_NE(r.out.find(R"("name":"今天-英超-买主队")"), std::string::npos);
}

TEST_F(LegacyRuleParseTool, SentencesFromStandardInput) {
  // This input has four lines: a byte-order mark plus CRLF, an empty line, a zero stake and an
  // overlong residual. Three documents come back, and the first has no errors, so the blank line
  // is skipped and the mark and carriage return do not reach the parser.
  const std::string file =
      "\xEF\xBB\xBF今天英超 滚球 65分钟以后 方向=主队 金额=50\r\n"
      "\n"
      "今天英超 滚球 65分钟以后 方向=主队 金额=0\n"
      "今天英超 滚球 65分钟以后 方向=主队 金额=50 " + std::string(200, 'x') + "\n";
  // The --now=value form is accepted as well as the two-argument form.
  const ToolRun r = run({"--now=1800000000"}, &file);
  EXPECT_EQ(r.status, 1);
  const auto docs = json_lines(r.out);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0]["errors"], Json::array());
  EXPECT_EQ(docs[1]["errors"], Json::array({"下注金额必须大于0。"}));
  // The 200 trailing characters are cut to 160 in the message, the same as in the library.
  EXPECT_EQ(docs[2]["errors"], Json::array({"仍有未识别文字，已阻止保存：" + std::string(160, 'x')}));
}

TEST_F(LegacyRuleParseTool, BlankSentenceAndCommandLineMistakes) {
  const ToolRun blank = run({""});
  EXPECT_EQ(blank.status, 1);
  const auto docs = json_lines(blank.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["errors"], Json::array({"请输入规则文字"}));
  EXPECT_EQ(docs[0]["notes"], Json::array());
  EXPECT_EQ(docs[0]["human"],
            "规则：\n比赛范围：未识别\n阶段：未识别\n市场：未识别\n下注方向：未识别\n金额：由步骤定义\n"
            "真实自动执行：暂不允许\n执行说明：尚未完成执行能力判定");

  // The cases cover a missing value, a non-numeric value, a negative value, an oversized value and
  // an unknown option; each must fail before any document is written.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--now"}, {"--now", "soon"}, {"--now", "-1"}, {"--now", "99999999999999"}, {"--scope", "x"}}) {
    const ToolRun bad = run(args);
    EXPECT_EQ(bad.status, 2) << args[0];
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(bad.err.empty());
  }
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("qiv_legacy_rule_parse"), std::string::npos);
  // After "--" everything is rule text.
  const ToolRun dashed = run({"--now", "1", "--", "--now"});
  EXPECT_EQ(json_lines(dashed.out).at(0)["rule"]["source_text"], "--now");
}

}  // namespace

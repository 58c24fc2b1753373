// qiv_legacy_rule_parse: checks rule sentences with the legacy rule parser.
//
//   qiv_legacy_rule_parse [--now SECONDS] [SENTENCE...]
//
// With sentences as arguments, they are joined by blanks into one rule. Without, one
// rule is read per line of standard input (blank lines are skipped). For each rule one
// line of JSON is printed: {"rule", "errors", "notes", "recognized", "human"}, where
// "human" is the rule's Chinese explanation. --now fixes the clock (whole seconds since
// 1970) so that rule ids are reproducible.
// Exit status: 0 when every rule parsed without errors, 1 when some rule has errors,
// 2 for a bad command line.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qiv_rule_parser_v3_3/parse_driver.hpp"
#include "qiv_rule_parser_v3_3/render.hpp"
#include "util/clock.hpp"
#include "util/decimal_text.hpp"
#include "util/json_file.hpp"
#include "tools/rule_sentences.hpp"

namespace {

namespace legacy = qiv_rule_parser_v3_3;
using qiv::Json;

constexpr const char* kUsage =
    "用法: qiv_legacy_rule_parse [--now 秒数] [规则文字...]\n"
    "  不带规则文字时，从标准输入逐行读取规则（每行一条，空行跳过）。\n"
    "  每条规则输出一行 JSON: {\"rule\", \"errors\", \"notes\", \"recognized\", \"human\"}。\n"
    "  --now 秒数  固定当前时间（1970 年起的整秒数），使规则 id 可重现。\n"
    "  退出码: 0 全部可保存; 1 有规则存在错误; 2 参数错误。\n";

int fail(const std::string& message) {
  std::cerr << "qiv_legacy_rule_parse: " << message << "\n";
  return 2;
}

// Prints one result line; returns whether the rule has errors.
bool print_result(std::string_view sentence) {
  const auto result = legacy::parse_rule_text(sentence);
  Json out = legacy::parse_result_json(result);
  out["human"] = legacy::human_rule(result.rule);
  std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  return !result.errors.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<long long> now;
  std::vector<std::string> words;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return 0;
    }
    std::optional<std::string> now_text;
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    } else if (!options_done && arg == "--now") {
      if (i + 1 >= argc) return fail("--now 需要一个秒数\n" + std::string(kUsage));
      now_text = argv[++i];
    } else if (!options_done && arg.rfind("--now=", 0) == 0) {
      now_text = arg.substr(6);
    } else if (!options_done && arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return fail("未知选项 " + arg + "\n" + std::string(kUsage));
    } else {
      words.push_back(arg);
      continue;
    }
    now = qiv::decimal::parse_integer(*now_text);
    // Up to the last second of the year 9999, which the clock can hold.
    if (!now || *now < 0 || *now > 253402300799LL) return fail("--now 需要一个非负整数秒数：" + *now_text);
  }
  if (now) {
    qiv::set_default_clock(
        std::make_shared<qiv::FakeClock>(qiv::Clock::SystemTime(std::chrono::seconds(*now))));
  }

  return qiv_tools::check_rule_sentences(words, [](const std::string& sentence) { return print_result(sentence); });
}

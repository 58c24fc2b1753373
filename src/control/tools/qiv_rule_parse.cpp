// qiv_rule_parse: checks rule sentences with the local rule parser.
//
//   qiv_rule_parse [--scope FILE] [SENTENCE...]
//
// With sentences as arguments, they are joined by blanks into one rule. Without, one
// rule is read per line of standard input (blank lines are skipped). For each rule one
// line of JSON is printed: {"rule", "errors", "notes", "recognized"}.
// Exit status: 0 when every rule parsed without errors, 1 when some rule has errors,
// 2 for a bad command line or an unreadable or invalid scope file.
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/pipeline.hpp"
#include "util/json_bounded.hpp"
#include "tools/rule_sentences.hpp"

namespace {

namespace p4 = qiv_rule_parser_v4;
using qiv::Json;

constexpr const char* kUsage =
    "用法: qiv_rule_parse [--scope 比赛范围文件.json] [规则文字...]\n"
    "  不带规则文字时，从标准输入逐行读取规则（每行一条，空行跳过）。\n"
    "  每条规则输出一行 JSON: {\"rule\", \"errors\", \"notes\", \"recognized\"}。\n"
    "  --scope FILE  已选比赛范围（MatchScope JSON 对象），用于每条规则。\n"
    "  退出码: 0 全部可保存; 1 有规则存在错误; 2 参数或比赛范围文件错误。\n";

int fail(const std::string& message) {
  std::cerr << "qiv_rule_parse: " << message << "\n";
  return 2;
}

// The picked match scope from a file, or the reason it cannot be used.
std::optional<Json> load_scope(const std::filesystem::path& path, std::string& why) {
  std::optional<std::string> bytes;
  try {
    if (std::filesystem::is_directory(path)) {
      why = "无法读取比赛范围文件（这是一个文件夹）：" + path.string();
      return std::nullopt;
    }
    bytes = qiv::json::read_file(path, qiv::json::kSmallFileCap);
  } catch (const std::exception&) {
    bytes.reset();
  }
  if (!bytes) {
    why = "无法读取比赛范围文件：" + path.string();
    return std::nullopt;
  }
  std::string text = *bytes;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // files saved by Windows editors
  auto doc = qiv::json::parse_bounded(text);
  if (!doc) {
    why = "比赛范围文件不是有效的 JSON：" + path.string();
    return std::nullopt;
  }
  if (!doc->is_object()) {
    why = "比赛范围文件必须是一个 JSON 对象（含 mode 与 items）：" + path.string();
    return std::nullopt;
  }
  return doc;
}

// Prints one result line; returns whether the rule has errors.
bool print_result(std::string_view sentence, const Json* scope) {
  const auto result = p4::parse_rule_text(sentence, scope);
  std::cout << p4::parse_result_json(result).dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"
            << std::flush;
  return !result.errors.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> scope_path;
  std::vector<std::string> words;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      std::cout << kUsage;
      return 0;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--scope") {
      if (i + 1 >= argc) return fail("--scope 需要一个文件名\n" + std::string(kUsage));
      scope_path = argv[++i];
    } else if (!options_done && arg.rfind("--scope=", 0) == 0) {
      scope_path = arg.substr(8);
    } else if (!options_done && arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return fail("未知选项 " + arg + "\n" + std::string(kUsage));
    } else {
      words.push_back(arg);
    }
  }

  std::optional<Json> scope;
  if (scope_path) {
    std::string why;
    scope = load_scope(*scope_path, why);
    if (!scope) return fail(why);
  }
  const Json* scope_ptr = scope ? &*scope : nullptr;

  return qiv_tools::check_rule_sentences(words, [&](const std::string& sentence) { return print_result(sentence, scope_ptr); });
}

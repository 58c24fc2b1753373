// Every example sentence of the rule language, run through the rule-check tool as a
// process: each gives a result, and the complete rules among them parse cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qiv_rule_parser_v4/normalize.hpp"
#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"

namespace {

namespace fs = std::filesystem;
using qiv::Json;

// The tool is run as a separate process from the build tree named by the compile-time
// QIV_BINARY_DIR, so these tests exercise its real stdin/stdout contract rather than library
// calls.
const fs::path kTool = fs::path(QIV_BINARY_DIR) / "out" / "qiv_rule_parse";
// Each fixture line is an expectation, a tab, then the sentence; empty lines and lines whose first
// character is '#' are skipped.
const fs::path kFixture = fs::path(QIV_SOURCE_DIR) / "tests" / "fixtures" / "example_rule_sentences.txt";

struct Example {
  // Read by check_run: a "valid" sentence must give no errors in both runs, "picked" only in the
  // run given a scope, and "any" is never checked for errors.
  std::string expectation;  // "valid", "picked" or "any"
  std::string sentence;
  // The 1-based line in the fixture file, so a failure points back to the exact sentence.
  int line = 0;
};

// Reads the fixture in order. A line without a tab is recorded as a test failure and skipped, so
// the remaining lines still load. If the file cannot be opened, getline fails at once and the
// result is empty, which FixtureIsWellFormed reports.
std::vector<Example> load_examples() {
  std::vector<Example> out;
  std::ifstream in(kFixture);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab splits the line; any later tab stays inside the sentence.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "fixture line " << number << " has no expectation: " << line;
      continue;
    }
    out.push_back({line.substr(0, tab), line.substr(tab + 1), number});
  }
  return out;
}

// Wraps a path in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), e.g. a'b becomes 'a'\''b'.
std::string shell_quote(const fs::path& p) {
  std::string q = "'";
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool over the sentences, one per input line; one parsed output line each.
std::vector<Json> run_tool(const qiv::test::TempDir& dir, const std::vector<Example>& examples,
                           const Json* picked_scope) {
  std::string input;
  for (const auto& e : examples) input += e.sentence + "\n";
  qiv::test::write_all(dir / "in.txt", input);
  std::string cmd = shell_quote(kTool);
  if (picked_scope) {
    qiv::test::write_all(dir / "scope.json", qiv::json::dump(*picked_scope));
    cmd += " --scope " + shell_quote(dir / "scope.json");
  }
  cmd += " < " + shell_quote(dir / "in.txt") + " > " + shell_quote(dir / "out.txt") + " 2> " +
         shell_quote(dir / "err.txt");
  // std::system returns a wait status: a signal or crash fails WIFEXITED, and exit codes other
  // than 0 or 1 are also rejected.
  const int raw = std::system(cmd.c_str());
  // 0: every rule may be saved; 1: some rule has errors. Anything else is a failure.
  EXPECT_TRUE(WIFEXITED(raw) && (WEXITSTATUS(raw) == 0 || WEXITSTATUS(raw) == 1))
      << "status " << raw << ": " << qiv::test::read_all(dir / "err.txt");

  // A line that fails to parse still pushes a null Json, so result i stays aligned with example i
  // for the size check and the per-sentence checks.
  std::vector<Json> results;
  std::istringstream out(qiv::test::read_all(dir / "out.txt"));
  std::string line;
  while (std::getline(out, line)) {
    auto doc = qiv::json::parse_bounded(line);
    EXPECT_TRUE(doc && doc->is_object()) << line;
    results.push_back(doc ? *doc : Json());
  }
  return results;
}

std::string joined(const Json& errors) {
  std::string s;
  for (const auto& e : errors) s += (s.empty() ? "" : " | ") + e.get<std::string>();
  return s;
}

// The ASSERT on the count returns from this helper before any indexing, so a short output never
// reads past results.
void check_run(const std::vector<Example>& examples, const Json* picked_scope) {
  qiv::test::TempDir dir;
  const auto results = run_tool(dir, examples, picked_scope);
  ASSERT_EQ(results.size(), examples.size());
  // Without a scope only "valid" rows must be clean. With a scope, both "picked" and "valid" rows
  // must be (see the condition below).
  const std::string must_be_clean = picked_scope ? "picked" : "valid";
  for (size_t i = 0; i < examples.size(); ++i) {
    const Example& e = examples[i];
    const Json& r = results[i];
    SCOPED_TRACE("fixture line " + std::to_string(e.line) + ": " + e.sentence);
    ASSERT_TRUE(r.contains("rule") && r.contains("errors") && r.contains("notes") && r.contains("recognized"));
    // Results come back in input order.
    EXPECT_EQ(r["rule"]["source_text"], qiv_rule_parser_v4::normalize(e.sentence));
    if (e.expectation == must_be_clean || (picked_scope && e.expectation == "valid")) {
      EXPECT_TRUE(r["errors"].empty()) << joined(r["errors"]);
    }
  }
}

TEST(ExampleSentences, FixtureIsWellFormed) {
  const auto examples = load_examples();
  ASSERT_FALSE(examples.empty());
  for (const auto& e : examples) {
    EXPECT_TRUE(e.expectation == "valid" || e.expectation == "picked" || e.expectation == "any")
        << "line " << e.line << ": " << e.expectation;
    // The tool skips blank lines, so a blank sentence would shift every later result.
    EXPECT_FALSE(e.sentence.empty() || e.sentence.find_first_not_of(" ") == std::string::npos) << "line " << e.line;
  }
}

TEST(ExampleSentences, EachGivesAResultAndCompleteRulesParseCleanly) {
  check_run(load_examples(), nullptr);
}

TEST(ExampleSentences, WithAllMatchesPickedTheExamplesWithoutScopeParseCleanly) {
  // Scope in "all" mode with an empty items list, so every match counts as picked.
  const Json all = Json::object({{"version", 1}, {"mode", "all"}, {"items", Json::array()}});
  check_run(load_examples(), &all);
}

}  // namespace

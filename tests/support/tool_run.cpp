/*
 * Runs a built tool through the shell and returns its exit status with its standard output and
 * error. Every argument is single-quoted, standard input comes from stdin.txt written into `dir`
 * or from /dev/null, and both output streams go to out.txt and err.txt in that same folder, which
 * are read back once the tool exits. A later run in the same folder overwrites these files.
 */
#include "support/tool_run.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "util/json_bounded.hpp"

namespace qiv::test {

namespace {

// Shell single-quoting: each quote closes the string, adds an escaped quote and reopens it, so
// it's becomes 'it'\''s' and the shell passes the text through unchanged.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

ToolRun run_tool(const std::string& tool, const TempDir& dir, const std::vector<std::string>& args,
                 const std::string* input) {
  std::string cmd = quote((std::filesystem::path(QIV_BINARY_DIR) / "out" / tool).string());
  for (const auto& a : args) cmd += " " + quote(a);
  if (input) {
    write_all(dir / "stdin.txt", *input);
    cmd += " < " + quote((dir / "stdin.txt").string());
  } else {
    cmd += " < /dev/null";
  }
  cmd += " > " + quote((dir / "out.txt").string()) + " 2> " + quote((dir / "err.txt").string());
  ToolRun r;
  const int raw = std::system(cmd.c_str());
  // std::system gives a wait status; a tool killed by a signal, or one the shell could not run
  // through to a normal exit, is reported as -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(dir / "out.txt");
  r.err = read_all(dir / "err.txt");
  return r;
}

std::vector<Json> json_lines(const std::string& out) {
  std::vector<Json> docs;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto doc = json::parse_bounded(line);
    // A line that fails to parse fails the calling test but does not stop the loop, so the later
    // lines are still returned.
    EXPECT_TRUE(doc) << line;
    if (doc) docs.push_back(*doc);
  }
  return docs;
}

}  // namespace qiv::test

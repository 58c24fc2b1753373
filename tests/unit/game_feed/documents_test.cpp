// The rules document and the fail-closed engine state document on disk.
#include "qiv_rule_runner_v3_3/documents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace qiv_rule_runner_v3_3 {
namespace {

using qiv::Json;
using qiv::test::read_all;
using qiv::test::TempDir;
using qiv::test::write_all;
namespace fs = std::filesystem;

// Expects `fn` to throw E with exactly `message` (or beginning with it when `prefix`).
template <typename E, typename Fn>
void expect_message(Fn fn, const std::string& message, bool prefix, const std::string& what) {
  // If fn returns normally, a failure is recorded under the label. An exception of another type is
  // not caught here and fails the test.
  try {
    fn();
    ADD_FAILURE() << what << ": no error";
  } catch (const E& e) {
    const std::string got = e.what();
    if (prefix) {
      // rfind(message, 0) returns 0 only when got begins with message. Prefix cases also need text
      // after the prefix, which is the reason.
      EXPECT_EQ(got.rfind(message, 0), 0u) << what << ": " << got;
      EXPECT_GT(got.size(), message.size()) << what << ": the reason is missing";
    } else {
      EXPECT_EQ(got, message) << what;
    }
  }
}

TEST(LoadRules, ReturnsTheRulesListAsStored) {
  TempDir dir;
  const auto path = dir / "qiv_rules_v3_3.json";
  write_all(path, R"({"version": "3.3", "rules": [{"id": "b", "enabled": false, "x": 1.5}, {"id": "a"}]})");
  // Only the rules array is returned, as stored: the order (b before a), unknown members such as x
  // and the false flag stay unchanged.
  EXPECT_EQ(load_rules(path), Json::parse(R"([{"id": "b", "enabled": false, "x": 1.5}, {"id": "a"}])"));
  write_all(path, R"({"rules": []})");  // no version needed, empty list is fine
  EXPECT_EQ(load_rules(path), Json::array());
}

TEST(LoadRules, Failures) {
  TempDir dir;
  const auto path = dir / "qiv_rules_v3_3.json";
  // A missing file gives an exact message that ends with the full path.
  expect_message<RulesDocumentError>([&] { load_rules(path); }, "找不到规则文件：" + path.string(), false,
                                     "missing");
  // A wrong structure gets one exact message with no reason. Anything that fails to parse gets the
  // damaged-file prefix plus a reason. A byte-order mark, invalid UTF-8 and nesting 100,000 levels
  // deep all count as damaged.
  const struct {
    const char* what;
    std::string content;
    const char* message;
    bool prefix;
  } cases[] = {
      {"rules is an object", R"({"rules": {}})", "规则文件结构错误", false},
      {"top level is a list", R"([{"rules": []}])", "规则文件结构错误", false},
      {"no rules member", R"({"version": "3.3"})", "规则文件结构错误", false},
      {"rules is null", R"({"rules": null})", "规则文件结构错误", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"rules\": []}", "规则文件损坏：", true},
      {"not JSON", "{\"rules\": [", "规则文件损坏：", true},
      {"empty file", "", "规则文件损坏：", true},
      {"not UTF-8", "{\"rules\": [\"\xff\"]}", "规则文件损坏：", true},
      {"nested 100,000 deep", "{\"rules\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "规则文件损坏：", true},
  };
  for (const auto& c : cases) {
    write_all(path, c.content);
    expect_message<RulesDocumentError>([&] { load_rules(path); }, c.message, c.prefix, c.what);
  }
  const auto folder = dir / "folder.json";
  fs::create_directory(folder);
  // A directory at the path counts as damaged, not as missing.
  expect_message<RulesDocumentError>([&] { load_rules(folder); }, "规则文件损坏：", true, "a folder");
}

TEST(LoadRules, ReadsTheBoundPathAtEachCall) {
  TempDir dir;
  write_all(dir / "one.json", R"({"rules": [{"id": "1"}]})");
  write_all(dir / "two.json", R"({"rules": [{"id": "2"}]})");
  // Until rebound, the module holds the paths module's values.
  EXPECT_EQ(RULES_PATH(), qiv_app_paths::RULES_PATH());
  EXPECT_EQ(STATE_PATH(), qiv_app_paths::STATE_PATH());
  const fs::path before = RULES_PATH();
  set_RULES_PATH(dir / "one.json");
  // load_rules() with no argument reads whatever path is bound at the time of the call, so
  // rebinding between calls switches files.
  EXPECT_EQ(load_rules()[0]["id"], "1");
  set_RULES_PATH(dir / "two.json");
  EXPECT_EQ(load_rules()[0]["id"], "2");
  set_RULES_PATH(before);
}

TEST(StateDocument, UsesTheBoundStatePath) {
  TempDir dir;
  const fs::path before = STATE_PATH();
  // Folder a does not exist yet, so load_state() gives the default. mark_event with no path then
  // saves to the bound path and creates the folder, which is why the explicit load below sees the
  // event.
  set_STATE_PATH(dir / "a" / "qiv_rule_state_v3_4_auto.json");
  Json state = load_state();
  mark_event(state, "k", Json{{"status", "FILLED"}});
  EXPECT_EQ(load_state(dir / "a" / "qiv_rule_state_v3_4_auto.json"), state);
  state["sequence"]["s"] = true;
  save_state(state);
  EXPECT_EQ(load_state(), state);
  set_STATE_PATH(before);
}

TEST(NewState, HasTheFiveSectionsInOrder) {
  // dump with -1 is compact. The members must keep insertion order; sorted keys would put events
  // first and version last.
  EXPECT_EQ(qiv::json::dump(new_state(), -1),
            R"({"version":"3.3","events":{},"snapshots":{},"sequence":{},"halftime_scores":{},"live_initial_totals":{}})");
}

TEST(LoadState, MissingFileIsTheEmptyDefaultAndCreatesNothing) {
  TempDir dir;
  const auto path = dir / "sub" / "qiv_rule_state_v3_4_auto.json";
  // A missing state file is not an error: the default comes back, and the missing sub folder stays
  // uncreated.
  EXPECT_EQ(load_state(path), new_state());
  EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(LoadState, RefusedFilesStayByteForByte) {
  TempDir dir;
  const auto path = dir / "qiv_rule_state_v3_4_auto.json";
  // The version must be exactly the string "3.3". A number, a padded string, a missing version or
  // a top level that is not an object all get one exact message. Parse failures get the corrupt
  // prefix plus a reason. A required section (events, snapshots, sequence) that is missing or not
  // an object, or an optional one present with another type, gets a message naming it. Events is
  // checked before snapshots.
  const std::string version_msg = "状态文件版本不匹配，已阻止自动重置。请人工核对后再处理。";
  const std::string corrupt = "状态文件损坏，已阻止运行：";
  const auto section = [](const std::string& name) { return "状态文件 " + name + " 结构损坏，已阻止运行。"; };
  const std::string ok_sections = R"("events": {}, "snapshots": {}, "sequence": {})";
  const struct {
    const char* what;
    std::string content;
    std::string message;
    bool prefix;
  } cases[] = {
      {"newer version text", R"({"version": "3.4", )" + ok_sections + "}", version_msg, false},
      {"version as a number", R"({"version": 3.3, )" + ok_sections + "}", version_msg, false},
      {"no version", "{" + ok_sections + "}", version_msg, false},
      {"version with blanks", R"({"version": " 3.3", )" + ok_sections + "}", version_msg, false},
      {"top level is a list", R"([{"version": "3.3"}])", version_msg, false},
      {"top level is text", R"("3.3")", version_msg, false},
      {"empty file", "", corrupt, true},
      {"truncated", R"({"version": "3.3", "events": {)", corrupt, true},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\": \"3.3\"}", corrupt, true},
      {"not UTF-8", "{\"version\": \"3.3\", \"x\": \"\xc3\x28\"}", corrupt, true},
      {"nested 100,000 deep", "{\"version\": \"3.3\", \"x\": " + std::string(100000, '{') + std::string(100000, '}') + "}",
       corrupt, true},
      {"halftime_scores null", R"({"version": "3.3", )" + ok_sections + R"(, "halftime_scores": null})",
       section("halftime_scores"), false},
      {"events missing, snapshots bad", R"({"version": "3.3", "snapshots": [], "sequence": {}})",
       section("events"), false},
      {"sequence is a list", R"({"version": "3.3", "events": {}, "snapshots": {}, "sequence": []})",
       section("sequence"), false},
      {"live_initial_totals text",
       R"({"version": "3.3", )" + ok_sections + R"(, "live_initial_totals": "x"})",
       section("live_initial_totals"), false},
  };
  for (const auto& c : cases) {
    write_all(path, c.content);
    // After each refusal the file must be byte-identical, with the same inode and modification
    // nanoseconds, and no tmp file may be left. A refused file is never reset or rewritten.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    expect_message<StateDocumentError>([&] { load_state(path); }, c.message, c.prefix, c.what);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(read_all(path), c.content) << c.what;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_FALSE(fs::exists(dir / "qiv_rule_state_v3_4_auto.tmp")) << c.what;
  }
  const auto folder = dir / "folder.json";
  fs::create_directory(folder);
  expect_message<StateDocumentError>([&] { load_state(folder); }, corrupt, true, "a folder");
}

TEST(LoadState, OlderFileGainsNewSectionsAndKeepsUnknownMembers) {
  TempDir dir;
  const auto path = dir / "qiv_rule_state_v3_4_auto.json";
  const std::string content =
      R"({"version": "3.3", "events": {"e": {"status": "FILLED"}}, "snapshots": {}, "sequence": {}, )"
      R"("cross_rule_locks": [1, "x"], "extra": {"kept": true}})";
  write_all(path, content);
  // An older file gains halftime_scores and live_initial_totals as empty objects. Unknown members
  // such as cross_rule_locks and extra are kept.
  Json state = load_state(path);
  EXPECT_EQ(read_all(path), content);  // loading changes memory only
  EXPECT_EQ(state["cross_rule_locks"], Json::parse(R"([1, "x"])"));
  EXPECT_EQ(state["halftime_scores"], Json::object());
  EXPECT_EQ(state["live_initial_totals"], Json::object());
  save_state(state, path);
  // The saved text is indented by two spaces and has no trailing newline. Existing members keep
  // their file order, and the added sections come last.
  EXPECT_EQ(read_all(path),
            "{\n  \"version\": \"3.3\",\n  \"events\": {\n    \"e\": {\n      \"status\": \"FILLED\"\n    }\n  },\n"
            "  \"snapshots\": {},\n  \"sequence\": {},\n  \"cross_rule_locks\": [\n    1,\n    \"x\"\n  ],\n"
            "  \"extra\": {\n    \"kept\": true\n  },\n  \"halftime_scores\": {},\n  \"live_initial_totals\": {}\n}");
  EXPECT_EQ(load_state(path), state);
}

TEST(SaveState, WritesWholeFileThroughTheTmpName) {
  TempDir dir;
  // The tmp name is the state file's name with .tmp in place of .json, in the same folder. After a
  // successful save it no longer exists.
  const auto path = dir / "acct" / "rules" / "qiv_rule_state_v3_4_auto.json";
  const auto tmp = dir / "acct" / "rules" / "qiv_rule_state_v3_4_auto.tmp";
  Json state = new_state();
  // A key with CJK text and pipe separators; the check below needs it written as raw UTF-8.
  state["events"]["联赛|主队|客队"] = Json{{"status", "LOCKED_AMBIGUOUS"}, {"stake", 50}};
  save_state(state, path);  // creates missing folders
  EXPECT_EQ(load_state(path), state);
  EXPECT_FALSE(fs::exists(tmp));
  EXPECT_NE(read_all(path).find("联赛|主队|客队"), std::string::npos);  // no \u escapes
  EXPECT_NE(read_all(path).back(), '\n');

  // A leftover temporary file is overwritten, never read.
  write_all(tmp, "garbage from a crash");
  // A stale tmp file does not affect loading; the saved file is what is read.
  EXPECT_EQ(load_state(path), state);
  state["sequence"]["k"] = 1;
  save_state(state, path);
  EXPECT_EQ(load_state(path)["sequence"]["k"], 1);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(SaveState, FailureKeepsThePreviousFile) {
  TempDir dir;
  const auto path = dir / "qiv_rule_state_v3_4_auto.json";
  save_state(new_state(), path);
  const std::string before = read_all(path);
  // The temporary name is taken by a folder: the write fails before the replace.
  fs::create_directory(dir / "qiv_rule_state_v3_4_auto.tmp");
  Json changed = new_state();
  changed["events"]["k"] = Json::object();
  // The failure surfaces from save_state as filesystem_error, and the previous file content is
  // kept.
  EXPECT_THROW(save_state(changed, path), fs::filesystem_error);
  EXPECT_EQ(read_all(path), before);
}

TEST(MarkEvent, MergesShallowlyStampsAndSaves) {
  TempDir dir;
  const auto path = dir / "state.json";
  // A fake clock fixed at 1,710,000,000 seconds since the epoch becomes the default. The expected
  // stamp is built from the same instant in local time and the same format, so the result does not
  // depend on the time zone.
  auto clock = std::make_shared<qiv::FakeClock>(qiv::Clock::SystemTime(std::chrono::seconds(1'710'000'000)));
  auto previous = qiv::set_default_clock(clock);
  const std::time_t t = 1'710'000'000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

  Json state = new_state();
  // Marking an unknown key with an empty patch creates the event holding only updated_at, then
  // saves to path.
  mark_event(state, "new", Json::object(), path);
  EXPECT_EQ(state["events"]["new"], (Json{{"updated_at", stamp}}));
  EXPECT_EQ(load_state(path), state);

  // Top-level patch members replace the event's own: pending {a,b} is replaced whole by {c:3}, not
  // merged. The given updated_at "x" does not survive, and the clock stamp stays in its place. The
  // new wager_id is appended last.
  mark_event(state, "k", Json{{"status", "ATTEMPTING"}, {"pending", {{"a", 1}, {"b", 2}}}, {"updated_at", "x"}},
             path);
  mark_event(state, "k", Json{{"pending", {{"c", 3}}}, {"wager_id", "W1"}}, path);
  EXPECT_EQ(qiv::json::dump(state["events"]["k"], -1),
            std::string(R"({"status":"ATTEMPTING","pending":{"c":3},"updated_at":")") + stamp +
                R"(","wager_id":"W1"})");
  EXPECT_EQ(load_state(path), state);
  // Puts back the previous clock so other tests get their usual time.
  qiv::set_default_clock(previous);
}

}  // namespace
}  // namespace qiv_rule_runner_v3_3

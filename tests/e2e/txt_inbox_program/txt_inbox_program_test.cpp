// The TXT inbox of the packaged control program QIV as a user runs it: under a private
// X server, against the vendor and site simulators, with a saved login session and the
// inbox switch on. Files are dropped into the program folder's QIV_RULE_INBOX and the
// outcome is read from the stored files and the control log; a second case kills the
// program (SIGKILL) in the middle of imports and starts it again.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_match_catalog/kickoff.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/occurrences.hpp"
#include "support/x11_windows.hpp"
#include "util/json_file.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
namespace inbox = qiv_txt_rule_inbox;
using namespace std::chrono_literals;

const fs::path kProgram = fs::path(QIV_BINARY_DIR) / "out" / "QIV";
constexpr const char* kTitle = "QIV PC 手机模式 v3.7 | 网站 + 规则 + AUTO";
constexpr const char* kRuleFile = "全部比赛\n滚球；方向=小球；金额=50";

class TxtInboxProgramTest : public ControlProgramTest {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    account_ = qiv_app_paths::account_storage_key("acct-42");
    inbox::save_switch(true);
    today_ = qiv_match_catalog::eastern_calendar_date();
  }
  // The control-log block of one inbox event (its first lines).
  static std::string entry(const std::string& event, const std::string& fields = "") {
    return "[TXT导入]\r\nevent=" + event + "\r\n" + fields;
  }
  bool wait_log(const std::string& text, std::chrono::seconds limit = 40s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (control_log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  size_t count_log(const std::string& text) const { return count_of(control_log(), text); }
  fs::path inbox_dir() const { return layout_.app_dir() / "QIV_RULE_INBOX"; }
  std::string id(int sequence) const { return today_ + "_" + std::to_string(sequence); }
  fs::path drop(int sequence, const std::string& bytes) const {
    fs::create_directories(inbox_dir());
    const fs::path p = inbox_dir() / (id(sequence) + ".txt");
    write_all(p, bytes);
    return p;
  }
  Json rules() const { return Json::parse(read_all(rules_path_))["rules"]; }
  std::optional<Json> ledger(int sequence) const { return inbox::ledger_entry(account_, id(sequence)); }
  size_t helper_requests() const {
    size_t n = 0;
    for (const Json& r : sim_.requests()) n += r["path"] == "/api/v1/rule-helper";
    return n;
  }

  std::string account_, today_;
};

TEST_F(TxtInboxProgramTest, DroppedFilesAreImportedRefusedAndRetried) {
  ChildProgram qiv(kProgram, window_env());
  X11Session x(x_.display());
  auto window = x.wait_window(kTitle);
  ASSERT_TRUE(window) << qiv.err();

  // Imported once, recorded, deleted.
  const std::string name = id(3) + ".txt";
  const fs::path file = drop(3, kRuleFile);
  ASSERT_TRUE(wait_log(entry("save成功"))) << control_log();
  const std::string log = control_log();
  size_t at = 0;
  for (const std::string& step :
       {entry("发现文件，等待5秒稳定", "file=" + name + "\r\n"), entry("开始处理", "file=" + name + "\r\n"),
        entry("PREPARE", "file=" + name + "\r\n"), entry("MATCH_RESOLVED", "file=" + name + "\r\n"),
        entry("RULE_PRIMARY_OK", "file=" + name + "\r\n"), entry("AI分析成功，validator成功", "file=" + name + "\r\n"),
        entry("源文件删除成功", "file=" + name + "\r\n"), entry("save成功", "source_id=" + id(3) + "\r\n")}) {
    const size_t next = log.find(step, at);
    ASSERT_NE(next, std::string::npos) << step << "\n" << log;
    at = next;
  }
  EXPECT_FALSE(fs::exists(file));
  const Json stored = rules();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["import_source_id"], "TXT:" + id(3));
  const std::string rule_id = stored[0]["id"].get<std::string>();
  EXPECT_NE(log.find(entry("save成功", "source_id=" + id(3) + "\r\nrule_id=" + rule_id + "\r\n")), std::string::npos);
  const auto recorded = ledger(3);
  ASSERT_TRUE(recorded);
  EXPECT_EQ((*recorded)["status"], "IMPORTED");
  EXPECT_EQ((*recorded)["content_hash"], inbox::sha256_bytes(kRuleFile));
  EXPECT_EQ((*recorded)["rule_id"], rule_id);
  EXPECT_EQ(count_log("[规则保存]\r\nsource=txt\r\n"), 1u);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(x.save_screenshot(artifact_path("txt_inbox_imported.png").string()));

  // A rules file that cannot be read: the file backs off (5 s, then 15 s) and is
  // imported once the rules file is whole again.
  const std::string good = read_all(rules_path_);
  write_all(rules_path_, "{");
  drop(4, kRuleFile);
  const std::string refused = entry("读取规则文件失败，稍后重试", "error=");
  ASSERT_TRUE(wait_log(refused)) << control_log();
  const auto first = std::chrono::steady_clock::now();
  while (count_log(refused) < 2 && std::chrono::steady_clock::now() - first < 20s) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(count_log(refused), 2u);
  EXPECT_GE(std::chrono::steady_clock::now() - first, 4500ms);
  write_all(rules_path_, good);
  ASSERT_TRUE(wait_log(entry("save成功", "source_id=" + id(4) + "\r\n"))) << control_log();
  EXPECT_EQ(rules().size(), 2u);

  // A file of nothing but a byte-order mark is refused and renamed with the reason.
  drop(5, "\xEF\xBB\xBF");
  ASSERT_TRUE(wait_log(entry("FAILED", "file=" + id(5) + ".failed.txt\r\nfailure_type=EMPTY_FILE\r\n")))
      << control_log();
  const std::string failed = read_all(inbox_dir() / (id(5) + ".failed.txt"));
  const std::string head = "\xEF\xBB\xBF\r\n\r\n[FAILED]\r\n时间=";
  EXPECT_EQ(failed.substr(0, head.size()), head);
  EXPECT_TRUE(failed.ends_with("\r\n类型=EMPTY_FILE\r\n原因=TXT内容为空。\r\n")) << failed;
  EXPECT_EQ((*ledger(5))["status"], "FAILED");
  EXPECT_EQ(rules().size(), 2u);
  EXPECT_EQ(helper_requests(), 2u);

  if (auto box = x.find_window("Chrome启动失败")) x.request_close(box->id);
  x.request_close(window->id);
  EXPECT_EQ(qiv.wait(30s), 0) << qiv.err();
}

TEST_F(TxtInboxProgramTest, AKilledProgramNeitherImportsTwiceNorLosesAFile) {
  // The ledger cannot be written (its temporary name is taken by a folder): the rule
  // is stored, the ledger is not; the program is killed in exactly that state.
  const fs::path blocked = inbox::LEDGER_PATH().string() + ".tmp";
  fs::create_directories(blocked);
  {
    ChildProgram qiv(kProgram, window_env());
    drop(3, kRuleFile);
    ASSERT_TRUE(wait_log(entry("规则已保存但幂等状态写入失败，保留TXT等待恢复", "file=" + id(3) + ".txt\r\n"),
                         60s))
        << control_log() << qiv.err();
    qiv.signal(SIGKILL);
    EXPECT_EQ(qiv.wait(10s), 128 + SIGKILL);
  }
  fs::remove_all(blocked);
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_FALSE(ledger(3));
  EXPECT_EQ(helper_requests(), 1u);

  // Killed while the worker waits for the rule helper: nothing was stored.
  sim_.add_fault({{"match", "/api/v1/rule-helper"}, {"kind", "hang"}, {"seconds", 30}});
  {
    ChildProgram qiv(kProgram, window_env());
    ASSERT_TRUE(wait_log(entry("已恢复崩溃后清理，未重复保存", "file=" + id(3) + ".txt\r\n"), 60s))
        << control_log() << qiv.err();
    drop(4, kRuleFile);
    ASSERT_TRUE(wait_log(entry("开始处理", "file=" + id(4) + ".txt\r\n"))) << control_log();
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (helper_requests() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(helper_requests(), 2u);
    qiv.signal(SIGKILL);
    EXPECT_EQ(qiv.wait(10s), 128 + SIGKILL);
  }
  EXPECT_FALSE(fs::exists(inbox_dir() / (id(3) + ".txt")));
  EXPECT_EQ((*ledger(3))["status"], "IMPORTED");
  EXPECT_EQ((*ledger(3))["rule_id"], rules()[0]["id"]);
  EXPECT_TRUE(fs::exists(inbox_dir() / (id(4) + ".txt")));
  EXPECT_EQ(rules().size(), 1u);

  sim_.control_post("/faults/clear");
  {
    ChildProgram qiv(kProgram, window_env());
    ASSERT_TRUE(wait_log(entry("save成功", "source_id=" + id(4) + "\r\n"), 60s)) << control_log() << qiv.err();
    qiv.signal(SIGKILL);
    qiv.wait(10s);
  }
  const Json stored = rules();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["import_source_id"], "TXT:" + id(3));
  EXPECT_EQ(stored[1]["import_source_id"], "TXT:" + id(4));
  EXPECT_FALSE(fs::exists(inbox_dir() / (id(4) + ".txt")));
  EXPECT_EQ(helper_requests(), 3u);
}

}  // namespace
}  // namespace qiv::test

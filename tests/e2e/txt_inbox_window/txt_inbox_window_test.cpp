// The main window's TXT inbox on a real (offscreen) window against the vendor
// simulator: switch, polls, the one worker, its events and outcomes, the pane lines,
// the status line and the stored state. The scanner's stability clock is a fake one,
// advanced by the test; the poll timer is the window's own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QWidget>
#include <atomic>
#include <filesystem>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_match_catalog/kickoff.hpp"
#include "qiv_pc_control/app.hpp"
#include "qiv_pc_control/control_log.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_pc_control/rules_panel/panel_state.hpp"
#include "qiv_pc_control/txt_inbox/polling.hpp"
#include "qiv_rule_service/persist.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "support/packaged_layout.hpp"
#include "support/qt_app.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

namespace qiv_pc_control::txt_inbox {
namespace {

namespace fs = std::filesystem;
using qiv::Json;
using qiv::test::read_all;
using qiv::test::write_all;

// The whole rule file: a first line, then the rule body; kBody holds just the body, so the
// simulator's helper reply can be keyed on it.
constexpr const char* kRuleFile = "全部比赛\n滚球；方向=小球；金额=50";
constexpr const char* kBody = "滚球；方向=小球；金额=50";

// gtest builds a fresh fixture for each test, so each test gets its own packaged layout, simulator
// process, fake clock, pane and status capture.
class TxtInboxWindowTest : public ::testing::Test {
 protected:
  // The browser, embed check, chrome cleanup, auth tick and support polling are all stubbed, so
  // only the inbox acts. Status and log calls land in status_ and pane_, which is what the user
  // would see.
  void SetUp() override {
    qiv::test::ensure_qt_widgets_application();
    today_ = qiv_match_catalog::eastern_calendar_date();
    parts_ = default_app_parts();
    parts_.open_mobile_browser = [](App&) { return false; };
    parts_.periodic_embed_check = [](App&) {};
    parts_.cleanup_owned_chrome = [](App&, const std::string&) {};
    parts_.schedule_api_auth_tick = [](App&) {};
    parts_.start_support_unread_polling = [](App&) {};
    parts_.set_rule_sync_status = [this](App&, const std::string& text) { status_ = text; };
    parts_.append_log = [this](App&, const std::string& text) { pane_.push_back(text); };
    // The scanner's stability clock reads clock_, so a file only counts as stable when the test
    // advances it, never by wall time. clock_ is atomic, so the scanner can read it while the test
    // writes it.
    parts_.make_txt_inbox_scanner = [this] {
      return std::make_shared<WindowScanner>(std::make_shared<inbox::InboxScanner>(
          inbox::INBOX_DIR(), [this] { return clock_.load(); }, nullptr));
    };
  }
  // App goes first because the widgets it made are children of root_. root_ is a QPointer, so if
  // the widget is already gone, data() is null and the delete does nothing.
  void TearDown() override {
    app_.reset();
    delete root_.data();
  }

  // Every call builds a new manager against this test's simulator port, with a 5-second timeout,
  // and logs in before returning.
  std::shared_ptr<qiv_api_auth::AuthManager> login(const std::string& user = "qiv-tester",
                                                   const std::string& password = "Pa55-qiv-SECRET-测试") {
    auto manager = std::make_shared<qiv_api_auth::AuthManager>(std::make_shared<qiv_api_auth::QivApiClient>(
        "https://localhost:" + std::to_string(sim_.https_port()), 5.0));
    manager->login(user, password);
    return manager;
  }
  // Any earlier window is torn down first, so only one window polls the inbox at a time. Without a
  // manager, a fresh login of the default user is used.
  App& open_window(std::shared_ptr<qiv_api_auth::AuthManager> manager = nullptr) {
    app_.reset();
    delete root_.data();
    root_ = new QWidget;
    app_ = std::make_unique<App>(root_, manager ? manager : login(), parts_);
    app_->log_box = new QPlainTextEdit(root_);
    // The rules panel's check button, as the user ticks it.
    QCheckBox* box = app_->rules_ui->txt_inbox_checkbutton;
    // Clicking only when unticked means the switch always ends up on, even if a stored switch
    // already turned it on; a blind click would turn it off.
    if (!box->isChecked()) box->click();
    EXPECT_TRUE(app_->txt_inbox_enabled_var);
    return *app_;
  }
  fs::path inbox() const { return layout_.app_dir() / "QIV_RULE_INBOX"; }
  // Files are named <Eastern date>_<sequence>.txt, the form the scanner picks up. id() gives the
  // same stem, which is also the import's source id.
  fs::path drop(int sequence, const std::string& bytes) {
    const fs::path p = inbox() / (today_ + "_" + std::to_string(sequence) + ".txt");
    write_all(p, bytes);
    return p;
  }
  std::string id(int sequence) const { return today_ + "_" + std::to_string(sequence); }
  // Whether a pane line from the `from`th on shows `text`.
  bool pane_has(const std::string& text, size_t from = 0) const {
    for (size_t i = from; i < pane_.size(); ++i) {
      if (pane_[i].find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Runs the window's event loop until the pane shows `text` (false after the time).
  bool wait_for(const std::string& text, size_t from = 0, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!pane_has(text, from) && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pane_has(text, from);
  }
  // Waits for the file's next discovery, passes its stability time, waits for `text`.
  bool import(const std::string& file, const std::string& text) {
    const size_t from = pane_.size();
    if (!wait_for("发现文件，等待5秒稳定 file=" + file, from)) return false;
    clock_ = clock_ + 5.0;
    return wait_for(text, from);
  }
  size_t helper_requests() const {
    size_t n = 0;
    // The comparison gives a bool, which adds 0 or 1 for each logged request to the helper
    // endpoint.
    for (const Json& r : sim_.requests()) n += r["path"] == "/api/v1/rule-helper";
    return n;
  }
  Json rules() const { return load_doc()["rules"]; }
  // Ledger entries are keyed by the active account, so switching accounts changes which entry is
  // found. Returns nullopt when the source id was never recorded.
  std::optional<Json> ledger(const std::string& source_id) const {
    return inbox::ledger_entry(qiv_app_paths::active_account().key, source_id);
  }
  std::string control_log() const { return read_all(CONTROL_LOG_PATH()); }

  qiv::test::PackagedLayout layout_{qiv::test::cert_path("ca.crt")};
  qiv::test::SimProcess sim_{"vendor_sim.py"};
  std::string today_;
  // Fake seconds for the scanner; the tests only ever add to it.
  std::atomic<double> clock_{1000.0};
  AppParts parts_;
  std::vector<std::string> pane_;
  std::string status_;
  QPointer<QWidget> root_;
  std::unique_ptr<App> app_;
};

TEST_F(TxtInboxWindowTest, ADroppedFileIsImportedOnceRecordedAndDeleted) {
  open_window();
  EXPECT_TRUE(pane_has("[TXT导入] 扫描开启 path=" + inbox().string()));
  const std::string name = id(3) + ".txt";
  const fs::path file = drop(3, kRuleFile);
  const std::string hash = inbox::sha256_bytes(kRuleFile);
  // A failure prints every pane line, so the order of events can be read from the test output.
  ASSERT_TRUE(import(name, "save成功")) << ::testing::PrintToString(pane_);

  // The pane in order: discovery, start, the import's events (file first), outcome.
  std::vector<std::string> order;
  for (const auto& line : pane_) {
    // Keeps the tag plus its first word. "[TXT导入] " is 12 UTF-8 bytes (1+3+6+1+1), so searching
    // from index 13 finds the space that ends the event word.
    if (line.rfind("[TXT导入] ", 0) == 0) order.push_back(line.substr(0, line.find(' ', 13)));
  }
  const std::vector<std::string> expected_start = {"[TXT导入] 扫描开启", "[TXT导入] 发现文件，等待5秒稳定",
                                                   "[TXT导入] 开始处理", "[TXT导入] PREPARE",
                                                   "[TXT导入] MATCH_RESOLVED"};
  // The number of events in the middle can vary, so only the first five and the last three are
  // pinned.
  ASSERT_GE(order.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), expected_start);
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"[TXT导入] AI分析成功，validator成功", "[TXT导入] 源文件删除成功",
                                      "[TXT导入] save成功"}));
  // An all-matches rule resolves to scope "all" with match_id "-". The trailing newline makes sure
  // nothing follows on that line.
  EXPECT_TRUE(pane_has("[TXT导入] MATCH_RESOLVED file=" + name + " requested_scope=all match_id=-\n"));

  EXPECT_FALSE(fs::exists(file));
  // The stored rule links back to the file through a "TXT:" source id and the SHA-256 of the raw
  // bytes, the same hash the ledger records.
  const Json stored = rules();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["import_source_id"], "TXT:" + id(3));
  EXPECT_EQ(stored[0]["import_content_hash"], hash);
  const std::string rule_id = stored[0]["id"].get<std::string>();
  EXPECT_TRUE(pane_has("[TXT导入] save成功 source_id=" + id(3) + " rule_id=" + rule_id + "\n"));
  const auto entry = ledger(id(3));
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["status"], "IMPORTED");
  EXPECT_EQ((*entry)["content_hash"], hash);
  EXPECT_EQ((*entry)["rule_id"], rule_id);
  EXPECT_EQ(status_, "TXT导入成功：" + id(3));
  EXPECT_EQ(helper_requests(), 1u);
  const std::string log = control_log();
  EXPECT_NE(log.find("[TXT导入]\r\nevent=开始处理\r\nfile=" + name + "\r\n"), std::string::npos);
  // The control log is written in CRLF blocks. No second save block after the first one means the
  // rule was saved exactly once.
  const size_t block = log.find("[规则保存]\r\nsource=txt\r\nrequested_scope=all\r\n");
  ASSERT_NE(block, std::string::npos) << log;
  EXPECT_EQ(log.find("[规则保存]", block + 1), std::string::npos);

  // The same name with the same bytes: no worker, no request, deleted as recovered.
  drop(3, kRuleFile);
  ASSERT_TRUE(import(name, "已恢复崩溃后清理，未重复保存 file=" + name));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(rules().size(), 1u);
  EXPECT_EQ(helper_requests(), 1u);

  // The same name with other bytes: renamed as a duplicate, the ledger unchanged.
  const std::string ledger_before = read_all(inbox::LEDGER_PATH());
  // The added newline changes the hash. The name is already used, so the file is renamed to
  // .failed.txt and the ledger bytes stay as they were.
  drop(3, std::string(kRuleFile) + "\n");
  ASSERT_TRUE(import(name, "duplicate source id file=" + name));
  const std::string failed = read_all(inbox() / (id(3) + ".failed.txt"));
  EXPECT_NE(failed.find("\r\n类型=DUPLICATE_SOURCE_ID\r\n原因=该日期序号已经处理过，请使用新的序号。\r\n"),
            std::string::npos);
  EXPECT_EQ(read_all(inbox::LEDGER_PATH()), ledger_before);
  EXPECT_EQ(helper_requests(), 1u);

  // The same bytes under another account are that account's own import.
  sim_.control_post("/state", {{"users", {{"other", {{"password", "pw-other-1"}, {"id", 43},
                                                     {"account_id", "acct-43"}, {"status", "active"}}}}}});
  // Cleared so a failure prints only the new window's lines.
  pane_.clear();
  open_window(login("other", "pw-other-1"));
  drop(3, kRuleFile);
  ASSERT_TRUE(import(name, "save成功")) << ::testing::PrintToString(pane_);
  EXPECT_EQ(rules().size(), 1u);
  EXPECT_EQ((*ledger(id(3)))["status"], "IMPORTED");
  EXPECT_EQ(helper_requests(), 2u);
}

TEST_F(TxtInboxWindowTest, RefusedFilesAreRenamedWithTheirReason) {
  // The helper's text reaches the pane on one line, with nothing that steers it.
  const std::string warned = "需确认\r\n继续AUTO";
  sim_.control_post("/state", {{"rules", {{"helper_replies",
                                          {{kBody, {{"status", "ok"},
                                                    {"data", {{"rule_text", kBody},
                                                              {"recognized", Json::object()},
                                                              {"warnings", {warned}},
                                                              {"unrecognized", Json::array()},
                                                              {"needs_confirmation", false}}}}}}}}}});
  // A link named like a rule file is never followed, whatever it points at.
  qiv::test::TempDir outside;
  write_all(outside / "secret.txt", "全部比赛\n滚球；金额=50");
  fs::create_directories(inbox());
  fs::create_symlink(outside / "secret.txt", inbox() / (id(1) + ".txt"));
  open_window();

  struct Case {
    int sequence;
    std::string bytes, type, reason;
  };
  // A byte-order mark alone counts as empty, and 65537 bytes is one byte over the 65536 limit.
  // Only sequence 5 reaches the helper, whose warning becomes the failure reason.
  const std::vector<Case> cases = {
      {4, "\xEF\xBB\xBF", "EMPTY_FILE", "TXT内容为空。"},
      {5, kRuleFile, "AI_PARSE_FAILED", warned},
      {6, std::string(65537, 'a'), "FILE_TOO_LARGE", "TXT超过65536字节限制。"},
  };
  for (const Case& c : cases) {
    const std::string name = id(c.sequence) + ".txt";
    drop(c.sequence, c.bytes);
    ASSERT_TRUE(import(name, "[TXT导入] FAILED file=" + id(c.sequence) + ".failed.txt")) << c.type;
    const std::string failed = read_all(inbox() / (id(c.sequence) + ".failed.txt"));
    // The .failed.txt file starts with the original bytes unchanged, then a blank line and a
    // [FAILED] block. Its time ends in EST or EDT depending on the season's Eastern offset,
    // followed by the type and the reason.
    EXPECT_EQ(failed.substr(0, c.bytes.size()), c.bytes) << c.type;
    EXPECT_TRUE(failed.ends_with(" EST\r\n类型=" + c.type + "\r\n原因=" + c.reason + "\r\n") ||
                failed.ends_with(" EDT\r\n类型=" + c.type + "\r\n原因=" + c.reason + "\r\n"))
        << c.type << failed.substr(c.bytes.size());
    EXPECT_NE(failed.find("\r\n\r\n[FAILED]\r\n时间="), std::string::npos);
    EXPECT_EQ((*ledger(id(c.sequence)))["status"], "FAILED");
    EXPECT_EQ((*ledger(id(c.sequence)))["failure_type"], c.type);
    EXPECT_EQ(status_, "TXT导入失败：" + id(c.sequence) + " [" + c.type + "]");
  }
  EXPECT_TRUE(pane_has("failure_type=AI_PARSE_FAILED reason=需确认  继续 AUTO\n"));
  EXPECT_TRUE(rules().empty());
  EXPECT_EQ(helper_requests(), 1u);
  EXPECT_TRUE(fs::is_symlink(inbox() / (id(1) + ".txt")));
  EXPECT_FALSE(pane_has("file=" + id(1) + ".txt"));
  EXPECT_FALSE(ledger(id(1)));
}

TEST_F(TxtInboxWindowTest, CatalogDownBacksOffAndTheInboxKeepsPolling) {
  open_window();
  const std::string name = id(2) + ".txt";
  // The header names one particular match, so this import needs a catalog lookup (the
  // CATALOG_LOOKUP line) before any helper call.
  drop(2, "联赛：英超\n开赛时间：2026-01-15 15:00\n比赛：曼城 VS. 利物浦\n滚球；方向=小球；金额=50");
  // The previous delay in seconds; std::stod("15s") reads 15 and stops at 's'. The back-off runs
  // 5, 15, 30 and 60 seconds, then stays at 60.
  double waiting = 0;
  for (const std::string delay : {"5s", "15s", "30s", "60s", "60s"}) {
    const std::string line = "TRANSIENT retry file=" + name + " delay=" + delay + " code=MATCH_CATALOG_UNAVAILABLE";
    pane_.clear();
    if (delay == "5s") {
      ASSERT_TRUE(import(name, line)) << ::testing::PrintToString(pane_);
    } else {
      // Not before its time: a poll or two on the old clock hand nothing out.
      clock_ = clock_ + waiting - 1;
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_FALSE(pane_has("开始处理")) << delay;
      clock_ = clock_ + 1;
      ASSERT_TRUE(wait_for(line)) << delay << ::testing::PrintToString(pane_);
    }
    EXPECT_TRUE(pane_has("[TXT导入] CATALOG_LOOKUP file=" + name + "\n"));
    waiting = std::stod(delay);
  }
  // Transient retries leave the file in place, write no ledger entry and never reach the helper.
  EXPECT_TRUE(fs::exists(inbox() / name));
  EXPECT_FALSE(ledger(id(2)));
  EXPECT_EQ(helper_requests(), 0u);
}

TEST_F(TxtInboxWindowTest, AFileEditedBetweenWorkerAndHandlerIsStoredDisabled) {
  // For this test only, the prepare step runs the real prepare and then rewrites the file with
  // another amount. The handler then sees bytes that differ from what was prepared.
  qiv::ScopedHook<PrepareFn> edit(txt_inbox_prepare_slot(), [](const inbox::StableFile& stable,
                                                               qiv_api_auth::AuthManager& manager,
                                                               const inbox::PrepareOptions& options) {
    inbox::PreparedImport prepared = inbox::prepare_import(stable, manager, options);
    write_all(stable.path, "全部比赛\n滚球；方向=小球；金额=5000");
    return prepared;
  });
  open_window();
  const std::string name = id(7) + ".txt";
  drop(7, kRuleFile);
  ASSERT_TRUE(import(name, "[TXT导入] FAILED file=" + id(7) + ".failed.txt")) << ::testing::PrintToString(pane_);
  // The changed file still leaves one stored rule, but disabled. The ledger says IMPORTED, while
  // the file is renamed as FILE_CHANGED_DURING_PROCESSING and no save line is shown.
  ASSERT_EQ(rules().size(), 1u);
  EXPECT_EQ(rules()[0]["enabled"], false);
  EXPECT_EQ(status_, "TXT导入失败：" + id(7) + " [FILE_CHANGED_DURING_PROCESSING]");
  EXPECT_FALSE(pane_has("save成功"));
  EXPECT_NE(read_all(inbox() / (id(7) + ".failed.txt")).find("类型=FILE_CHANGED_DURING_PROCESSING"),
            std::string::npos);
  EXPECT_EQ((*ledger(id(7)))["status"], "IMPORTED");
}

TEST_F(TxtInboxWindowTest, UnreadableLedgerAndRulesFileStopNothing) {
  open_window();
  // An unparsable ledger is copied aside as .unreadable, and the import still goes on to save. The
  // later check shows the copy is not overwritten.
  write_all(inbox::LEDGER_PATH(), "{");
  const std::string name = id(8) + ".txt";
  drop(8, kRuleFile);
  const fs::path kept = inbox::LEDGER_PATH().string() + ".unreadable";
  ASSERT_TRUE(import(name, "TXT台账无法读取，已另存 file=" + kept.filename().string()));
  EXPECT_EQ(read_all(kept), "{");
  EXPECT_EQ(status_, "TXT导入台账无法读取，已另存为：" + kept.filename().string());
  ASSERT_TRUE(wait_for("save成功"));
  EXPECT_EQ(read_all(kept), "{");
  EXPECT_EQ((*ledger(id(8)))["status"], "IMPORTED");

  // A corrupt rules file: the file waits its back-off, polling goes on.
  const std::string good = read_all(RULES_PATH());
  write_all(RULES_PATH(), "{\"rules\": [");
  pane_.clear();
  drop(9, kRuleFile);
  ASSERT_TRUE(import(id(9) + ".txt", "[TXT导入] 读取规则文件失败，稍后重试 error="));
  write_all(RULES_PATH(), good);
  clock_ = clock_ + 5.0;
  ASSERT_TRUE(wait_for("save成功 source_id=" + id(9)));
  EXPECT_EQ(rules().size(), 2u);
}

TEST_F(TxtInboxWindowTest, SwitchOffStopsPollingAndAHandlerFailureDoesNot) {
  App& app = open_window();
  // Ticking the box earlier stored the switch as on. Unticking clears the flag, the stored switch
  // and the pending poll id.
  EXPECT_TRUE(inbox::load_switch());
  app.rules_ui->txt_inbox_checkbutton->click();
  EXPECT_FALSE(app.txt_inbox_enabled_var);
  EXPECT_FALSE(inbox::load_switch());
  EXPECT_FALSE(app.txt_inbox_after_id);
  EXPECT_TRUE(pane_has("[TXT导入] 扫描关闭\n"));
  drop(3, kRuleFile);
  // 1.5 s of events with a file present must bring no discovery while the switch is off.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(pane_has("发现文件"));

  // A handler step that throws still clears the worker flag and re-arms.
  app.rules_ui->txt_inbox_checkbutton->click();
  app.parts.set_rule_sync_status = [](App&, const std::string&) { throw std::runtime_error("status gone"); };
  ASSERT_TRUE(import(id(3) + ".txt", "[TXT导入] TXT导入结果处理失败 error=RuntimeError"));
  EXPECT_FALSE(app.txt_inbox_worker_running);
  EXPECT_TRUE(app.txt_inbox_after_id);
  EXPECT_EQ(rules().size(), 1u);
  drop(4, "\xEF\xBB\xBF");
  ASSERT_TRUE(import(id(4) + ".txt", "[TXT导入] FAILED file=" + id(4) + ".failed.txt"));
}

}  // namespace
}  // namespace qiv_pc_control::txt_inbox

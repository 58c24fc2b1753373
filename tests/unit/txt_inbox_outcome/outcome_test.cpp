// The control program's handling of inbox outcomes: store once, record, delete; refuse
// and move aside; finish sources handled before (crash recovery, duplicates).
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_pc_control/txt_inbox/outcome.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qiv_pc_control::txt_inbox;
using qiv::test::read_all;
using qiv::test::TempDir;
using qiv::test::write_all;

namespace {

// Bundles a temporary folder, an in-memory rule document that load_doc and save_doc read and
// replace, the captured log lines and status, and a scanner whose monotonic clock stays at 0 and
// whose wall clock is fixed on 2026-01-15, the same day as the file name put writes.
struct World {
  TempDir dir;
  qiv::Json doc = qiv::Json{{"version", 1}, {"rules", qiv::Json::array()}};
  std::vector<std::string> events;
  std::string status;
  inbox::InboxScanner scanner{dir / "inbox", [] { return 0.0; },
                              [] { return *EasternDateTime::make(2026, 1, 15, 9, 0, 0); }};
  OutcomeHooks hooks;

  World() {
    fs::create_directories(dir / "inbox");
    hooks.load_doc = [this] { return doc; };
    hooks.save_doc = [this](const qiv::Json& d) { doc = d; };
    hooks.validator = [](const qiv::Json&) { return std::vector<std::string>{}; };
    // Flattens each event and its fields into one "event k=v ..." string, so tests can compare
    // whole log lines.
    hooks.log = [this](const std::string& e, const LogFields& f) {
      std::string line = e;
      for (const auto& [k, v] : f) line += " " + k + "=" + v;
      events.push_back(line);
    };
    hooks.set_status = [this](const std::string& s) { status = s; };
    // The account key and ledger path match what ledger() reads back, so the test sees the same
    // entry the hooks wrote.
    hooks.account_key = "acct";
    hooks.ledger_path = dir / "ledger.json";
  }
  // Always writes the same name, so a second call overwrites the first file. The snapshot is taken
  // after the write, so it matches the bytes just written.
  inbox::StableFile put(const std::string& bytes) {
    const auto p = dir / "inbox" / "20260115_3.txt";
    write_all(p, bytes);
    return {p, "20260115_3", "20260115", 3, inbox::snapshot(p)};
  }
  // The content hash covers the bytes on disk at the moment prepared is called, so a later write
  // to the file makes the file differ from this hash.
  inbox::PreparedImport prepared(const inbox::StableFile& s) {
    inbox::PreparedImport p{s, "全部比赛\n滚球", inbox::sha256_bytes(read_all(s.path)), {}};
    p.analysis.parsed_rule = {{"id", "r1"}, {"source_text", "滚球；金额=50"}, {"enabled", true}};
    p.selected_scope = {{"version", 1}, {"mode", "all"}, {"items", qiv::Json::array()}};
    return p;
  }
  const qiv::Json& rules() const { return doc["rules"]; }
  // Returns nullopt when the ledger holds no entry for this account and source id.
  std::optional<qiv::Json> ledger() const { return inbox::ledger_entry("acct", "20260115_3", dir / "ledger.json"); }
};

}  // namespace

// An OK outcome should delete the file, store exactly one rule tagged with the "TXT:" source id,
// write an IMPORTED ledger entry that carries the same hash and rule id, and log the analysis line
// first and the save line last.
TEST(TxtInboxOutcome, SuccessStoresOnceRecordsAndDeletes) {
  World w;
  const auto s = w.put("全部比赛\n滚球；方向=小球；金额=50");
  const auto p = w.prepared(s);
  handle_outcome(OkOutcome{p}, w.scanner, w.hooks);
  EXPECT_FALSE(fs::exists(s.path));
  ASSERT_EQ(w.rules().size(), 1u);
  EXPECT_EQ(w.rules()[0]["import_source_id"], "TXT:20260115_3");
  const auto entry = w.ledger();
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["status"], "IMPORTED");
  EXPECT_EQ((*entry)["content_hash"], p.content_hash);
  EXPECT_EQ((*entry)["rule_id"], w.rules()[0]["id"]);
  EXPECT_EQ(w.status, "TXT导入成功：20260115_3");
  EXPECT_EQ(w.events.front(), "AI分析成功，validator成功 file=20260115_3.txt");
  EXPECT_EQ(w.events.back(), "save成功 source_id=20260115_3 rule_id=" + w.rules()[0]["id"].get<std::string>());

  // The same outcome again (a crash before the ledger) finds the rule and stores none.
  const auto again = w.put("全部比赛\n滚球；方向=小球；金额=50");
  // A rule found by its import id with no ledger entry is the state left by a crash between the
  // save and the ledger write. Here the file is deleted and no second rule is stored.
  finish_terminal_source(again, qiv_rule_service::find_imported_rule(w.doc, "TXT:20260115_3"), std::nullopt,
                         w.scanner, w.hooks);
  EXPECT_FALSE(fs::exists(again.path));
  EXPECT_EQ(w.rules().size(), 1u);
  EXPECT_EQ(w.events.back(), "已恢复崩溃后清理，未重复保存 file=20260115_3.txt");
}

// The hash is taken from the "50" bytes and the file is then rewritten to "5000". The rule is
// still stored, but disabled, and the file is renamed to .failed.txt with a
// FILE_CHANGED_DURING_PROCESSING footer.
TEST(TxtInboxOutcome, AFileEditedAfterTheReadIsStoredDisabledAndMarked) {
  World w;
  const auto s = w.put("全部比赛\n滚球；金额=50");
  const auto p = w.prepared(s);
  write_all(s.path, "全部比赛\n滚球；金额=5000");
  handle_outcome(OkOutcome{p}, w.scanner, w.hooks);
  ASSERT_EQ(w.rules().size(), 1u);
  EXPECT_EQ(w.rules()[0]["enabled"], false);
  EXPECT_EQ(w.status, "TXT导入失败：20260115_3 [FILE_CHANGED_DURING_PROCESSING]");
  EXPECT_TRUE(fs::exists(w.dir / "inbox" / "20260115_3.failed.txt"));
  EXPECT_NE(read_all(w.dir / "inbox" / "20260115_3.failed.txt").find("类型=FILE_CHANGED_DURING_PROCESSING"),
            std::string::npos);
}

// A permanent failure renames the file aside with the footer appended, records FAILED in the
// ledger, sets a failure status and stores no rule.
TEST(TxtInboxOutcome, PermanentFailureRecordsAndMovesAside) {
  World w;
  const auto s = w.put("\xEF\xBB\xBF");
  handle_outcome(PermanentOutcome{s, inbox::InboxFileError("EMPTY_FILE", "TXT内容为空。",
                                                           inbox::sha256_bytes("\xEF\xBB\xBF"))},
                 w.scanner, w.hooks);
  const std::string failed = read_all(w.dir / "inbox" / "20260115_3.failed.txt");
  // Eight bytes: the three BOM bytes, the two CRLFs that separate the original text from the
  // footer, and the footer's opening "[".
  EXPECT_EQ(failed.substr(0, 8), "\xEF\xBB\xBF\r\n\r\n[");
  EXPECT_TRUE(failed.ends_with("\r\n类型=EMPTY_FILE\r\n原因=TXT内容为空。\r\n"));
  EXPECT_EQ((*w.ledger())["status"], "FAILED");
  EXPECT_EQ(w.status, "TXT导入失败：20260115_3 [EMPTY_FILE]");
  EXPECT_TRUE(w.rules().empty());
}

// The ledger already marks this source id as IMPORTED with the hash of "old". The same name with
// other bytes and no stored rule is refused as DUPLICATE_SOURCE_ID, and the ledger file stays
// byte-for-byte unchanged.
TEST(TxtInboxOutcome, SameNameOtherBytesIsADuplicateAndTheLedgerStays) {
  World w;
  auto s = w.put("old");
  inbox::record_ledger("acct", "20260115_3", "20260115", inbox::sha256_bytes("old"), "IMPORTED", "r1", "",
                       w.dir / "ledger.json");
  const auto before = read_all(w.dir / "ledger.json");
  s = w.put("new bytes");
  finish_terminal_source(s, nullptr, w.ledger(), w.scanner, w.hooks);
  EXPECT_NE(read_all(w.dir / "inbox" / "20260115_3.failed.txt")
                .find("类型=DUPLICATE_SOURCE_ID\r\n原因=该日期序号已经处理过，请使用新的序号。\r\n"),
            std::string::npos);
  EXPECT_EQ(read_all(w.dir / "ledger.json"), before);
  // Another account's ledger never holds this entry.
  EXPECT_FALSE(inbox::ledger_entry("other", "20260115_3", w.dir / "ledger.json"));
}

// Repeating a transient outcome on the same file logs the back-off delays 5, 15, 30 and 60
// seconds, then stays at 60. FILE_NOT_STABLE logs its own wait line instead, and the file stays in
// the inbox.
TEST(TxtInboxOutcome, TransientFailuresBackOffOrWaitAgain) {
  World w;
  const auto s = w.put("x");
  for (const char* delay : {"5s", "15s", "30s", "60s", "60s"}) {
    handle_outcome(TransientOutcome{s, inbox::TransientImportError("r", "MATCH_CATALOG_UNAVAILABLE")}, w.scanner,
                   w.hooks);
    EXPECT_EQ(w.events.back(), std::string("TRANSIENT retry file=20260115_3.txt delay=") + delay +
                                   " code=MATCH_CATALOG_UNAVAILABLE");
  }
  handle_outcome(TransientOutcome{s, inbox::TransientImportError("r", "FILE_NOT_STABLE")}, w.scanner, w.hooks);
  EXPECT_EQ(w.events.back(), "读取时文件变化，重新等待5秒 file=20260115_3.txt");
  EXPECT_TRUE(fs::exists(s.path));
}

// Import preparation up to the rule helper: reading, scope resolution and the
// classification of their failures. (The helper's own answers are exercised against
// the vendor simulator with the control program.)
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_txt_rule_inbox/prepare.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qiv_txt_rule_inbox;
using qiv::test::TempDir;
using qiv::test::write_all;

namespace {

// Collects one prepare_import run: the logged event names, the kind of error ("none", "file" or
// "transient"), its code, reason and hash, and how many times the catalog was read.
struct Run {
  std::vector<std::string> events;
  std::string error_kind, code, reason, hash;
  int catalog_reads = 0;
};

// Snapshots the file before an optional extra write, so change_first makes the file differ from
// its snapshot. The catalog provider counts each call and throws when no catalog is given.
// Exceptions other than the two inbox errors propagate to the test.
Run prepare(const std::string& bytes, std::function<qiv::Json()> catalog = nullptr, bool change_first = false) {
  TempDir dir;
  const auto p = dir / "20260115_3.txt";
  write_all(p, bytes);
  StableFile stable{p, "20260115_3", "20260115", 3, snapshot(p)};
  if (change_first) write_all(p, bytes + "。");
  qiv_api_auth::AuthManager auth;  // no session: any helper request fails at once
  Run run;
  PrepareOptions options;
  options.event_callback = [&](const std::string& e, const qiv::Json&) { run.events.push_back(e); };
  options.catalog_provider = [&]() -> qiv::Json {
    ++run.catalog_reads;
    if (!catalog) throw std::runtime_error("catalog down");
    return catalog();
  };
  try {
    prepare_import(stable, auth, options);
    run.error_kind = "none";
  } catch (const InboxFileError& e) {
    // Reassigns the whole Run while keeping the events and catalog count gathered before the
    // throw.
    run = {run.events, "file", e.failure_type, e.reason, e.content_hash, run.catalog_reads};
  } catch (const TransientImportError& e) {
    run = {run.events, "transient", e.code, e.reason, "", run.catalog_reads};
  }
  return run;
}

}  // namespace

// A file changed since its snapshot fails right after the PREPARE event, before any catalog read.
TEST(InboxPrepare, ChangedFileFailsBeforeAnyNetworkUse) {
  const auto run = prepare("全部比赛\n滚球；方向=小球；金额=50", nullptr, true);
  EXPECT_EQ(run.error_kind, "transient");
  EXPECT_EQ(run.code, "FILE_NOT_STABLE");
  EXPECT_EQ(run.events, std::vector<std::string>{"PREPARE"});
  EXPECT_EQ(run.catalog_reads, 0);
}

// Text that names a league, a start time and a match needs the catalog. When the catalog provider
// throws, the run ends as MATCH_CATALOG_UNAVAILABLE after one read, and the rule step is never
// started.
TEST(InboxPrepare, CatalogDownIsTransient) {
  const auto run = prepare("联赛：英超\n开赛时间：2026-01-15 15:00\n比赛：曼城 VS. 利物浦\n滚球；方向=小球；金额=50");
  EXPECT_EQ(run.error_kind, "transient");
  EXPECT_EQ(run.code, "MATCH_CATALOG_UNAVAILABLE");
  EXPECT_EQ(run.reason, "当前QIV比赛目录暂时无法读取，TXT将稍后重试。");
  EXPECT_EQ(run.catalog_reads, 1);
  EXPECT_EQ(std::find(run.events.begin(), run.events.end(), "RULE_PRIMARY_BEGIN"), run.events.end());
}

// An all-matches rule resolves without any catalog read and reaches RULE_PRIMARY_BEGIN in that
// order. The helper request then fails as transient.
TEST(InboxPrepare, AllMatchesNeedNoCatalogAndAHelperOutageIsTransient) {
  const auto run = prepare("全部比赛\n滚球；方向=小球；金额=50");
  EXPECT_EQ(run.catalog_reads, 0);
  ASSERT_GE(run.events.size(), 3u);
  EXPECT_EQ(run.events[0], "PREPARE");
  EXPECT_EQ(run.events[1], "MATCH_RESOLVED");
  EXPECT_EQ(run.events[2], "RULE_PRIMARY_BEGIN");
  EXPECT_EQ(run.error_kind, "transient");  // no session: the analysis cannot ask the helper
  EXPECT_FALSE(run.code.empty());
}

// Content refused while reading is a permanent file error and still carries the raw bytes' hash.
TEST(InboxPrepare, UnreadableContentIsPermanentWithItsHash) {
  const auto run = prepare("\xEF\xBB\xBF");
  EXPECT_EQ(run.error_kind, "file");
  EXPECT_EQ(run.code, "EMPTY_FILE");
  EXPECT_EQ(run.hash, sha256_bytes("\xEF\xBB\xBF"));
}

// Reading rule files, the failed-file rename and footer, the switch and the ledger.
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_txt_rule_inbox/inbox_files.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qiv_txt_rule_inbox;
using qiv::test::read_all;
using qiv::test::TempDir;
using qiv::test::write_all;

namespace {

// Dereferences make's result, so it is only valid for real calendar times.
EasternDateTime at(int y, int mo, int d, int h, int mi, int s) { return *EasternDateTime::make(y, mo, d, h, mi, s); }

// Takes the source id from the file stem but always uses date "20260115" and sequence 3. The
// snapshot is taken now, so any write after this call makes the file differ from its snapshot.
StableFile stable_of(const fs::path& p) { return StableFile{p, p.stem().string(), "20260115", 3, snapshot(p)}; }

// Runs read_stable_file and returns the caught E. Any other exception is reported and rethrown. If
// nothing is thrown, the test is marked failed and logic_error is thrown, so a caller never gets a
// default E.
template <class E>
E raised(const StableFile& stable) {
  try {
    read_stable_file(stable);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other error: " << e.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

}  // namespace

// A file of exactly MAX_FILE_SIZE bytes is accepted. The BOM and the surrounding whitespace are
// stripped from the text, but the hash covers the raw bytes. That is why the same text without the
// BOM hashes differently.
TEST(InboxRead, AcceptsTheLimitStripsTheMarkAndHashesRawBytes) {
  TempDir dir;
  const auto p = dir / "20260115_3.txt";
  write_all(p, std::string(MAX_FILE_SIZE, 'a'));
  EXPECT_EQ(read_stable_file(stable_of(p)).first.size(), MAX_FILE_SIZE);

  write_all(p, "\xEF\xBB\xBF  全部比赛\n滚球；金额=50\r\n");
  const auto [text, hash] = read_stable_file(stable_of(p));
  EXPECT_EQ(text, "全部比赛\n滚球；金额=50");
  EXPECT_EQ(hash, sha256_bytes(read_all(p)));
  write_all(p, "  全部比赛\n滚球；金额=50\r\n");
  EXPECT_NE(read_stable_file(stable_of(p)).second, hash);
}

// Each kind of bad content raises InboxFileError with its type and reason. The error carries the
// hash of the raw bytes, even when the content is empty.
TEST(InboxRead, RefusesBadContentWithItsHash) {
  struct Case {
    std::string bytes, type, reason;
  };
  // Whitespace-only input (including a lone BOM) is EMPTY_FILE. A NUL byte is INVALID_CONTENT.
  // Each of the three malformed byte sequences is INVALID_UTF8.
  const std::vector<Case> cases = {
      {"", "EMPTY_FILE", "TXT内容为空。"},
      {"\xEF\xBB\xBF", "EMPTY_FILE", "TXT内容为空。"},
      {" \r\n\t\xE3\x80\x80 ", "EMPTY_FILE", "TXT内容为空。"},
      {std::string(" \0 ", 3), "INVALID_CONTENT", "TXT包含NUL字符，不是有效规则文本。"},
      {"\xFF\xFE" "a\0", "INVALID_UTF8", "TXT必须使用UTF-8或UTF-8 BOM编码。"},
      {"\xC0\xAF", "INVALID_UTF8", "TXT必须使用UTF-8或UTF-8 BOM编码。"},
      {"\xED\xA0\x80", "INVALID_UTF8", "TXT必须使用UTF-8或UTF-8 BOM编码。"},
  };
  TempDir dir;
  const auto p = dir / "20260115_3.txt";
  for (const auto& c : cases) {
    write_all(p, c.bytes);
    const auto e = raised<InboxFileError>(stable_of(p));
    EXPECT_EQ(e.failure_type, c.type) << c.type;
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.content_hash, sha256_bytes(c.bytes));
  }
}

// Oversized files, files changed since the snapshot, files removed before the read and symbolic
// links are each refused. Only the size case is permanent; the others raise TransientImportError.
TEST(InboxRead, TooLargeChangedGoneAndLinkedFiles) {
  TempDir dir;
  const auto p = dir / "20260115_3.txt";
  write_all(p, std::string(MAX_FILE_SIZE + 1, 'a'));
  auto big = raised<InboxFileError>(stable_of(p));
  EXPECT_EQ(big.failure_type, "FILE_TOO_LARGE");
  EXPECT_EQ(big.reason, "TXT超过65536字节限制。");
  // An oversized file is refused without being hashed, so its content_hash is empty.
  EXPECT_EQ(big.content_hash, "");

  write_all(p, "规则");
  auto stable = stable_of(p);
  write_all(p, "规则2");
  auto changed = raised<TransientImportError>(stable);
  EXPECT_EQ(changed.code, "FILE_NOT_STABLE");
  EXPECT_EQ(changed.reason, "文件在稳定期结束后发生变化。");

  fs::remove(p);
  auto gone = raised<TransientImportError>(stable);
  EXPECT_EQ(gone.code, "TRANSIENT_FAILURE");
  EXPECT_EQ(gone.reason, "读取前无法取得文件状态。");

  // A symbolic link named like a rule file is never read.
  write_all(dir / "secret", "全部比赛\n滚球；金额=50");
  // A link cannot be snapshotted. Even a StableFile that pairs the link's path with the target's
  // snapshot is refused as transient, and it does not match the target's hash.
  fs::create_symlink(dir / "secret", p);
  EXPECT_THROW(snapshot(p), fs::filesystem_error);
  StableFile linked{p, "20260115_3", "20260115", 3, snapshot(dir / "secret")};
  EXPECT_EQ(raised<TransientImportError>(linked).reason, "读取前无法取得文件状态。");
  EXPECT_FALSE(file_matches(linked, sha256_bytes(read_all(dir / "secret"))));
}

// file_matches needs the exact hash text and an unchanged snapshot. An upper-cased hash, a
// modification time shifted by 3 seconds, or a removed file each give false.
TEST(InboxRead, FileMatchesOnlyTheSameBytesAndSnapshot) {
  TempDir dir;
  const auto p = dir / "20260115_3.txt";
  write_all(p, "abc");
  auto stable = stable_of(p);
  const std::string hash = sha256_bytes("abc");
  EXPECT_TRUE(file_matches(stable, hash));
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(file_matches(stable, upper));
  fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(3));
  EXPECT_FALSE(file_matches(stable, hash));
  fs::remove(p);
  EXPECT_FALSE(file_matches(stable, hash));
}

// Since .failed.txt and .2.failed.txt are taken, the first free name is .3.failed.txt, with a
// lower-case extension even though the source ends in .TXT. The footer follows a blank CRLF line.
TEST(InboxFailed, RenamesToTheFirstFreeNameAndAppendsTheFooter) {
  TempDir dir;
  const auto p = dir / "20260115_3.TXT";
  write_all(p, "原文");
  write_all(dir / "20260115_3.failed.txt", "x");
  write_all(dir / "20260115_3.2.failed.txt", "y");
  // Passes an explicit length of 15 bytes (space, six bytes, NUL, six bytes, space) so the NUL
  // survives. The footer shows the reason trimmed and with the NUL removed.
  const auto out = mark_failed(p, "EMPTY_FILE", std::string(" 原因\0文字 ", 15), at(2026, 1, 15, 9, 30, 12));
  EXPECT_EQ(out, dir / "20260115_3.3.failed.txt");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(read_all(out), "原文\r\n\r\n[FAILED]\r\n时间=2026-01-15 09:30:12 EST\r\n类型=EMPTY_FILE\r\n原因=原因文字\r\n");

  write_all(p, "b");
  // The next failure takes .4. A July time is labelled EDT, while January's is EST. An empty
  // reason is written as the default text "处理失败".
  const auto second = mark_failed(p, "X", "", at(2026, 7, 1, 8, 0, 0));
  EXPECT_EQ(second, dir / "20260115_3.4.failed.txt");
  EXPECT_EQ(read_all(second), "b\r\n\r\n[FAILED]\r\n时间=2026-07-01 08:00:00 EDT\r\n类型=X\r\n原因=处理失败\r\n");
}

// Trims the source id and prefixes "TXT:". An empty id still gets the prefix.
TEST(InboxKeys, ImportMetadataId) {
  EXPECT_EQ(import_metadata_id(" 20260115_3 "), "TXT:20260115_3");
  EXPECT_EQ(import_metadata_id(""), "TXT:");
}

// A missing file, a non-boolean value, a non-object, broken JSON or a BOM-prefixed file all read
// as off. Only an object whose "enabled" is the literal true reads as on.
TEST(InboxSwitch, OnlyLiteralTrueIsOn) {
  TempDir dir;
  const auto p = dir / "s.json";
  EXPECT_FALSE(load_switch(p));
  for (const char* text : {R"({"enabled": 1})", R"({"enabled": "true"})", "[true]", "{",
                           "\xEF\xBB\xBF{\"enabled\": true}"}) {
    write_all(p, text);
    EXPECT_FALSE(load_switch(p)) << text;
  }
  save_switch(true, p);
  EXPECT_EQ(read_all(p), "{\n  \"version\": 1,\n  \"enabled\": true\n}");
  EXPECT_TRUE(load_switch(p));
  // Saving creates the missing "sub" folder.
  save_switch(false, dir / "sub" / "s.json");
  EXPECT_FALSE(load_switch(dir / "sub" / "s.json"));
}

// Entries are kept per account and keyed by source id. Recording an existing id replaces it in
// place: 20260115_3 stays first even though it was rewritten after 20260115_4. The hash is stored
// lower-cased ("BB" becomes "bb").
TEST(InboxLedger, RecordsPerAccountInPlace) {
  TempDir dir;
  const auto p = dir / "ledger.json";
  EXPECT_FALSE(ledger_entry("acct", "20260115_3", p));
  // The extra 250 microseconds do not appear: processed_at is written to whole seconds with the
  // -05:00 offset.
  const auto when = at(2026, 1, 15, 9, 30, 12) + std::chrono::microseconds(250);
  record_ledger("acct", "20260115_3", "20260115", "ABCDEF", "FAILED", "", "EMPTY_FILE", p, when);
  record_ledger("acct", "20260115_4", "20260115", "aa", "IMPORTED", "r4", "", p, when);
  const auto entry = record_ledger("acct", "20260115_3", "20260115", "BB", "IMPORTED", "r3", "", p, when);
  EXPECT_EQ(entry.dump(), R"({"date":"20260115","source_id":"20260115_3","content_hash":"bb","status":"IMPORTED",)"
                          R"("rule_id":"r3","processed_at":"2026-01-15T09:30:12-05:00","failure_type":""})");
  const auto ledger = load_ledger(p);
  ASSERT_EQ(ledger["entries"]["acct"].size(), 2u);
  EXPECT_EQ(ledger["entries"]["acct"].begin().key(), "20260115_3");
  EXPECT_EQ(*ledger_entry("acct", "20260115_3", p), entry);
  // Another account never sees this account's entry.
  EXPECT_FALSE(ledger_entry("other", "20260115_3", p));

  // On rewrite, unknown top-level keys such as "extra" are kept, and version is set back to 1.
  write_all(p, R"({"version": 7, "extra": [1], "entries": {}})");
  record_ledger("acct", "s", "d", "", "FAILED", "", "X", p, when);
  const auto rewritten = load_ledger(p);
  EXPECT_EQ(rewritten["version"], 1);
  EXPECT_EQ(rewritten["extra"], qiv::Json::array({1}));
}

// Broken JSON, wrong shapes and invalid UTF-8 all throw LedgerUnreadableError on both read and
// record, and the file is left as it was. set_ledger_aside moves it to the first free
// ".unreadable" name, here ".unreadable.2", after which the missing ledger reads as having no
// entry.
TEST(InboxLedger, UnreadableFileIsNeverReplacedButSetAside) {
  TempDir dir;
  const auto p = dir / "ledger.json";
  for (const std::string bytes : {"{", "[]", R"({"entries": []})", R"({"entries": {"a": 3}})", "\xFF{}"}) {
    write_all(p, bytes);
    EXPECT_THROW(ledger_entry("acct", "x", p), LedgerUnreadableError) << bytes;
    EXPECT_THROW(record_ledger("acct", "x", "d", "", "FAILED", "", "X", p), LedgerUnreadableError);
    EXPECT_EQ(read_all(p), bytes);
  }
  write_all(p, "{");
  write_all(dir / "ledger.json.unreadable", "older");
  const auto aside = set_ledger_aside(p);
  EXPECT_EQ(aside, dir / "ledger.json.unreadable.2");
  EXPECT_EQ(read_all(aside), "{");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_FALSE(ledger_entry("acct", "x", p));
}

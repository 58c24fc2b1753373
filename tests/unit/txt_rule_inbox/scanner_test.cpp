// The inbox scanner on fake clocks: stability wait, order, back-off, pruning.
#include <gtest/gtest.h>

#include <filesystem>

#include "qiv_txt_rule_inbox/scanner.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace qiv_txt_rule_inbox;
using qiv::test::TempDir;
using qiv::test::write_all;

namespace {

// Monotonic seconds start at 1000 and wall time at 2026-01-15 09:00 Eastern. Tests move either one
// by assigning to these fields.
struct Clocks {
  double mono = 1000;
  EasternDateTime wall = *EasternDateTime::make(2026, 1, 15, 9, 0, 0);
};

struct Fixture {
  TempDir dir;
  Clocks clocks;
  // The scanner reads both clocks through the captured this pointer, so a change to clocks takes
  // effect on its next call.
  InboxScanner scanner{dir / "QIV_RULE_INBOX", [this] { return clocks.mono; }, [this] { return clocks.wall; }};
  fs::path inbox() const { return dir / "QIV_RULE_INBOX"; }
  fs::path put(const std::string& name, const std::string& bytes = "x") {
    fs::create_directories(inbox());
    write_all(inbox() / name, bytes);
    return inbox() / name;
  }
  // Scans once per second until a file is handed out, up to `limit` seconds.
  std::optional<StableFile> wait(double limit = 10) {
    for (double t = 0; t <= limit; t += 1) {
      if (auto s = scanner.next_stable()) return s;
      clocks.mono += 1;
    }
    return std::nullopt;
  }
};

// Builds the expected event list from (event name, file name) pairs.
std::vector<InboxScanEvent> ev(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<InboxScanEvent> out;
  for (auto [n, f] : list) out.push_back({n, f});
  return out;
}

}  // namespace

// The first scan creates the missing inbox folder and hands out nothing, and the empty folder
// still hands out nothing.
TEST(InboxScanner, MissingFolderIsCreated) {
  Fixture f;
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_TRUE(fs::is_directory(f.inbox()));
  EXPECT_FALSE(f.scanner.next_stable());
}

TEST(InboxScanner, HandsOutAfterFiveUnchangedSecondsAndAgainUntilForgotten) {
  Fixture f;
  const auto p = f.put("20260115_3.txt", "abc");
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_3.txt"}}));
  EXPECT_TRUE(f.scanner.drain_events().empty());
  f.clocks.mono += 4.9;
  EXPECT_FALSE(f.scanner.next_stable());
  f.clocks.mono += 0.1;
  const auto s = f.scanner.next_stable();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->path, p);
  EXPECT_EQ(s->source_id, "20260115_3");
  EXPECT_EQ(s->date_text, "20260115");
  EXPECT_EQ(s->sequence, 3);
  EXPECT_EQ(s->snapshot, snapshot(p));
  EXPECT_EQ(f.scanner.next_stable(), s);
  EXPECT_TRUE(f.scanner.drain_events().empty());
  f.scanner.forget(p);
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_3.txt"}}));
}

// A write 3 seconds in logs STABILITY_RESET and restarts the wait. Stability then takes another
// full 5 seconds: 4.5 is not enough, 5.0 is.
TEST(InboxScanner, AChangeRestartsTheWait) {
  Fixture f;
  const auto p = f.put("20260115_3.txt", "abc");
  f.scanner.next_stable();
  f.clocks.mono += 3;
  write_all(p, "abcdef");
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_3.txt"}, {"STABILITY_RESET", "20260115_3.txt"}}));
  f.clocks.mono += 4.5;
  EXPECT_FALSE(f.scanner.next_stable());
  f.clocks.mono += 0.5;
  EXPECT_TRUE(f.scanner.next_stable());
}

// Only regular files named date_sequence.txt for today count, with the extension in any case. They
// sort by numeric sequence, so 2 comes before 10. name_key is the lower-cased name.
TEST(InboxScanner, OrderSequenceNumbersAndNames) {
  Fixture f;
  f.put("20260115_10.txt");
  f.put("20260115_2.TXT");
  f.put("20260114_1.txt");                // yesterday: left alone
  f.put("20260116_1.txt");                // tomorrow
  f.put("20260115_1.failed.txt");         // marked failed
  f.put("20260115_1.txt.bak");            // extra suffix
  f.put("202601151.txt");                 // no underscore
  f.put("2026011_1.txt");                 // seven-digit date
  fs::create_directory(f.inbox() / "20260115_0.txt");  // a folder
  fs::create_symlink(f.inbox() / "20260115_10.txt", f.inbox() / "20260115_1.txt");  // a link
  const auto files = f.scanner._today_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].sequence, 2);
  EXPECT_EQ(files[0].name_key, "20260115_2.txt");
  EXPECT_EQ(files[1].sequence, 10);

  const auto first = f.wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->source_id, "20260115_2");
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_2.TXT"}}));
  // The handed-out file must be removed and forgotten before the scanner moves on to sequence 10.
  // The file from yesterday stays on disk.
  fs::remove(first->path);
  f.scanner.forget(first->path);
  const auto second = f.wait();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sequence, 10);
  EXPECT_TRUE(fs::exists(f.inbox() / "20260114_1.txt"));
}

// Full-width digits are read as numbers, so 12 sorts after 3.
TEST(InboxScanner, FullWidthSequenceDigitsCount) {
  Fixture f;
  f.put("20260115_\xEF\xBC\x91\xEF\xBC\x92.txt");  // １２
  f.put("20260115_3.txt");
  const auto files = f.scanner._today_files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].sequence, 3);
  EXPECT_EQ(files[1].sequence, 12);
}

// defer_transient returns 5, 15, 30 and 60 seconds, then stays at 60. Each time the file is held
// back until the whole delay has passed, 0.5 s early not being enough.
TEST(InboxScanner, BackOffSteps) {
  Fixture f;
  const auto p = f.put("20260115_3.txt");
  auto s = f.wait();
  ASSERT_TRUE(s);
  for (double expected : {5.0, 15.0, 30.0, 60.0, 60.0}) {
    EXPECT_EQ(f.scanner.defer_transient(*s), expected);
    f.clocks.mono += expected - 0.5;
    EXPECT_FALSE(f.scanner.next_stable());
    f.clocks.mono += 0.5;
    EXPECT_EQ(f.scanner.next_stable(), s);
  }
  // After forget, the back-off starts again at 5.
  f.scanner.forget(p);
  s = f.wait();
  EXPECT_EQ(f.scanner.defer_transient(*s), 5.0);
  // A change while deferred drops the retry and waits again without an event.
  f.scanner.drain_events();
  write_all(p, "changed");
  f.clocks.mono += 10;
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"STABILITY_RESET", "20260115_3.txt"}}));
  s = f.wait();
  ASSERT_TRUE(s);
  EXPECT_EQ(f.scanner.defer_transient(*s), 5.0);
}

// A lower sequence that appears while a higher file is deferred is handed out first. The deferred
// file keeps its back-off step, so its next deferral is 15 seconds.
TEST(InboxScanner, ALowerSequenceOvertakesADeferredFile) {
  Fixture f;
  f.put("20260115_5.txt");
  auto s = f.wait();
  ASSERT_TRUE(s);
  EXPECT_EQ(f.scanner.defer_transient(*s), 5.0);
  f.scanner.drain_events();
  const auto low = f.put("20260115_1.txt");
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_1.txt"}}));
  auto first = f.wait();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sequence, 1);
  fs::remove(low);
  f.clocks.mono += 1;
  // The seconds spent waiting for sequence 1 already cover the deferred file's 5-second delay, so
  // one more second releases it.
  EXPECT_EQ(f.scanner.next_stable(), s);  // its wait and back-off have passed
  EXPECT_EQ(f.scanner.defer_transient(*s), 15.0);
}

// When the Eastern wall clock passes midnight, only the new day's file is discovered, and the old
// file stays on disk untouched.
TEST(InboxScanner, EasternMidnightPrunesTheOldDay) {
  Fixture f;
  f.clocks.wall = *EasternDateTime::make(2026, 1, 15, 23, 59, 58);
  f.put("20260115_1.txt");
  f.put("20260116_1.txt");
  auto s = f.wait();
  ASSERT_TRUE(s);
  f.scanner.defer_transient(*s);
  f.scanner.drain_events();
  f.clocks.wall = *EasternDateTime::make(2026, 1, 16, 0, 0, 1);
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260116_1.txt"}}));
  EXPECT_TRUE(fs::exists(f.inbox() / "20260115_1.txt"));
  // Back on the old day (clock set back) the old file is new again: its state was pruned.
  f.clocks.wall = *EasternDateTime::make(2026, 1, 15, 23, 0, 0);
  EXPECT_FALSE(f.scanner.next_stable());
  EXPECT_EQ(f.scanner.drain_events(), ev({{"DISCOVERED", "20260115_1.txt"}}));
}

/*
 * Gives tests a state file of their own in a temporary directory, a fake wall clock, and a count
 * of how often that file is saved. StateFileTest points the state path and the default clock at
 * its own in SetUp and puts the previous ones back in TearDown. SaveCounter watches the file's
 * directory for files moved in under the state file's name, so each whole-file save shows up as
 * one event. live_game builds a game record with a fixed league and kick-off text.
 */
#pragma once
// A state file of the test's own, a count of its saves (each whole-file save renames its
// temporary file onto the state file, which inotify reports), and a fake wall clock.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_3/game_record.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/json_file.hpp"

namespace qiv::test {

class SaveCounter {
 public:
  // The watch is on the parent directory with IN_MOVED_TO, and only the file name is kept to match
  // against event names. Non-blocking, so take can drain without waiting.
  explicit SaveCounter(const std::filesystem::path& file) : name_(file.filename().string()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
  }
  ~SaveCounter() { ::close(fd_); }
  SaveCounter(const SaveCounter&) = delete;
  SaveCounter& operator=(const SaveCounter&) = delete;

  // The saves since the last call.
  int take() {
    int count = 0;
    // Aligned so the casts below see properly aligned event headers; one read may return several
    // events.
    alignas(inotify_event) char buf[8192];
    // The descriptor is non-blocking, so read fails once nothing is pending and the loop ends
    // instead of waiting.
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // Moves of other names into the directory are ignored, so only arrivals under the state
        // file's name count.
        if (ev->len > 0 && name_ == ev->name) ++count;
        // An event is a fixed header followed by len bytes of name, so this steps to the next
        // event in the buffer.
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return count;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous path and clock are kept so that TearDown can restore them for later tests.
    previous_path_ = qiv_rule_runner_v3_3::STATE_PATH();
    qiv_rule_runner_v3_3::set_STATE_PATH(path_);
    previous_clock_ = set_default_clock(clock_);
    // Created after the path is set; the directory exists because dir_ is constructed before
    // path_.
    saves_ = std::make_unique<SaveCounter>(path_);
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    qiv_rule_runner_v3_3::set_STATE_PATH(previous_path_);
  }
  // Reads straight from the file on disk.
  Json stored() const { return qiv_rule_runner_v3_3::load_state(path_); }
  // Counts saves since the last call, so a test can check the saves caused by a single step.
  int saves() { return saves_->take(); }

  TempDir dir_;
  // Depends on dir_ being declared, and therefore built, before it.
  std::filesystem::path path_ = dir_ / "qiv_rule_state_v3_4_auto.json";
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::unique_ptr<SaveCounter> saves_;

 private:
  std::filesystem::path previous_path_;
  std::shared_ptr<Clock> previous_clock_;
};

// A live game as the live list gives it.
inline qiv_rule_runner_v3_3::GameRecord live_game(const std::string& gid, const std::string& gidm,
                                                  const std::string& home = "Arsenal",
                                                  const std::string& away = "Chelsea") {
  // Only identity, teams, league and kick-off text are set; every other field keeps the GameRecord
  // default.
  qiv_rule_runner_v3_3::GameRecord g;
  g.gid = gid;
  g.gidm = gidm;
  g.home = home;
  g.away = away;
  g.league = "英格兰超级联赛";
  g.datetime = "12-31 03:00p";
  return g;
}

}  // namespace qiv::test

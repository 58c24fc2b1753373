#pragma once
// Decides which rule file of the inbox comes next and when it may be read: today's
// (US-Eastern) files in sequence order, the first one only, once its size and
// modification time stayed unchanged for FILE_STABLE_SECONDS; a file whose import
// failed for a passing reason waits 5, 15, 30, then 60 s. Reads no content, keeps its
// state in memory, serves one caller.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qiv_txt_rule_inbox/inbox_files.hpp"

namespace qiv_txt_rule_inbox {

struct InboxScanEvent {
  std::string name;  // "DISCOVERED" or "STABILITY_RESET"
  std::string file;
  friend bool operator==(const InboxScanEvent&, const InboxScanEvent&) = default;
};

struct TodayFile {
  long long sequence = 0;
  std::string name_key;  // case-folded name
  std::string date_text;
  Path path;
};

class InboxScanner {
 public:
  using Monotonic = std::function<double()>;
  using LocalNow = std::function<EasternDateTime()>;

  explicit InboxScanner(Path inbox_dir = INBOX_DIR(), Monotonic monotonic = nullptr, LocalNow local_now = nullptr);

  void ensure_directory() const;
  std::optional<StableFile> next_stable();
  double defer_transient(const StableFile& stable);
  void forget(const Path& path);
  std::vector<InboxScanEvent> drain_events();
  std::vector<TodayFile> _today_files() const;

  const Path& inbox_dir() const { return inbox_dir_; }

 private:
  struct Observed {
    FileSnapshot snapshot;
    double first_seen = 0;
  };
  struct Retry {
    int attempt = 0;
    double ready_at = 0;
    FileSnapshot snapshot;
  };
  Path inbox_dir_;
  Monotonic monotonic_;
  LocalNow local_now_;
  std::map<std::string, Observed> observed_;
  std::map<std::string, Retry> retry_;
  std::vector<InboxScanEvent> events_;
};

// The value of a run of decimal digits of any script; nullopt when it overflows.
std::optional<long long> digits_value(const std::string& digits);

}  // namespace qiv_txt_rule_inbox

// Every local JSON document, read and written the one way: the whole file is the
// document (a NUL byte anywhere or text after it is refused), only a regular file of
// at most its kind's size is read (a FIFO or folder is refused at once, never waited
// on), a refusal never quotes the file, and a write never goes through a link planted
// at its temporary name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "qiv_app_paths/app_paths.hpp"
#include "qiv_credentials/protected_json.hpp"
#include "qiv_pc_chrome_identity/exchange_files.hpp"
#include "qiv_pc_control/embedded_browser/profile_preferences.hpp"
#include "qiv_pc_control/rules_file.hpp"
#include "qiv_rule_runner_v3_3/documents.hpp"
#include "qiv_rule_runner_v3_5_auto/rule_loading.hpp"
#include "qiv_rule_runner_v3_5_auto/verified_markets.hpp"
#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/json_bounded.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kSecret = "hunter2-secret";
constexpr const char* kRefused = "(refused)";

// One kind of local document: where it lies, a document it accepts, its reader (the
// refusal's text, kRefused for a reader that only says no, "" when a document was
// read) and, for the kinds written through a fixed temporary name, its writer.
struct DocumentKind {
  const char* name;
  std::function<fs::path(const fs::path& data)> where;
  std::string valid;
  size_t cap;
  std::function<std::string(const fs::path&)> read;
  std::function<void(const fs::path&)> write;               // empty: not written by name
  std::function<fs::path(const fs::path&)> temporary_of;    // the writer's temporary name
};

template <typename F>
std::string refusal_of(F&& f) {
  try {
    f();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

class LocalDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QIV_PC_ACCOUNT_KEY");
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("QIV_PC_APP_DIR", (tmp_ / "program").string());
    env_.set("QIV_PC_USER_DATA_DIR", (tmp_ / "data").string());
    env_.set("QIV_PC_SEALING_KEY_FILE", (tmp_ / "keys" / "sealing.key").string());
    qiv_app_paths::reload_for_tests();
    data_ = qiv_app_paths::USER_DATA_DIR();
    fs::create_directories(data_);
    const fs::path sealed = tmp_ / "sealed.dat";
    qiv_credentials::_save_protected_json(sealed, Json{{"user", "u"}}, "测试记录");
    sealed_valid_ = read_all(sealed);
  }
  void TearDown() override {
    env_.unset("QIV_PC_USER_DATA_DIR");
    qiv_app_paths::reload_for_tests();
  }

  std::vector<DocumentKind> kinds() const {
    namespace b = qiv_rule_runner_v3_3;
    using json::tmp_appending;
    using json::tmp_replacing_extension;
    const auto in_data = [](const char* name) { return [name](const fs::path& data) { return data / name; }; };
    return {
        {"runner rules", in_data("runner_rules.json"), R"({"rules": []})", json::kRulesFileCap,
         [](const fs::path& p) { return refusal_of([&] { b::load_rules(p); }); }, {}, {}},
        {"engine state", in_data("qiv_rule_state_v3_4_auto.json"), json::dump(b::new_state()), json::kStateFileCap,
         [](const fs::path& p) { return refusal_of([&] { b::load_state(p); }); },
         [](const fs::path& p) { b::save_state(b::new_state(), p); }, tmp_replacing_extension},
        {"verified markets", in_data("qiv_market_verified_v3_5.json"), "{}", json::kSmallFileCap,
         [](const fs::path& p) { return refusal_of([&] { qiv_rule_runner_v3_5_auto::load_verified(p); }); }, {}, {}},
        {"identity marker", in_data("identity.json"), R"({"generation": 1})", json::kSmallFileCap,
         [](const fs::path& p) { return qiv_pc_chrome_identity::_read_json(p) ? "" : kRefused; }, {}, {}},
        {"control program rules", [](const fs::path&) { return qiv_app_paths::RULES_PATH(); },
         R"({"version": "3.3", "rules": []})", json::kRulesFileCap,
         [](const fs::path&) { return refusal_of([] { qiv_pc_control::load_doc(); }); },
         [](const fs::path&) { qiv_pc_control::save_doc(Json{{"version", "3.3"}, {"rules", Json::array()}}); },
         tmp_replacing_extension},
        {"inbox ledger", in_data("ledger.json"), R"({"version": 1, "entries": {}})", json::kLedgerFileCap,
         [](const fs::path& p) { return refusal_of([&] { qiv_txt_rule_inbox::load_ledger(p); }); },
         [](const fs::path& p) { qiv_txt_rule_inbox::record_ledger("acct", "src", "2024-01-01", "h", "IMPORTED", {}, {}, p); },
         tmp_appending},
        {"inbox switch", in_data("switch.json"), R"({"enabled": true})", json::kSmallFileCap,
         [](const fs::path& p) { return qiv_txt_rule_inbox::load_switch(p) ? "" : kRefused; },
         [](const fs::path& p) { qiv_txt_rule_inbox::save_switch(true, p); }, tmp_appending},
        {"protected record", in_data("record.dat"), sealed_valid_, json::kSmallFileCap,
         [](const fs::path& p) { return refusal_of([&] { qiv_credentials::_load_protected_json(p, "测试记录"); }); },
         [](const fs::path& p) { qiv_credentials::_save_protected_json(p, Json{{"user", "u"}}, "测试记录"); },
         tmp_appending},
        {"browser preferences", [](const fs::path& data) { return data / "profile" / "Default" / "Preferences"; },
         R"({"credentials_enable_service": false, "profile": {"password_manager_enabled": false}})",
         json::kBrowserFileCap,
         [](const fs::path& p) {
           return qiv_pc_control::disable_browser_password_saving(p.parent_path().parent_path()) ? "" : kRefused;
         },
         {}, {}},
    };
  }

  TempDir tmp_;
  ScopedEnv env_;
  fs::path data_;
  std::string sealed_valid_;
};

// What stands at a path, to tell that a refused read changed nothing.
struct Standing {
  fs::file_type type;
  std::string bytes;
  bool operator==(const Standing&) const = default;
};
Standing standing(const fs::path& p) {
  const fs::file_type type = fs::symlink_status(p).type();
  return {type, type == fs::file_type::regular ? read_all(p) : std::string()};
}

// Runs the read on its own thread: a read that waits on a FIFO fails the test, and the
// FIFO is then opened and closed from this side so the read ends and the test goes on.
std::string read_with_watchdog(const char* name, const std::function<std::string(const fs::path&)>& read,
                               const fs::path& path) {
  std::packaged_task<std::string()> task([&] { return read(path); });
  std::future<std::string> result = task.get_future();
  std::thread reader(std::move(task));
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << name << ": the read waited on the FIFO";
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return result.get();
}

TEST_F(LocalDocumentsTest, EveryKindRefusesWhatIsNotExactlyOneDocumentAndChangesNothing) {
  for (const DocumentKind& kind : kinds()) {
    const fs::path path = kind.where(data_);
    fs::create_directories(path.parent_path());
    write_all(path, kind.valid);
    ASSERT_EQ(kind.read(path), "") << kind.name << " reads its valid document";

    const std::string inside = kind.valid.substr(0, 1) + std::string(1, '\0') + kind.valid.substr(1);
    const struct {
      const char* what;
      std::function<void()> make;
      const char* reason;  // in the text of a reader that gives one
    } cases[] = {
        {"NUL inside", [&] { write_all(path, inside); }, "空字符（NUL）"},
        {"NUL after the document",
         [&] { write_all(path, kind.valid + std::string(1, '\0') + R"({"password": ")" + kSecret + "\"}"); },
         "空字符（NUL）"},
        {"text after the document", [&] { write_all(path, kind.valid + "\n" + kSecret); }, "文档之后还有其他内容"},
        {"broken text", [&] { write_all(path, std::string("{\"password\": \"") + kSecret); }, "意外结束"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "不是普通文件"},
        {"folder", [&] { fs::create_directory(path); }, "不是普通文件"},
        {"over the cap",
         [&] {
           write_all(path, kind.valid);
           fs::resize_file(path, kind.cap + 1);
         },
         "文件过大"},
    };
    for (const auto& c : cases) {
      fs::remove_all(path);
      c.make();
      const Standing before = standing(path);
      const std::string refusal = read_with_watchdog(kind.name, kind.read, path);
      EXPECT_NE(refusal, "") << kind.name << ", " << c.what;
      EXPECT_EQ(refusal.find(kSecret), std::string::npos) << kind.name << ", " << c.what << ": " << refusal;
      EXPECT_EQ(refusal.find("last read"), std::string::npos) << kind.name << ", " << c.what << ": " << refusal;
      if (refusal != kRefused && refusal.find("Error") == std::string::npos) {  // a reader that says why
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << kind.name << ", " << c.what << ": " << refusal;
        EXPECT_NE(refusal.find(path.string()), std::string::npos) << kind.name << ", " << c.what << ": " << refusal;
      }
      EXPECT_EQ(standing(path), before) << kind.name << ", " << c.what;
    }
    fs::remove_all(path);
  }
}

TEST_F(LocalDocumentsTest, WritersNeverGoThroughALinkAtTheirTemporaryName) {
  for (const DocumentKind& kind : kinds()) {
    if (!kind.write) continue;
    const fs::path path = kind.where(data_);
    fs::create_directories(path.parent_path());
    const fs::path victim = tmp_ / "victim.txt";
    write_all(victim, "victim bytes");
    const fs::path temporary = kind.temporary_of(path);
    fs::remove(temporary);
    fs::create_symlink(victim, temporary);
    kind.write(path);
    EXPECT_EQ(read_all(victim), "victim bytes") << kind.name;
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << kind.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << kind.name;
    EXPECT_EQ(kind.read(path), "") << kind.name << " reads what it wrote";
    fs::remove(path);
  }
}

// The rules file's fingerprint, taken on every pass of the runner's loop, reads no
// special file and hashes nothing over the rules cap.
TEST_F(LocalDocumentsTest, TheRulesFingerprintReadsOnlyARegularFileWithinTheCap) {
  const fs::path path = data_ / "rules.json";
  const auto fingerprint = [](const fs::path& p) { return qiv_rule_runner_v3_5_auto::rules_file_signature(p); };
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(read_with_watchdog("fingerprint", fingerprint, path).rfind("__ERROR__:", 0), 0u);
  fs::remove(path);
  write_all(path, "{}");
  const std::string small = fingerprint(path);
  fs::resize_file(path, json::kRulesFileCap + 1);
  const std::string over = fingerprint(path);
  EXPECT_EQ(over.rfind("__ERROR__:", 0), 0u) << over;
  EXPECT_NE(over, small);
}

// Replies (vendor service, the site's wagers list, the DevTools list and messages)
// are read by the same rule; the DevTools messages' reader throws the library's error.
TEST(JsonReplies, TheWholeReplyIsTheDocumentAndRefusalsNeverQuoteIt) {
  const std::string doc = R"({"wagers": [], "token": "x"})";
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {doc.substr(0, 5) + std::string(1, '\0') + doc.substr(5), "第 1 行第 6 列（第 6 字节）处有空字符（NUL）"},
      {doc + std::string(1, '\0') + kSecret, "空字符（NUL）"},
      {doc + " " + kSecret, "第 1 行第 30 列（第 30 字节）起，文档之后还有其他内容"},
      {"{\n  \"a\": " + std::string(kSecret) + "}", "第 2 行第 8 列（第 10 字节）处不是有效的 JSON"},
      {"[1e999]", "的数值超出范围"},
      {"{\"password\": \"" + std::string(kSecret), "意外结束"},
  };
  for (const auto& c : cases) {
    const auto parsed = json::parse_outside(c.text);
    ASSERT_TRUE(std::holds_alternative<json::ParseFailure>(parsed)) << c.reason;
    const std::string& reason = std::get<json::ParseFailure>(parsed).reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(reason.find(kSecret), std::string::npos) << reason;
    EXPECT_FALSE(json::parse_bounded(c.text));
    try {
      json::parse_devtools_message(c.text);
      ADD_FAILURE() << "DevTools message read: " << c.reason;
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(json::parse_bounded(doc + " \r\n\t"), json::parse_bounded(doc));
}

}  // namespace
}  // namespace qiv::test

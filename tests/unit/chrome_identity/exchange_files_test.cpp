// The identity marker and the app-window recovery exchange files.
#include "qiv_pc_chrome_identity/exchange_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/error_message.hpp"
#include "support/temp_dir.hpp"
#include "support/user_data_test.hpp"
#include "util/clock.hpp"

namespace ci = qiv_pc_chrome_identity;
namespace fs = std::filesystem;

namespace qiv::test {
namespace {

// Checks the module that writes and reads the identity marker and the app-window recovery request
// and response files below a per-test user data folder. During each test the fixture installs a
// fake clock as the default, so updated_at values are predictable, and TearDown puts the previous
// clock back. put creates any missing parent folders before writing raw bytes. temporary_files
// counts leftover ".tmp" files, so a test can show that a write left none behind. The tests cover
// the marker's key order and file text, which fields carry over between writes for the same pid,
// explicit clears, refused updates that must leave the file unchanged, and clearing the exchange
// by generation.
class ExchangeFilesTest : public UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    previous_clock_ = set_default_clock(clock_);
  }
  void TearDown() override {
    set_default_clock(previous_clock_);
    UserDataTest::TearDown();
  }
  void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    write_all(p, bytes);
  }
  // Files ending in ".tmp" anywhere below the user data folder.
  int temporary_files() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(user_data_))
      n += e.path().extension() == ".tmp" ? 1 : 0;
    return n;
  }
  // Writes a marker for pid with every binding field set: window 5, host 9, target "T1", verified,
  // generation 3. The carry and clear tests start from this state.
  Json full_marker_for(int pid) {
    ci::MarkerUpdate u;
    u.window_hwnd = 5;
    u.host_hwnd = 9;
    u.target_id = "T1";
    u.app_mode_verified = true;
    u.recovery_generation = 3;
    return ci::write_identity_marker(Json{{"pid", pid}, {"browser", "Chrome/156"}}, u);
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<Clock> previous_clock_;
};

TEST_F(ExchangeFilesTest, MarkerFileLayout) {
  Json written = full_marker_for(100);
  // The file holds the returned document dumped with an indent of 2, so the text on disk is the
  // pretty form of what the call returns.
  EXPECT_EQ(read_all(ci::IDENTITY_PATH()), json::dump(written, 2));
  // The key order is fixed: schema 2, port 9333, pid, profile (the profile folder path), browser,
  // then updated_at from the fake clock, then the binding fields.
  EXPECT_EQ(json::dump(written, -1),
            R"({"schema":2,"port":9333,"pid":100,"profile":")" + ci::PROFILE_DIR().string() +
                R"(","browser":"Chrome/156","updated_at":1800000000,"window_hwnd":5,"host_hwnd":9,)"
                R"("target_id":"T1","app_mode_verified":true,"recovery_generation":3})");
  EXPECT_EQ(ci::read_identity_marker(), written);
  EXPECT_EQ(temporary_files(), 0);
}

TEST_F(ExchangeFilesTest, UnreadableMarkersReadAsNothingAndAreWrittenOver) {
  // None of these is a usable object: an array, broken JSON, empty text, a bare string, and an
  // object preceded by a byte order mark. Each reads as nullopt, and a fresh write replaces it
  // without carrying any binding.
  for (const char* bytes : {"[1, 2]", "{not json", "", "\"text\"", "\xEF\xBB\xBF{}"}) {
    SCOPED_TRACE(bytes);
    put(ci::IDENTITY_PATH(), bytes);
    EXPECT_EQ(ci::read_identity_marker(), std::nullopt);
    Json m = ci::write_identity_marker(Json{{"pid", 100}});
    EXPECT_FALSE(m.contains("window_hwnd"));
    EXPECT_EQ(ci::read_identity_marker(), m);
  }
  // 100000 nested brackets must come back as nullopt rather than making the read fail.
  std::string deep(100000, '[');
  put(ci::IDENTITY_PATH(), deep);
  EXPECT_EQ(ci::read_identity_marker(), std::nullopt);
}

TEST_F(ExchangeFilesTest, SameProcessKeepsTheBindingAnotherDropsIt) {
  full_marker_for(100);
  clock_->advance(std::chrono::seconds(10));
  // The pid is given as the string "100" yet counts as the same process as the numeric 100. So
  // every binding field carries over, while browser and updated_at (1800000000 + 10) take the new
  // values.
  Json same = ci::write_identity_marker(Json{{"pid", "100"}, {"browser", "Chrome/157"}});
  EXPECT_EQ(same["window_hwnd"], 5);
  EXPECT_EQ(same["host_hwnd"], 9);
  EXPECT_EQ(same["target_id"], "T1");
  EXPECT_EQ(same["app_mode_verified"], true);
  EXPECT_EQ(same["recovery_generation"], 3);
  EXPECT_EQ(same["browser"], "Chrome/157");
  EXPECT_EQ(same["updated_at"], 1800000010);

  // pid 200 is another process, so no binding field carries over, and browser becomes the empty
  // string when it is not given.
  Json other = ci::write_identity_marker(Json{{"pid", 200}});
  for (const char* key : {"window_hwnd", "host_hwnd", "target_id", "app_mode_verified", "recovery_generation"})
    EXPECT_FALSE(other.contains(key)) << key;
  EXPECT_EQ(other["browser"], "");
}

TEST_F(ExchangeFilesTest, GivenValuesAndCarryRules) {
  full_marker_for(100);
  ci::MarkerUpdate zero;
  zero.window_hwnd = 0;
  zero.target_id = "";
  Json m = ci::write_identity_marker(Json{{"pid", 100}}, zero);
  EXPECT_EQ(m["window_hwnd"], 0);   // given 0 is stored
  EXPECT_EQ(m["target_id"], "T1");  // an empty target carries the old one

  ci::MarkerUpdate not_verified;
  not_verified.app_mode_verified = false;
  ci::write_identity_marker(Json{{"pid", 100}}, not_verified);
  EXPECT_FALSE(ci::write_identity_marker(Json{{"pid", 100}}).contains("app_mode_verified"));  // false not carried
}

TEST_F(ExchangeFilesTest, ClearingTheWindowBindingAndTheTarget) {
  full_marker_for(100);
  ci::MarkerUpdate clear;
  // With both clears set, the window_hwnd 77 given in the same update is dropped along with
  // host_hwnd and app_mode_verified. The newly given recovery_generation 7 is still stored.
  clear.clear_window_binding = true;
  clear.clear_target_id = true;
  clear.window_hwnd = 77;  // dropped with the binding
  clear.recovery_generation = 7;
  Json m = ci::write_identity_marker(Json{{"pid", 100}}, clear);
  EXPECT_FALSE(m.contains("window_hwnd"));
  EXPECT_FALSE(m.contains("host_hwnd"));
  EXPECT_FALSE(m.contains("target_id"));
  EXPECT_FALSE(m.contains("app_mode_verified"));
  EXPECT_EQ(m["recovery_generation"], 7);

  full_marker_for(100);
  ci::MarkerUpdate clear_only;
  clear_only.clear_window_binding = true;
  // Clearing only the window binding also removes the carried recovery_generation and
  // app_mode_verified but keeps target_id.
  m = ci::write_identity_marker(Json{{"pid", 100}}, clear_only);
  EXPECT_FALSE(m.contains("recovery_generation"));
  EXPECT_FALSE(m.contains("app_mode_verified"));
  EXPECT_EQ(m["target_id"], "T1");
}

TEST_F(ExchangeFilesTest, RefusedWritesLeaveTheMarker) {
  Json before = full_marker_for(100);
  // The raw bytes are taken before the refused writes, so the final check proves that not even the
  // formatting changed.
  const std::string bytes = read_all(ci::IDENTITY_PATH());
  ci::MarkerUpdate both;
  both.clear_target_id = true;
  both.target_id = "T2";
  // Setting and clearing target_id in one update is refused with invalid_argument.
  EXPECT_EQ(error_message<std::invalid_argument>([&] { ci::write_identity_marker(Json{{"pid", 100}}, both); }),
            "不能同时设置和清除 Chrome target_id。");
  ci::MarkerUpdate bad_handle;
  bad_handle.window_hwnd = "0x1f";
  // A missing pid, a null pid, a non-numeric pid string and a window handle given as text each
  // throw invalid_argument.
  for (const auto& [identity, update] :
       {std::pair{Json::object(), ci::MarkerUpdate{}}, std::pair{Json{{"pid", nullptr}}, ci::MarkerUpdate{}},
        std::pair{Json{{"pid", "abc"}}, ci::MarkerUpdate{}}, std::pair{Json{{"pid", 100}}, bad_handle}}) {
    EXPECT_THROW(ci::write_identity_marker(identity, update), std::invalid_argument) << json::dump(identity, -1);
  }
  EXPECT_EQ(read_all(ci::IDENTITY_PATH()), bytes);
}

TEST_F(ExchangeFilesTest, AFailedReplaceKeepsTheTargetAndLeavesNoTemporaryFile) {
  fs::create_directories(ci::APP_RECOVERY_REQUEST_PATH());  // a folder cannot be replaced by a file
  // The replace step throws filesystem_error; afterwards the folder still stands and no ".tmp"
  // file remains.
  EXPECT_THROW(ci::write_app_recovery_request(Json{{"generation", 1}}), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_EQ(temporary_files(), 0);
}

TEST_F(ExchangeFilesTest, ExchangeDocumentsGetSchemaOne) {
  // Whatever schema the caller passes is replaced with 1 in the same key position, between
  // generation and note. Non-ASCII text is written into the file as is, not escaped.
  Json req = ci::write_app_recovery_request(Json{{"generation", 4}, {"schema", 9}, {"note", "中文"}});
  EXPECT_EQ(json::dump(req, -1), R"({"generation":4,"schema":1,"note":"中文"})");
  EXPECT_EQ(read_all(ci::APP_RECOVERY_REQUEST_PATH()), "{\n  \"generation\": 4,\n  \"schema\": 1,\n  \"note\": \"中文\"\n}");
  // A null document is written as an object holding only schema 1, while a non-object such as an
  // array is refused.
  Json resp = ci::write_app_recovery_response(Json());
  EXPECT_EQ(json::dump(resp, -1), R"({"schema":1})");
  EXPECT_EQ(ci::read_app_recovery_request(), req);
  EXPECT_EQ(ci::read_app_recovery_response(), resp);
  EXPECT_THROW(ci::write_app_recovery_request(Json::array()), std::invalid_argument);
  EXPECT_EQ(temporary_files(), 0);
}

TEST_F(ExchangeFilesTest, ClearingTheExchangeByGeneration) {
  // The request's generation 5 matches, so it is removed; the response's generation 4 does not, so
  // it stays.
  ci::write_app_recovery_request(Json{{"generation", 5}});
  ci::write_app_recovery_response(Json{{"generation", 4}});
  ci::clear_app_recovery_exchange(5);
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_TRUE(fs::exists(ci::APP_RECOVERY_RESPONSE_PATH()));

  // A response without a generation is removed by a clear for 5, and a clear when neither file
  // exists does not throw.
  put(ci::APP_RECOVERY_RESPONSE_PATH(), "{}");
  ci::clear_app_recovery_exchange(5);
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_RESPONSE_PATH()));
  EXPECT_NO_THROW(ci::clear_app_recovery_exchange(5));  // neither file exists

  // A request file that is not JSON is removed, and a response generation given as the string "5"
  // counts as 5.
  put(ci::APP_RECOVERY_REQUEST_PATH(), "not json");
  ci::write_app_recovery_response(Json{{"generation", "5"}});
  ci::clear_app_recovery_exchange(5);
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_RESPONSE_PATH()));

  ci::write_app_recovery_request(Json{{"generation", 3}});
  ci::write_app_recovery_response(Json{{"generation", 2}});
  // With no generation given, both files are removed whatever generations they hold.
  ci::clear_app_recovery_exchange();
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_REQUEST_PATH()));
  EXPECT_FALSE(fs::exists(ci::APP_RECOVERY_RESPONSE_PATH()));

  // A generation that is text but not a number makes the clear throw invalid_argument and leaves
  // the request in place.
  ci::write_app_recovery_request(Json{{"generation", "five"}});
  EXPECT_THROW(ci::clear_app_recovery_exchange(5), std::invalid_argument);
  EXPECT_TRUE(fs::exists(ci::APP_RECOVERY_REQUEST_PATH()));
}

}  // namespace
}  // namespace qiv::test

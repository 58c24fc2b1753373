/*
 * Tests the JSON file helpers. dump writes members in insertion order, keeps UTF-8 text as itself
 * and indents by two, or writes one line at -1. The tmp_ functions name a temporary beside the
 * target. write_json_atomic writes that temporary, flushes it, renames it over the target and then
 * flushes the folder; read_file reads a file back under a size cap. The failure tests replace the
 * fsync call through fsync_slot with a ScopedHook, then check which content the target keeps and
 * how the FileError message names the failed step and file.
 */
#include "util/json_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace qiv {
namespace {

TEST(JsonFile, DumpKeepsOrderAndUtf8WithIndentTwo) {
  Json doc = Json::object();
  doc["version"] = "3.3";
  doc["rules"] = Json::array({Json{{"name", "今天-英超-买主队"}, {"stake", 50}, {"value", 65.0}}});
  doc["empty"] = Json::array();
  // Integers stay integers, 65.0 keeps its fraction part, and non-ASCII text is written unescaped.
  EXPECT_EQ(json::dump(doc),
            "{\n  \"version\": \"3.3\",\n  \"rules\": [\n    {\n      \"name\": \"今天-英超-买主队\",\n"
            "      \"stake\": 50,\n      \"value\": 65.0\n    }\n  ],\n  \"empty\": []\n}");
  EXPECT_EQ(json::dump(Json{{"a", "队"}, {"b", true}}, -1), "{\"a\":\"队\",\"b\":true}");
}

TEST(JsonFile, TemporaryNames) {
  // tmp_replacing_extension swaps the extension for .tmp, while tmp_appending adds .tmp after the
  // full name.
  EXPECT_EQ(json::tmp_replacing_extension("/d/qiv_rules_v3_3.json"), "/d/qiv_rules_v3_3.tmp");
  EXPECT_EQ(json::tmp_appending("/d/qiv_credentials.dat"), "/d/qiv_credentials.dat.tmp");
  std::string u = json::tmp_unique("/d/v3_chrome_identity.json").string();
  // tmp_unique keeps the full name plus a dot as prefix and ends in .tmp; the part between them is
  // not checked.
  EXPECT_TRUE(u.rfind("/d/v3_chrome_identity.json.", 0) == 0);
  EXPECT_TRUE(u.size() > 4 && u.substr(u.size() - 4) == ".tmp");
}

TEST(JsonFile, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  test::TempDir dir;
  // The two missing parent folders must be created by the write itself.
  auto target = dir / "sub/deeper/state.json";
  auto tmp = json::tmp_replacing_extension(target);
  // A stale file already at the temporary name must not end up in the target and must be gone
  // afterwards.
  test::write_all(tmp, "stale half-written content");
  json::write_json_atomic(target, tmp, Json{{"version", "3.4"}});
  EXPECT_EQ(test::read_all(target), "{\n  \"version\": \"3.4\"\n}");
  EXPECT_FALSE(std::filesystem::exists(tmp));
  EXPECT_EQ(json::read_file(target, json::kSmallFileCap).value(), "{\n  \"version\": \"3.4\"\n}");
  // A missing file yields an empty optional rather than an exception.
  EXPECT_FALSE(json::read_file(dir / "missing.json", json::kSmallFileCap));
}

TEST(JsonFile, FailedWriteKeepsTheOldTarget) {
  // Runs the body as an unprivileged user, because folder permissions don't stop the superuser; it
  // returns false when no such user exists.
  const bool ran = test::run_with_access_rights({}, [] {
    test::TempDir dir;
    auto target = dir / "f.json";
    json::write_json_atomic(target, json::tmp_appending(target), Json{{"a", 1}});
    // Without write permission on the folder the temporary can't be created, and the content from
    // the first write must survive.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(json::write_json_atomic(target, json::tmp_appending(target), Json{{"a", 2}}),
                 std::filesystem::filesystem_error);
    // Permissions are restored before reading and before TempDir removes the folder.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(test::read_all(target), "{\n  \"a\": 1\n}");
  });
  if (!ran) GTEST_SKIP() << "the superuser has no unprivileged user to run as";
}

TEST(JsonFile, WriteIntoAFileInPlaceOfAFolderFails) {
  test::TempDir dir;
  // A regular file where a parent folder should be makes folder creation fail with a
  // filesystem_error.
  test::write_all(dir / "blocker", "x");
  auto target = dir / "blocker/f.json";
  EXPECT_THROW(json::write_json_atomic(target, json::tmp_appending(target), Json::object()),
               std::filesystem::filesystem_error);
}

TEST(JsonFile, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  test::TempDir dir;
  auto target = dir / "state.json";
  auto victim = dir / "victim.txt";
  test::write_all(victim, "keep me");
  // Both naming schemes are checked, each with a symbolic link to victim placed at the temporary
  // name.
  for (const auto& tmp : {json::tmp_replacing_extension(target), json::tmp_appending(target)}) {
    std::filesystem::create_symlink(victim, tmp);
    // The write must not open through the link: victim keeps its text, target ends up a regular
    // file, and no link stays at the temporary name.
    json::write_json_atomic(target, tmp, Json{{"version", "3.5"}});
    EXPECT_EQ(test::read_all(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(test::read_all(target), "{\n  \"version\": \"3.5\"\n}");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
  }
}

// Each durability step counts: a file or folder flush that fails is a failed write.
TEST(JsonFile, AFailedFlushOfTheFileOrTheFolderFailsTheWrite) {
  // name labels the trace, fail_folder picks whether the flush of a folder or of a regular file
  // fails, and target_after is the content expected afterwards.
  struct Case {
    const char* name;
    bool fail_folder;
    const char* target_after;
  };
  for (const Case& c : {Case{"file", false, "{\n  \"a\": 1\n}"}, Case{"folder", true, "{\n  \"a\": 2\n}"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto target = dir / "f.json";
    json::write_json_atomic(target, json::tmp_appending(target), Json{{"a", 1}});
    // The hook reads the kind of each descriptor passed to the flush and returns EIO only for the
    // chosen kind, 0 for all others.
    ScopedHook<int(int)> failing(json::fsync_slot(), [&](int fd) {
      struct stat st {};
      ::fstat(fd, &st);
      return S_ISDIR(st.st_mode) == c.fail_folder ? EIO : 0;
    });
    EXPECT_THROW(json::write_json_atomic(target, json::tmp_appending(target), Json{{"a", 2}}),
                 std::filesystem::filesystem_error);
    // Before the rename the old content stays; after it the content is there but was
    // reported as not durable.
    EXPECT_EQ(test::read_all(target), c.target_after);
  }
}

// The user reads a failed write as "<step>：<file>（<the system's reason>）".
TEST(JsonFile, AFailedWriteNamesTheStepAndTheFile) {
  struct Case {
    const char* name;
    const char* step;
    int err;
  };
  // Each case pairs the expected step text with the error number the system reports for it.
  for (const Case& c : {Case{"write", "无法写入临时文件", EFBIG}, Case{"file flush", "无法将临时文件同步到磁盘", EIO},
                        Case{"folder flush", "无法将文件夹同步到磁盘", EIO},
                        Case{"file in place of the folder", "无法删除残留的临时文件", ENOTDIR}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string name = c.name;
    test::write_all(dir / "blocker", "x");
    // Only the last case puts the target below the regular file "blocker", so its folder can't
    // exist and ENOTDIR is expected.
    const auto target = name == "file in place of the folder" ? dir / "blocker/f.json" : dir / "f.json";
    const auto tmp = json::tmp_appending(target);
    // A folder flush failure names the folder; every other case names the temporary file.
    const std::filesystem::path named = name == "folder flush" ? dir.path() : tmp;
    ScopedHook<int(int)> failing(json::fsync_slot(), [&](int fd) {
      struct stat st {};
      ::fstat(fd, &st);
      // The file flush case fails only regular files and the folder flush case only folders; the
      // other cases pass every flush.
      const bool flush_fails = name == "file flush" ? S_ISREG(st.st_mode) : name == "folder flush" && S_ISDIR(st.st_mode);
      return flush_fails ? EIO : 0;
    });
    // A file size limit of one byte makes the write itself fail (EFBIG, not a signal).
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // The previous handler is kept so that it can be restored after the write.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    if (name == "write") {
      struct rlimit tiny = before;
      tiny.rlim_cur = 1;
      ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    std::string what;
    std::error_code code;
    try {
      // Only json::FileError is caught, so any other exception type ends the test case as an
      // error.
      json::write_json_atomic(target, tmp, Json{{"a", 2}});
    } catch (const json::FileError& e) {
      what = e.what();
      code = e.code();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    // The message is compared with the generic-category text of the expected error, and the code
    // must match too, so FileError carries both.
    const std::error_code expected(c.err, std::generic_category());
    EXPECT_EQ(what, std::string(c.step) + "：" + named.string() + "（" + expected.message() + "）");
    EXPECT_EQ(code, expected);
  }
}

}  // namespace
}  // namespace qiv

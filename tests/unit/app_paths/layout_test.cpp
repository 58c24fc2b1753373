// Folder decisions: layout switch, folder overrides, packaged and development folders,
// and the file paths derived from them.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fixture.hpp"
#include "platform/user_folders.hpp"

namespace qiv::test {
namespace {
namespace fs = std::filesystem;
namespace ap = qiv_app_paths;

// The table fixes how QIV_PC_FORCE_COMPILED is read: the value is trimmed and compared without
// regard to case, "1", "yes", "true" and "on" force the packaged layout, "0", "no", "false" and
// "off" force the development layout, and anything else, such as "2", "enabled", "1 0", empty or
// blank, leaves the choice to the build.
TEST_F(AppPathsTest, ForceCompiledDecidesTheLayoutOrLeavesItToTheBuild) {
  // The build's own mark, expected whenever the variable does not decide the layout.
  const bool build_mark = QIV_PACKAGED_BUILD != 0;
  struct Case {
    const char* value;
    bool compiled;
  };
  const Case cases[] = {
      {"1", true},   {"yes", true},    {"true", true}, {"on", true},     {"  TRUE  ", true},
      {"\tYes\n", true}, {"ON", true}, {"0", false},   {"no", false},    {"false", false},
      {"off", false}, {"OFF", false},  {"oFf", false}, {" False ", false}, {"2", build_mark},
      {"", build_mark}, {"   ", build_mark}, {"enabled", build_mark}, {"1 0", build_mark},
  };
  for (const Case& c : cases) {
    set("QIV_PC_FORCE_COMPILED", c.value);
    // _is_compiled_runtime reads the environment on each call, while IS_COMPILED gives the value
    // fixed at the last reload, so the reload between the two checks is needed for the second to
    // see the new value.
    EXPECT_EQ(ap::_is_compiled_runtime(), c.compiled) << "value [" << c.value << "]";
    ap::reload_for_tests();
    EXPECT_EQ(ap::IS_COMPILED(), c.compiled) << "value [" << c.value << "]";
  }
  // With the variable removed, the runtime check falls back to the build mark, just as an
  // undecided value does.
  unset("QIV_PC_FORCE_COMPILED");
  EXPECT_EQ(ap::_is_compiled_runtime(), build_mark);
}

// With "off" the development layout applies, and the source, program and user data folders all
// resolve to the canonical source folder, so every derived file lands beside the sources.
TEST_F(AppPathsTest, DevelopmentRunKeepsEverythingInTheSourceFolder) {
  set("QIV_PC_FORCE_COMPILED", "off");
  ap::reload_for_tests();
  // Compared through canon because the folder values are absolute and weakly canonical, with
  // symlinks in the existing prefix resolved.
  const fs::path src = canon(QIV_SOURCE_DIR);
  EXPECT_FALSE(ap::IS_COMPILED());
  EXPECT_EQ(ap::SOURCE_DIR(), src);
  EXPECT_EQ(ap::APP_DIR(), src);
  EXPECT_EQ(ap::USER_DATA_DIR(), src);
  EXPECT_EQ(ap::LEGACY_RULES_PATH(), src / "qiv_rules_v3_3.json");
  EXPECT_EQ(ap::LEGACY_STATE_PATH(), src / "qiv_rule_state_v3_4_auto.json");
  EXPECT_EQ(ap::ACCOUNTS_DIR(), src / "accounts");
  EXPECT_EQ(ap::LOG_DIR(), src / "logs");
  EXPECT_EQ(ap::SOURCE_RUNNER_PATH(), fs::path(QIV_DEV_RUNNER_PATH));
  EXPECT_EQ(ap::SOURCE_RUNNER_PATH().filename(), "QIV_PC_RUNNER");
}

// Both folders are overridden so the expected paths do not depend on the layout or on the machine.
TEST_F(AppPathsTest, EveryFilePathHangsOffItsFolder) {
  const fs::path app = canon(tmp_ / "program");
  const fs::path data = canon(tmp_ / "data");
  set("QIV_PC_APP_DIR", app.string());
  set("QIV_PC_USER_DATA_DIR", data.string());
  ap::reload_for_tests();
  EXPECT_EQ(ap::APP_NAME(), "QIV_PC_MOBILE_V3");
  EXPECT_EQ(ap::ACCOUNT_NAMESPACE(), "QIV_PC_MOBILE_V3_ACCOUNT_RULES_V1");
  EXPECT_EQ(ap::APP_DIR(), app);
  EXPECT_EQ(ap::USER_DATA_DIR(), data);
  EXPECT_EQ(ap::LEGACY_RULES_PATH(), data / "qiv_rules_v3_3.json");
  EXPECT_EQ(ap::LEGACY_STATE_PATH(), data / "qiv_rule_state_v3_4_auto.json");
  EXPECT_EQ(ap::ACCOUNTS_DIR(), data / "accounts");
  // The fixture unsets QIV_PC_ACCOUNT_KEY, so there is no account folder and the rules and state
  // paths fall back to the legacy files in the user data folder.
  EXPECT_EQ(ap::ACCOUNT_KEY(), "");
  EXPECT_FALSE(ap::ACCOUNT_DIR().has_value());
  EXPECT_EQ(ap::RULES_PATH(), ap::LEGACY_RULES_PATH());
  EXPECT_EQ(ap::STATE_PATH(), ap::LEGACY_STATE_PATH());
  EXPECT_EQ(ap::_inherited_account_key(), "");
  EXPECT_EQ(ap::CREDENTIALS_PATH(), data / "qiv_credentials.dat");
  EXPECT_EQ(ap::API_SESSION_PATH(), data / "qiv_api_session.dat");
  EXPECT_EQ(ap::SUPPORT_SESSION_PATH(), data / "qiv_support_session.dat");
  EXPECT_EQ(ap::CHROME_PROFILE_DIR(), data / "chrome_mobile_profile");
  EXPECT_EQ(ap::LOG_DIR(), data / "logs");
  EXPECT_EQ(ap::AUTO_LOG_PATH(), data / "logs" / "PC_AUTO.log");
  EXPECT_EQ(ap::MARKET_VERIFIED_PATH(), app / "qiv_market_verified_v3_5.json");
  EXPECT_EQ(ap::APP_ICON_PATH(), app / "QIV_PC.ico");
  EXPECT_EQ(ap::RUNNER_EXE_PATH(), app / "runner" / "QIV_PC_RUNNER");
  EXPECT_EQ(ap::RUNNER_EXE_PATH().filename().string(), platform::RUNNER_EXECUTABLE_NAME);
  // Computing the values creates nothing.
  EXPECT_FALSE(fs::exists(app));
  // Neither folder exists after the reload and all the getters above, which shows that computing
  // the values writes nothing to disk.
  EXPECT_FALSE(fs::exists(data));
}

// _env_path trims the value, treats empty or blank as absent, drops a trailing slash, collapses
// "." and "..", expands "~" and "~/" against HOME but not "~other", resolves relative paths
// against the current folder, and resolves symlinks only in the existing part of the path while a
// missing tail is kept as written.
TEST_F(AppPathsTest, EnvPathTable) {
  const fs::path cwd = fs::current_path();
  fs::create_directories(tmp_ / "real" / "inner");
  // The link lets the table see symlink resolution both for a fully existing path and for one
  // whose tail does not exist.
  fs::create_symlink(tmp_ / "real", tmp_ / "link");
  struct Case {
    std::string value;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t\n ", std::nullopt},
      {"  /opt/qiv/data  ", fs::path("/opt/qiv/data")},
      {"/opt/qiv/data/", fs::path("/opt/qiv/data")},
      {"/opt/qiv/./x/../data", fs::path("/opt/qiv/data")},
      {"~", home_},
      {"~/qiv data", home_ / "qiv data"},
      {" ~/a/../b ", home_ / "b"},
      {"relative/dir", canon(cwd / "relative" / "dir")},
      {"~other/dir", canon(cwd / "~other" / "dir")},
      {(tmp_ / "link" / "inner").string(), canon(tmp_ / "real" / "inner")},
      {(tmp_ / "link" / "missing" / "x").string(), canon(tmp_ / "real") / "missing" / "x"},
  };
  for (const Case& c : cases) {
    set("QIV_TEST_FOLDER", c.value);
    EXPECT_EQ(ap::_env_path("QIV_TEST_FOLDER"), c.expected) << "value [" << c.value << "]";
  }
  // An unset variable gives nullopt, the same as a blank one.
  unset("QIV_TEST_FOLDER");
  EXPECT_EQ(ap::_env_path("QIV_TEST_FOLDER"), std::nullopt);
}

// In both layouts the two overrides decide the folders and surrounding spaces are trimmed; the
// _default_ functions honour them as well, so an override also shows up as the default.
TEST_F(AppPathsTest, FolderOverridesWinInBothLayoutsAndBlankCountsAsUnset) {
  const fs::path app = canon(tmp_ / "p");
  const fs::path data = canon(tmp_ / "d");
  set("LOCALAPPDATA", (tmp_ / "local").string());
  for (const char* layout : {"1", "0"}) {
    set("QIV_PC_FORCE_COMPILED", layout);
    set("QIV_PC_APP_DIR", " " + app.string() + " ");
    set("QIV_PC_USER_DATA_DIR", data.string());
    ap::reload_for_tests();
    EXPECT_EQ(ap::APP_DIR(), app) << layout;
    EXPECT_EQ(ap::USER_DATA_DIR(), data) << layout;
    EXPECT_EQ(ap::_default_app_dir(), app) << layout;
    EXPECT_EQ(ap::_default_user_data_dir(), data) << layout;
  }
  // Blank overrides: the packaged defaults apply.
  set("QIV_PC_FORCE_COMPILED", "1");
  set("QIV_PC_APP_DIR", "   ");
  set("QIV_PC_USER_DATA_DIR", " \t ");
  ap::reload_for_tests();
  // With blank overrides, the packaged program folder is derived from the running test executable.
  EXPECT_EQ(ap::APP_DIR(), ap::_app_dir_of_executable(platform::running_executable_path()));
  EXPECT_EQ(ap::USER_DATA_DIR(), canon(tmp_ / "local" / "QIV_PC_MOBILE_V3"));
  // A home-relative override.
  set("QIV_PC_USER_DATA_DIR", "~/qiv");
  ap::reload_for_tests();
  // Unlike LOCALAPPDATA below, this override expands "~" against HOME.
  EXPECT_EQ(ap::USER_DATA_DIR(), home_ / "qiv");
}

// The packaged user data folder is APP_NAME under the first usable base: a non-blank LOCALAPPDATA,
// which is trimmed and has symlinks resolved, is resolved against the current folder when
// relative, and gets no "~" expansion; otherwise XDG_DATA_HOME, but only when absolute; otherwise
// HOME/.local/share.
TEST_F(AppPathsTest, PackagedUserDataFolderFallsBackFromLocalAppDataToXdgToHome) {
  set("QIV_PC_FORCE_COMPILED", "yes");
  fs::create_directories(tmp_ / "real_local");
  fs::create_symlink(tmp_ / "real_local", tmp_ / "local_link");
  struct Case {
    std::optional<std::string> localappdata;
    std::optional<std::string> xdg;
    fs::path expected;
  };
  const fs::path cwd = fs::current_path();
  const Case cases[] = {
      {(tmp_ / "local").string(), (tmp_ / "xdg").string(), canon(tmp_ / "local" / "QIV_PC_MOBILE_V3")},
      {" " + (tmp_ / "local").string() + " ", std::nullopt, canon(tmp_ / "local" / "QIV_PC_MOBILE_V3")},
      {(tmp_ / "local_link").string(), std::nullopt, canon(tmp_ / "real_local") / "QIV_PC_MOBILE_V3"},
      // No home expansion for LOCALAPPDATA: "~" is an ordinary folder name there.
      {"~/x", std::nullopt, canon(cwd / "~" / "x" / "QIV_PC_MOBILE_V3")},
      {"   ", (tmp_ / "xdg").string(), canon(tmp_ / "xdg" / "QIV_PC_MOBILE_V3")},
      {std::nullopt, (tmp_ / "xdg").string(), canon(tmp_ / "xdg" / "QIV_PC_MOBILE_V3")},
      {std::nullopt, "relative/xdg", home_ / ".local" / "share" / "QIV_PC_MOBILE_V3"},
      {std::nullopt, "  ", home_ / ".local" / "share" / "QIV_PC_MOBILE_V3"},
      {std::nullopt, std::nullopt, home_ / ".local" / "share" / "QIV_PC_MOBILE_V3"},
  };
  for (const Case& c : cases) {
    // Unset and set-but-blank are kept apart because the table checks them separately.
    c.localappdata ? set("LOCALAPPDATA", *c.localappdata) : unset("LOCALAPPDATA");
    c.xdg ? set("XDG_DATA_HOME", *c.xdg) : unset("XDG_DATA_HOME");
    ap::reload_for_tests();
    EXPECT_EQ(ap::USER_DATA_DIR(), c.expected)
        << "LOCALAPPDATA=" << c.localappdata.value_or("<unset>") << " XDG=" << c.xdg.value_or("<unset>");
    EXPECT_EQ(ap::_default_user_data_dir(), c.expected);
  }
}

// The program folder is the executable's parent, except that a parent named "runner" in any letter
// case is skipped one level up; "runners" is not skipped, and only one level is removed, so
// p/runner/runner/QIV gives p/runner.
TEST_F(AppPathsTest, ProgramFolderOfAnExecutable) {
  const fs::path p = canon(tmp_ / "P");
  struct Case {
    fs::path exe;
    fs::path expected;
  };
  const Case cases[] = {
      {p / "QIV", p},
      {p / "runner" / "QIV_PC_RUNNER", p},
      {p / "RUNNER" / "QIV_PC_RUNNER", p},
      {p / "Runner" / "QIV_PC_RUNNER", p},
      {p / "runners" / "QIV_PC_RUNNER", p / "runners"},
      {p / "runner" / "runner" / "QIV", p / "runner"},
  };
  for (const Case& c : cases) EXPECT_EQ(ap::_app_dir_of_executable(c.exe), c.expected) << c.exe;
}

// The test below runs copies of this executable as a helper process: asked to by
// QIV_APP_PATHS_PROBE_OUT, a copy writes the program folder it sees there and ends
// before any test is listed or run.
const bool kProbeRun = [] {
  // This initializer runs during static initialization, before the test framework starts, so a
  // child started with the variable does nothing but the probe.
  const char* out = std::getenv("QIV_APP_PATHS_PROBE_OUT");
  if (!out) return false;
  // The child inherits the parent's environment through std::system, so it computes APP_DIR under
  // the same forced layout; the temporary stream is closed at the end of this statement.
  std::ofstream(out) << qiv_app_paths::APP_DIR().string();
  std::fflush(nullptr);
  std::_Exit(0);
}();

// Copies of the test binary are placed as a top-level program and as a runner in a "Runner"
// subfolder; both must report the same program folder, and the folder name contains a space to
// exercise quoting.
TEST_F(AppPathsTest, PackagedProgramsAgreeOnTheProgramFolder) {
  const fs::path p = canon(tmp_ / "Install Dir");
  const fs::path self = platform::running_executable_path();
  const fs::path control = p / "QIV";
  const fs::path runner = p / "Runner" / "QIV_PC_RUNNER";
  fs::create_directories(runner.parent_path());
  fs::copy_file(self, control);
  fs::copy_file(self, runner);
  set("QIV_PC_FORCE_COMPILED", "1");
  // The forced packaged layout makes each child derive APP_DIR from its own executable location
  // rather than from the source folder.
  for (const fs::path& exe : {control, runner}) {
    const fs::path out = tmp_ / "probe.txt";
    set("QIV_APP_PATHS_PROBE_OUT", out.string());
    // The path is single-quoted for the shell because of the space in "Install Dir", and the
    // child's output is discarded.
    std::string cmd = "'" + exe.string() + "' >/dev/null 2>&1";
    // A nonzero status means the child did not reach the probe's exit.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << exe;
    EXPECT_EQ(read_all(out), p.string()) << exe;
    fs::remove(out);
  }
}

}  // namespace
}  // namespace qiv::test

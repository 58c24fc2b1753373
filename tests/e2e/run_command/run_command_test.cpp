// `bash scripts/run.sh` as a newcomer runs it. On a machine without a display the
// simulators and QIV start, QIV runs on a private X server, and the command logs in,
// starts AUTO and waits for the one bet by itself, saving a picture of each step, then
// ends everything; Ctrl+C ends it earlier. With a display the person logs in: closing
// the window ends everything. The test process adopts every orphan (child subreaper),
// so a process left behind anywhere below the command is one of its children afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/chromium_harness.hpp"
#include "support/occurrences.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_windows.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kSourceDir = fs::path(QIV_SIM_DIR).parent_path().parent_path();

// The processes whose parent is this test process and that still run (zombies reaped).
std::vector<std::string> live_children() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<std::string> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (std::to_string(ppid) != self || state == 'Z') continue;
    std::ifstream cmd(entry.path() / "cmdline", std::ios::binary);
    std::string args, arg;
    while (std::getline(cmd, arg, '\0')) args += arg + " ";
    found.push_back(name + ": " + args);
  }
  return found;
}

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_TRUE(live_children().empty());
  }
  void TearDown() override {
    // Whatever a failed test left is ended here, not in the next test.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    for (const std::string& left : live_children()) ::kill(std::stoi(left), SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
  }

  // Starts `bash scripts/run.sh --no-build --screens <dir> [extra]` on `display` (none:
  // without DISPLAY), in a process group of its own as a shell's foreground job.
  void start(const std::optional<std::string>& extra = std::nullopt,
             const std::optional<std::string>& display = std::nullopt) {
    const std::string out = (dir_ / "out").string(), screens = (dir_ / "screens").string();
    const std::string script = (kSourceDir / "scripts" / "run.sh").string();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (display)
        ::setenv("DISPLAY", display->c_str(), 1);
      else
        ::unsetenv("DISPLAY");
      ::setenv("QIV_BUILD_DIR", QIV_BINARY_DIR, 1);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execlp("bash", "bash", script.c_str(), "--no-build", "--screens", screens.c_str(),
               extra ? extra->c_str() : nullptr, nullptr);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  std::string output() const { return read_all(dir_ / "out"); }
  // The first whole output line that holds `marker` (waited for up to `timeout`).
  std::optional<std::string> wait_line(const std::string& marker, std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      const std::string out = output();
      const size_t at = out.find(marker);
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        const size_t begin = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
        return out.substr(begin, out.find('\n', at) - begin);
      }
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  // The exit status of the command once it ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  // The login dialog's picture: named in the output, saved, and not one flat colour.
  void expect_login_screen() {
    const auto line = wait_line("（QIV 登录）", 90s);
    ASSERT_TRUE(line) << output();
    const std::string prefix = "== 截图: ";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
    const fs::path png = line->substr(prefix.size(), line->find(" （") - prefix.size());
    EXPECT_EQ(png.parent_path(), dir_ / "screens");
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull()) << png;
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7)
      for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << "the picture is one flat colour: " << png;
  }
  // The text after `marker` on its first output line.
  std::string after(const std::string& marker) const {
    const auto line = wait_line(marker, std::chrono::seconds(0));
    return line ? line->substr(line->find(marker) + marker.size()) : "";
  }
  // How many output lines hold `marker`.
  std::size_t lines_with(const std::string& marker) const {
    return count_of(output(), marker);
  }
  // Nothing the command started is left once it has ended.
  void expect_nothing_left() {
    std::vector<std::string> left;
    for (int i = 0; i < 100 && !(left = live_children()).empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }

  TempDir dir_;
  pid_t pid_ = -1;
};

TEST_F(RunCommandTest, WithoutADisplayItLogsInStartsAutoAndEndsAfterTheOneBet) {
  start();
  expect_login_screen();
  // The build is done: the whole road takes well under three minutes.
  EXPECT_EQ(wait_exit(180s), 0) << output();
  const std::string out = output();
  for (const char* step : {"第1步", "第2步", "第3步", "第4步", "第5步", "自动演示完成"})
    EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
  EXPECT_EQ(lines_with("== 模拟站账本: {"), 1u) << out;
  EXPECT_NE(out.find("== 模拟站账本共 1 笔"), std::string::npos) << out;

  // The pictures of each step, in the folder named.
  const fs::path screens = after("== 截图目录: ");
  EXPECT_EQ(screens, dir_ / "screens") << out;
  std::vector<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(screens)) pictures.push_back(entry.path().filename().string());
  for (const char* step : {"QIV_登录", "主窗口（内嵌站点页面）", "AUTO_运行中", "下注之后"})
    EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(),
                            [&](const std::string& name) { return name.find(step) != std::string::npos; }))
        << step << ": " << ::testing::PrintToString(pictures);

  // The data folder stays, with QIV's logs.
  const fs::path logs = after("== 日志目录: ");
  const fs::path data = after("== 数据目录已保留: ");
  EXPECT_EQ(logs.parent_path(), data) << out;
  EXPECT_TRUE(fs::exists(logs / "PC_AUTO.log")) << logs;
  expect_nothing_left();
  std::error_code ec;
  fs::remove_all(data.parent_path(), ec);
}

TEST_F(RunCommandTest, CtrlCEndsEverythingAndCleanRemovesTheDataFolder) {
  start("--clean");
  expect_login_screen();
  const std::string out = output();
  for (const char* expected : {"QIV 登录账号: qiv-tester", "站点账号（已保存在「PC登录账号」）: user01",
                               "滚球；65分钟以上；方向=小球；金额=50"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;

  ::kill(-pid_, SIGINT);  // Ctrl+C reaches the terminal's foreground job
  EXPECT_EQ(wait_exit(60s), 0) << output();
  expect_nothing_left();
  const fs::path data = after("== 数据目录已删除: ");
  ASSERT_FALSE(data.empty()) << output();
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(RunCommandTest, WithADisplayThePersonLogsInAndClosingTheWindowEndsEverything) {
  auto desktop = std::make_unique<XvfbDisplay>(1920, 1040);
  start(std::nullopt, desktop->display());
  expect_login_screen();
  EXPECT_EQ(lines_with("== 请在「QIV 登录」窗口的密码框输入上面打印的密码"), 1u) << output();
  {
    X11Session x(desktop->display());
    auto dialog = x.find_window("QIV 登录");
    ASSERT_TRUE(dialog) << desktop->display();
    x.request_close(dialog->id);
  }
  EXPECT_EQ(wait_exit(60s), 0) << output();
  EXPECT_NE(output().find("== QIV 结束，状态 0"), std::string::npos) << output();
  desktop.reset();  // the person's display is the test's own
  expect_nothing_left();
  std::error_code ec;
  fs::remove_all(fs::path(after("== 数据目录已保留: ")).parent_path(), ec);
}

}  // namespace
}  // namespace qiv::test

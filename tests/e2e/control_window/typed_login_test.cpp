// The login dialog of the packaged program QIV as a user meets it: the account name
// and password typed on the keyboard of a private X server, against the vendor
// simulator's demo account.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "qiv_credentials/credentials.hpp"
#include "support/child_program.hpp"
#include "support/control_program_test.hpp"
#include "support/eventually.hpp"
#include "support/fake_user.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDemoPassword = "Pa55-qiv-SECRET-测试";

class TypedLoginTest : public ControlProgramTest {
 protected:
  void SetUp() override {
    ControlProgramTest::SetUp();
    qiv_credentials::clear_api_session();
    qiv_credentials::save_login_preferences("", false, false);
  }
  // The login dialog, waited for and given the keyboard as a user's click would.
  X11WindowInfo open_dialog(X11Session& x, FakeUser& user, const ChildProgram& qiv) {
    auto dialog = x.wait_window("QIV 登录");
    EXPECT_TRUE(dialog) << qiv.err();
    if (!dialog) return {};
    std::this_thread::sleep_for(500ms);
    user.move_to(dialog->x + 6, dialog->y + 6);  // the dialog's bare margin
    user.click(1);
    std::this_thread::sleep_for(300ms);
    return *dialog;
  }
  // The account name goes in the focused name box, the password in the next one.
  void type_login(FakeUser& user, const std::string& name, const std::string& password) {
    ASSERT_TRUE(user.type(name));
    user.key("Tab");
    ASSERT_TRUE(user.type(password));
    user.key("Return");
  }
  std::vector<Json> login_requests() const {
    std::vector<Json> found;
    for (const Json& r : sim_.requests())
      if (r["method"] == "POST" && r["path"] == "/api/auth/login") found.push_back(r);
    return found;
  }
  // Everything the program printed or logged, to look for secrets in.
  std::string all_output(const ChildProgram& qiv) const {
    std::string all = qiv.out() + qiv.err();
    const fs::path logs = layout_.user_data_dir() / "logs";
    if (fs::exists(logs))
      for (const auto& entry : fs::recursive_directory_iterator(logs))
        if (entry.is_regular_file()) all += read_all(entry.path());
    return all;
  }
};

TEST_F(TypedLoginTest, AWrongPasswordStaysOnTheDialogAndTheRightOneReachesTheMainWindow) {
  const size_t logins_before = login_requests().size();
  {
    ChildProgram qiv(kQivProgram, window_env());
    X11Session x(x_.display());
    FakeUser user(x_.display());
    ASSERT_TRUE(user.ok());
    const X11WindowInfo dialog = open_dialog(x, user, qiv);
    ASSERT_NE(dialog.id, 0u);
    type_login(user, "qiv-tester", "Wrong-Pa55-word");
    ASSERT_TRUE(eventually([&] { return login_requests().size() == logins_before + 1; }));
    std::this_thread::sleep_for(1500ms);  // the answer reaches the dialog
    EXPECT_TRUE(x.save_screenshot(artifact_path("typed_login_wrong_password.png").string()));
    EXPECT_TRUE(x.find_window("QIV 登录"));
    EXPECT_FALSE(x.find_window(kMainWindowTitle));
    EXPECT_FALSE(fs::exists(qiv_credentials::API_SESSION_PATH()));
    const Json sent = Json::parse(login_requests().back()["body"].get<std::string>());
    EXPECT_EQ(sent["username"], "qiv-tester");
    EXPECT_EQ(sent["password"], "Wrong-Pa55-word");
    x.request_close(dialog.id);
    EXPECT_EQ(qiv.wait(20s), 0) << qiv.err();
    EXPECT_EQ(all_output(qiv).find("Wrong-Pa55-word"), std::string::npos);
  }

  ChildProgram qiv(kQivProgram, window_env());
  X11Session x(x_.display());
  FakeUser user(x_.display());
  const X11WindowInfo dialog = open_dialog(x, user, qiv);
  ASSERT_NE(dialog.id, 0u);
  type_login(user, "qiv-tester", kDemoPassword);
  auto window = x.wait_window(kMainWindowTitle, 60s);
  ASSERT_TRUE(window) << qiv.err();
  EXPECT_EQ(login_requests().size(), logins_before + 2);
  EXPECT_EQ(Json::parse(login_requests().back()["body"].get<std::string>())["password"], kDemoPassword);
  EXPECT_FALSE(x.find_window("QIV 登录"));
  EXPECT_TRUE(fs::exists(qiv_credentials::API_SESSION_PATH()));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(x.save_screenshot(artifact_path("typed_login_main_window.png").string()));

  if (auto box = x.find_window("Chrome启动失败")) x.request_close(box->id);
  x.request_close(window->id);
  EXPECT_EQ(qiv.wait(30s), 0) << qiv.err();
  EXPECT_EQ(all_output(qiv).find(kDemoPassword), std::string::npos);
}

}  // namespace
}  // namespace qiv::test

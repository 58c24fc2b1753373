// A login the service reports invalid: the warning first, the logout once it closed.
#include "qiv_pc_control/account/invalid_session.hpp"
#include "unit/pc_control_app/app_fixture.hpp"

namespace qiv_pc_control::test {
namespace {

TEST_F(AppTest, AnInvalidSessionWarnsWithTheServiceMessageThenLogsOut) {
  prompts_.show_warning = [this](QWidget* parent, const std::string& title, const std::string& message) {
    EXPECT_EQ(parent, root_.data());
    calls_.push_back("warning " + title + " " + message);
  };
  parts_.logout_api = [this](App&) { calls_.push_back("logout_api"); };
  App& app = make_app();
  calls_.clear();
  _logout_on_invalid_session(app, qiv_api_auth::QivApiError("TOKEN_INVALID", "登录状态已失效，请重新登录。", 401));
  EXPECT_EQ(calls_, (std::vector<std::string>{"warning 登录状态已失效 登录状态已失效，请重新登录。", "logout_api"}));
}

}  // namespace
}  // namespace qiv_pc_control::test

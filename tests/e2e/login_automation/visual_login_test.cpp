// The switched-off visual login, flipped on for the test, on the simulator's "Welcome"
// screen with its big green button.
#include <gtest/gtest.h>

#include "login_page_fixture.hpp"
#include "qiv_pc_mobile_runner/login/visual_login.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

class VisualLogin : public LoginPageTest {
 protected:
  void SetUp() override {
    LoginPageTest::SetUp();
    r::_PC_VISUAL_LOGIN_CACHE() = {};
  }
  void TearDown() override {
    r::set_pc_visual_coordinate_login_enabled(false);
    r::_PC_VISUAL_LOGIN_CACHE() = {};
    LoginPageTest::TearDown();
  }
};

TEST_F(VisualLogin, OffByDefaultOnFindsTheGreenButton) {
  login_screen({{"green_button", true}});
  EXPECT_EQ(r::_pc_visual_login_geometry(ws(), pending())["state"], "DISABLED");

  r::set_pc_visual_coordinate_login_enabled(true);
  const Json g = r::_pc_visual_login_geometry(ws(), pending());
  ASSERT_EQ(g["state"], "DETECTED") << g.dump();
  EXPECT_EQ(g["title"], "Welcome");
  // The login point lies on the page's own login button.
  const Json at = eval("(function(){var e=document.elementFromPoint(" + g["css"]["login"]["x"].dump() + "," +
                       g["css"]["login"]["y"].dump() + ");return e?e.id:'';})()");
  EXPECT_EQ(at, "btn_login");
  // Within the cache's age the same result comes back without a new screenshot.
  EXPECT_EQ(r::_pc_visual_login_geometry(ws(), pending(), 60), g);

  r::_PC_VISUAL_LOGIN_CACHE() = {};
  open(site_url("quiet"));
  EXPECT_EQ(r::_pc_visual_login_geometry(ws(), pending()), (Json{{"state", "NOT_DETECTED"}, {"title", "QIV 体育"}}));
}

}  // namespace
}  // namespace qiv::test

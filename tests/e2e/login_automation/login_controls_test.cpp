// The login-control finder on real Chromium, on pages of the test's own: ranking of
// username, password and button candidates, and the accessibility fallback.
#include <gmock/gmock.h>

#include "login_page_fixture.hpp"
#include "qiv_pc_mobile_runner/login/dom_probes.hpp"
#include "qiv_pc_mobile_runner/login/login_controls.hpp"

namespace qiv::test {
namespace {

namespace r = qiv_pc_mobile_runner;

// An element placed with its centre at height `y` (20 px high, 200 px wide).
std::string at(int y, const std::string& tag, const std::string& attrs, const std::string& text = "") {
  // The top is y - 10, so the 20 px box is centred on y. For example, y = 300 gives top 290 and
  // centre 300. border-box keeps the size at 200 by 20 whatever borders the browser adds.
  const std::string style = " style=\"position:absolute;box-sizing:border-box;left:20px;width:200px;height:20px;top:" +
                            std::to_string(y - 10) + "px\"";
  // An input is a void element, so it gets neither text nor a closing tag.
  if (tag == "input") return "<input " + attrs + style + ">";
  return "<" + tag + " " + attrs + style + ">" + text + "</" + tag + ">";
}

class LoginControls : public LoginPageTest {
 protected:
  // Each body is stored under a new name (controls0, controls1, …) and reopened before the finder
  // runs on it.
  Json find(const std::string& body) {
    fixture("controls" + std::to_string(n_++), body);
    return r::_pc_deep_login_controls(ws(), pending());
  }
  // The counter is shared with the wording test further down, so their fixture names never repeat
  // within one test.
  int n_ = 0;
};

TEST_F(LoginControls, PlainFormIsVisibleWithItsThreeControls) {
  const Json c = find(at(300, "input", "type=\"text\" id=\"usr\"") + at(360, "input", "type=\"password\" id=\"pwd\"") +
                      at(430, "button", "id=\"btn_login\"", "登录"));
  EXPECT_EQ(c["state"], "VISIBLE");
  EXPECT_EQ(c["username"]["id"], "usr");
  EXPECT_EQ(c["username"]["type"], "text");
  EXPECT_EQ(c["password"]["id"], "pwd");
  EXPECT_EQ(c["login_button"]["tag"], "BUTTON");
  EXPECT_EQ(c["login_button"]["text"], "登录");
  // The box's y is the centre given to at() (430), not the element's top (420).
  EXPECT_DOUBLE_EQ(c["login_button"]["box"]["y"].get<double>(), 430);
  // Only the two inputs are counted; the button is not.
  EXPECT_EQ(c["visible_input_count"], 2);
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this checks the order in which the finder builds
  // the object.
  for (auto& [k, v] : c.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "username", "password", "login_button", "visible_input_count",
                                            "ax_candidate_count"}));
}

TEST_F(LoginControls, UsernameRanking) {
  struct Case {
    const char* what;
    std::string body;
    std::string chosen_id;
  };
  const std::string pwd = at(400, "input", "type=\"password\" id=\"pwd\"");
  // The password sits at 400. In the first case the search box is 60 px above it and the userid
  // field 110 px above, yet the named field wins. In the second case 50 px below loses to 200 px
  // above, even when the lower field is named account.
  const Case cases[] = {
      {"account name beats nearness (-890 against 60)",
       at(340, "input", "type=\"text\" id=\"search\"") + at(290, "input", "type=\"text\" id=\"u\" name=\"userid\"") + pwd,
       "u"},
      {"below the password loses to far above",
       at(450, "input", "type=\"text\" id=\"below\"") + at(200, "input", "type=\"text\" id=\"above\"") + pwd, "above"},
      {"below with the bonus still loses",
       at(450, "input", "type=\"text\" id=\"below\" name=\"account\"") + at(200, "input", "type=\"text\" id=\"above\"") +
           pwd,
       "above"},
      {"checkbox, hidden and submit are never the username; email can",
       at(380, "input", "type=\"checkbox\" id=\"c\"") + at(370, "input", "type=\"submit\" id=\"s\"") +
           "<input type=\"hidden\" id=\"h\">" + at(300, "input", "type=\"email\" id=\"mail\"") + pwd,
       "mail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json found = find(c.body);
    EXPECT_EQ(found["username"]["id"], c.chosen_id);
  }
  // p1 sits 60 px below the username and p2 120 px below. p1 is chosen although p2 comes first in
  // the document.
  const Json two = find(at(300, "input", "type=\"text\" id=\"usr\"") + at(420, "input", "type=\"password\" id=\"p2\"") +
                        at(360, "input", "type=\"password\" id=\"p1\""));
  EXPECT_EQ(two["password"]["id"], "p1");
}

TEST_F(LoginControls, ButtonRanking) {
  struct Case {
    const char* what;
    std::string button;
    Json expected;  // tag of the chosen button, or null
  };
  const std::string form = at(300, "input", "type=\"text\" id=\"usr\"") + at(360, "input", "type=\"password\" id=\"pwd\"");
  // "Sign  In" with a double blank is accepted, and lower-case "log in" yields no button. "立即登录"
  // is reached only through the accessibility tree, so the result carries a role instead of a tag.
  // A button with a span inside reports the SPAN.
  const Case cases[] = {
      {"sign  in with two blanks", at(430, "button", "", "Sign  In"), "BUTTON"},
      {"log in as two words", at(430, "button", "", "log in"), nullptr},
      {"a longer label in the DOM, found through the accessibility tree", at(430, "button", "", "立即登录"), "button"},
      {"a span inside a button with the same text",
       "<button style=\"position:absolute;left:20px;top:420px;width:200px;height:30px;padding:0\">"
       "<span style=\"display:inline-block;width:60px;height:20px\">登录</span></button>",
       "SPAN"},
      {"a submit input labelled by its value", at(430, "input", "type=\"submit\" value=\"登录\""), "INPUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json found = find(form + c.button);
    EXPECT_EQ(found["state"], "VISIBLE");
    const Json& button = found["login_button"];
    if (c.expected.is_null()) {
      EXPECT_TRUE(button.is_null()) << button.dump();
    } else if (button.contains("role")) {
      EXPECT_EQ(button["role"], c.expected);
    } else {
      EXPECT_EQ(button["tag"], c.expected) << button.dump();
    }
  }
  // Above the password costs 5000 plus the distance; below only the distance.
  const Json found = find(form + at(200, "button", "id=\"up\"", "登录") + at(470, "button", "id=\"down\"", "登录"));
  // With the password at 360, the upper button costs 5000 + 160 = 5160 and the lower one 110, so
  // the lower button is chosen.
  EXPECT_DOUBLE_EQ(found["login_button"]["box"]["y"].get<double>(), 470);
}

TEST_F(LoginControls, AccessibilityFallbackAndHalfForms) {
  // The password is a contenteditable div with role textbox. Only the accessibility tree finds it,
  // so it comes back with role and name instead of an id.
  const Json ax = find(at(300, "input", "type=\"text\" id=\"usr\"") +
                       at(360, "div", "role=\"textbox\" aria-label=\"Password\" contenteditable=\"true\"") +
                       at(430, "button", "", "登录"));
  EXPECT_EQ(ax["state"], "VISIBLE");
  EXPECT_EQ(ax["username"]["id"], "usr");
  EXPECT_EQ(ax["password"]["role"], "textbox");
  EXPECT_EQ(ax["password"]["name"], "Password");
  EXPECT_GT(ax["ax_candidate_count"].get<int>(), 0);

  // With only a username the state is NOT_VISIBLE, but the username found is still reported.
  const Json half = find(at(300, "input", "type=\"text\" id=\"usr\""));
  EXPECT_EQ(half["state"], "NOT_VISIBLE");
  EXPECT_EQ(half["username"]["id"], "usr");
  EXPECT_TRUE(half["password"].is_null());
}

}  // namespace
}  // namespace qiv::test

namespace qiv::test {
namespace {

TEST_F(LoginControls, LoginScreenWordingTest) {
  const struct {
    const char* body;
    bool login;
  } cases[] = {
      {"<p>记住 我的账号</p>", true},
      {"<p>登录账号</p><p>密码</p>", true},
      {"<p>账号</p><p>密码</p><button>登录</button>", false},
      {"<p style=\"display:none\">记住我的账号</p>", false},
  };
  for (const auto& c : cases) {
    fixture("wording" + std::to_string(n_++), c.body);
    EXPECT_EQ(r::_pc_body_login_text(ws(), pending()), c.login) << c.body;
  }
}

}  // namespace
}  // namespace qiv::test

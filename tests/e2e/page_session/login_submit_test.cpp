// The engine's login submit on the simulator's login screen: which input gets the
// account, what the site receives, and that nothing reaches a page that is not the site.
#include <fstream>

#include "support/site_page_test.hpp"
#include "qiv_credentials/credentials.hpp"
#include "qiv_rule_runner_v3_5_auto/engine_hooks.hpp"
#include "qiv_rule_runner_v3_5_auto/login_submit.hpp"

namespace qiv::test {
namespace {

namespace e = qiv_rule_runner_v3_5_auto;
namespace qc = qiv_credentials;

class LoginSubmit : public SitePageTest {
 protected:
  // The login screen in `shape`, open in the page.
  void login_screen(const Json& shape, const std::string& url = "") {
    // The logged-out state and the form shape are set before the page opens, so the page loads
    // showing that login screen.
    sim().control_post("/state", Json{{"logged_in", false}, {"login_form", shape}});
    // An empty `url` means the site's own address.
    open(url.empty() ? site_url() : url);
  }
  // Calls the installed login-submit slot and returns the JSON report its page script gives back.
  Json submit() { return e::_try_submit_login().get()(ws(), pending()); }
  // The account and password inputs' values in the page (the iframe's when there is one).
  Json input_values() {
    // Reads from the login_frame iframe's document when that frame exists, else from the page. A
    // missing input reads as null.
    return eval(
        "(function(){var f=document.getElementById('login_frame');"
        "var d=f?f.contentDocument:document;var u=d.getElementById('usr'),p=d.getElementById('pwd');"
        "return [u?u.value:null,p?p.value:null];})()");
  }
};

// Starts from a plain visible text-account form and overwrites only the keys given. For example,
// shape({{"in_iframe", true}}) differs from the default in that one key.
Json shape(Json changes) {
  Json s = {{"account_type", "text"}, {"in_iframe", false}, {"button", true}, {"hidden_text", false},
            {"password", true}, {"prefill", Json::object()}};
  for (auto& [k, v] : changes.items()) s[k] = v;
  return s;
}

TEST_F(LoginSubmit, SavedAccountIsFilledAndSubmittedAsSaved) {
  const std::string tricky_user = "a__PASSWORD__\"'\\b";
  const std::string tricky_password = "p__USERNAME__</script>\\\"x 密码";
  const struct {
    const char* what;
    Json form;
    std::string user, password;
    std::string user_type;
  } cases[] = {
      {"plain form", shape({}), "user01", "pw-1", "text"},
      {"tel input without name, found by its place", shape({{"account_type", "tel"}}), "13800001111", "pw-2", "tel"},
      {"form in a same-origin iframe", shape({{"in_iframe", true}}), "user03", "pw-3", "text"},
      {"no button: the form is submitted", shape({{"button", false}}), "user04", "pw-4", "text"},
      {"a hidden text input is never chosen", shape({{"hidden_text", true}}), "user05", "pw-5", "text"},
      {"values holding each other's markers", shape({}), tricky_user, tricky_password, "text"},
  };
  // Each case saves its own account, opens its login screen and submits once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qc::save_credentials(c.user, c.password);
    login_screen(c.form);
    const Json answer = submit();
    // The expected visible input count is 2 when the form sits in the iframe and 3 otherwise.
    EXPECT_EQ(answer, (Json{{"loginPage", true}, {"ready", true}, {"submitted", true}, {"source", "saved"},
                            {"passwordFound", true}, {"userFound", true}, {"userFilled", true},
                            {"passwordFilled", true}, {"visibleInputCount", c.form["in_iframe"] ? 2 : 3},
                            {"userType", c.user_type}}));
    // Exactly one login post must arrive, and it must go to the site's own host.
    const Json posts = login_posts(1);
    ASSERT_EQ(posts.size(), 1u) << posts.dump();
    EXPECT_EQ(posts[0]["host"], page_->site->host());
    EXPECT_EQ(posts[0]["fields"]["username"], c.user);
    EXPECT_EQ(posts[0]["fields"]["password"], c.password);
    // When a hidden text input is present, the login_hint field must arrive empty, so the account
    // went only into the visible input.
    if (c.form["hidden_text"] == true) {
      EXPECT_EQ(posts[0]["fields"]["login_hint"], "");
    }
    // Clears the recorded login posts so the next case's count starts at zero.
    sim().control_post("/state", Json{{"login_posts", Json::array()}});
  }
}

TEST_F(LoginSubmit, WithoutAPasswordInputThereIsNoLoginPage) {
  qc::save_credentials("user01", "pw-1");
  login_screen(shape({{"password", false}}));
  // With a saved account but no password input, the report still carries every found/filled key,
  // all false. Once the account is cleared, only four keys remain, with source "browser".
  EXPECT_EQ(submit(), (Json{{"loginPage", false}, {"ready", false}, {"submitted", false}, {"source", "saved"},
                            {"passwordFound", false}, {"userFound", false}, {"userFilled", false},
                            {"passwordFilled", false}}));
  qc::clear_credentials();
  EXPECT_EQ(submit(), (Json{{"loginPage", false}, {"ready", false}, {"submitted", false}, {"source", "browser"}}));
  // No login post may arrive within one second.
  EXPECT_TRUE(login_posts(1, std::chrono::milliseconds(1000)).empty());
}

TEST_F(LoginSubmit, WithoutASavedAccountWhatTheBrowserFilledIsSubmitted) {
  qc::clear_credentials();
  login_screen(shape({{"prefill", {{"usr", "browser-user"}, {"pwd", "browser-pw"}}}}));
  // With no saved account, the report holds only four keys, and the values the browser prefilled
  // are what the site receives.
  EXPECT_EQ(submit(), (Json{{"loginPage", true}, {"ready", true}, {"submitted", true}, {"source", "browser"}}));
  const Json posts = login_posts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["fields"]["username"], "browser-user");
  EXPECT_EQ(posts[0]["fields"]["password"], "browser-pw");
}

TEST_F(LoginSubmit, EmptyInputsAreNotReadyAndAnUnreadableAccountIsReported) {
  qc::clear_credentials();
  login_screen(shape({}));
  EXPECT_EQ(submit(), (Json{{"loginPage", true}, {"ready", false}, {"submitted", false}, {"source", "browser"},
                            {"credentialError", false}}));
  // The parent folder is created first so the ofstream can create the file. Its unsealed contents
  // then make the saved account unreadable, which the report flags while nothing is submitted.
  std::filesystem::create_directories(qc::CREDENTIAL_PATH().parent_path());
  std::ofstream(qc::CREDENTIAL_PATH()) << "not a sealed file";
  EXPECT_EQ(submit(), (Json{{"loginPage", true}, {"ready", false}, {"submitted", false}, {"source", "browser"},
                            {"credentialError", true}, {"credentialUnreadable", true}}));
  EXPECT_TRUE(login_posts(1, std::chrono::milliseconds(1000)).empty());
}

TEST_F(LoginSubmit, NothingIsFilledOrSubmittedOnAnotherHost) {
  // The lookalike's query holds the site's host, so only a check on the exact host rejects it.
  const std::string lookalike = mirror_url("?from=" + page_->site->host());
  qc::save_credentials("user01", "pw-1");
  login_screen(shape({}), lookalike);
  const Json answer = submit();
  EXPECT_EQ(answer["offSite"], true) << answer.dump();
  EXPECT_EQ(answer["submitted"], false);
  // Inside the page too: each script checks the host itself before it fills or submits.
  EXPECT_EQ(eval(e::saved_account_login_script("user01", "pw-1"))["offSite"], true);
  // The saved-account script left both inputs empty.
  EXPECT_EQ(input_values(), Json::array({"", ""}));

  // Repeats the off-site check with browser-prefilled values instead of a saved account. No post
  // may arrive within 1.5 s across both halves.
  qc::clear_credentials();
  login_screen(shape({{"prefill", {{"usr", "browser-user"}, {"pwd", "browser-pw"}}}}), lookalike);
  EXPECT_EQ(submit()["offSite"], true);
  EXPECT_EQ(eval(e::browser_login_script(false))["offSite"], true);
  EXPECT_TRUE(login_posts(1, std::chrono::milliseconds(1500)).empty());
}

}  // namespace
}  // namespace qiv::test

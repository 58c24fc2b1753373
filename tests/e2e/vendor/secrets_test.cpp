// No password or token leaves the client in an error text, a Qt message, anything
// written to the standard error stream, or the saved session file in clear.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <mutex>

#include "qiv_api_auth/session.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "support/temp_dir.hpp"
#include "vendor_fixture.hpp"

namespace qiv_api_auth::test {
namespace {

using qiv::Json;

// Runs login, confirmation, logout and raw client calls through many failures while capturing
// everything the client can show: error texts gathered by note, Qt messages gathered by
// collect_message, and bytes written to fd 2 through StderrCapture. Qt messages may come from any
// thread, so they are appended and copied out under g_messages_mutex. The handler and the capture
// are installed before the first call and removed after the last; then every secret is searched
// for in the error texts, messages, stderr and the saved session file.
std::mutex g_messages_mutex;
std::string g_messages;

void collect_message(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> lock(g_messages_mutex);
  g_messages += text.toStdString() + "\n";
}

// Sends fd 2 into a file for the object's lifetime.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
    // Pending stdio output is flushed first so text written before the capture goes to the real
    // stderr.
    std::fflush(stderr);
    // A duplicate of the original fd 2, kept for restore.
    saved_ = ::dup(2);
    FILE* f = std::fopen(file.c_str(), "w");
    ::dup2(::fileno(f), 2);
    // Closing the FILE leaves fd 2 open on the file, since dup2 gave fd 2 its own descriptor.
    std::fclose(f);
  }
  ~StderrCapture() { restore(); }
  // Restores fd 2 before reading, so the file holds everything written up to now and nothing more
  // reaches it.
  std::string text() {
    restore();
    return qiv::test::read_all(file_);
  }

 private:
  void restore() {
    // -1 marks a capture already restored, so text() and the destructor may both call restore and
    // only the first acts.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

TEST_F(VendorSimTest, NoSecretAppearsInAnyTextTheClientProduces) {
  // The wrong password is sent by the flows too, so it is searched for as its own secret.
  const std::string wrong_password = "Wrong-Pa55-SECRET-第二";
  qiv::test::TempDir tmp;
  QtMessageHandler previous = qInstallMessageHandler(collect_message);
  StderrCapture capture(tmp / "stderr.txt");

  std::string texts;  // every error text seen
  auto note = [&](const std::function<void()>& call) {
    try {
      call();
    } catch (const QivApiError& e) {
      texts += std::string(e.what()) + "\n" + e.message() + "\n";
    } catch (const std::exception& e) {
      texts += std::string(e.what()) + "\n";
    }
  };

  auto client = std::make_shared<QivApiClient>(sim_url(sim), 1.0);
  AuthManager m(client);
  std::string token;
  note([&] { token = m.login(kUser, kPassword)->access_token; });
  ASSERT_FALSE(token.empty());
  // Read right after the login, while the file holds the token.
  const std::string session_file = qiv::test::read_all(qiv_app_paths::API_SESSION_PATH());

  note([&] { m.login(kUser, wrong_password); });
  note([&] { client->login(kUser, wrong_password); });
  for (const Json& fault : {Json{{"kind", "status"}, {"status", 500}}, Json{{"kind", "hang"}, {"seconds", 3}},
                            Json{{"kind", "reset"}}, Json{{"kind", "redirect"}, {"status", 302}},
                            Json{{"kind", "raw"}, {"status", 401}, {"body", "{\"detail\":\"bad token " + token + "\"}"}},
                            Json{{"kind", "raw"}, {"status", 200}, {"body", "{\"x\":\"" + token + "\""}},
                            Json{{"kind", "oversize"}, {"size", MAX_RESPONSE_BYTES + 10}}}) {
    sim.add_fault(fault);
    note([&] { m.require_saved(); });
    note([&] { m.validate_saved(); });
  }
  // The token with CR LF and an extra header appended; no output may echo it.
  note([&] { client->me(token + "\r\nX-Injected: 1"); });
  {
    // A second simulator with another certificate, so calls to it fail at the TLS layer.
    qiv::test::SimProcess rogue("vendor_sim.py", {"--cert", qiv::test::cert_path("rogue_server.crt"), "--key",
                                                  qiv::test::cert_path("rogue_server.key")});
    QivApiClient to_rogue(sim_url(rogue), 2.0);
    note([&] { to_rogue.login(kUser, kPassword); });
    note([&] { to_rogue.me(token); });
  }
  sim.control_post("/state", Json{{"reject_tokens", true}});
  note([&] { m.require_saved(); });
  note([&] { m.login(kUser, kPassword); });
  note([&] { m.logout(); });
  note([&] { m.require_saved(); });

  const std::string stderr_text = capture.text();
  qInstallMessageHandler(previous);
  std::string messages;
  {
    std::lock_guard<std::mutex> lock(g_messages_mutex);
    messages = g_messages;
  }

  ASSERT_NE(texts.find("TOKEN_INVALID"), std::string::npos) << "the flows ran";
  for (const std::string& secret : {std::string(kPassword), wrong_password, token, std::string("tok-")}) {
    EXPECT_EQ(texts.find(secret), std::string::npos) << "in an error text: " << secret;
    EXPECT_EQ(messages.find(secret), std::string::npos) << "in a Qt message: " << secret;
    EXPECT_EQ(stderr_text.find(secret), std::string::npos) << "on stderr: " << secret;
    EXPECT_EQ(session_file.find(secret), std::string::npos) << "in clear in the session file: " << secret;
  }
}

}  // namespace
}  // namespace qiv_api_auth::test

#pragma once
// SupportGateway: the one way from the support window and the unread-count poller to
// the vendor's support service, and the only reader and writer of the support
// session file. Calls block (run them on worker threads); the gateway keeps no state
// in memory and takes no lock: each operation reads the stored state afresh.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qiv_api_auth/session.hpp"
#include "qiv_credentials/credentials.hpp"
#include "util/json_file.hpp"

namespace qiv_support {

// The gateway's one error kind; `message` is the user's words (also what()).
class SupportClientError : public std::runtime_error {
 public:
  explicit SupportClientError(const std::string& message, bool expired = false)
      : std::runtime_error(message), expired_(expired) {}
  std::string message() const { return what(); }
  bool expired() const { return expired_; }

 private:
  bool expired_;
};

namespace messages {
inline constexpr const char* INVALID_DATA = "客服服务返回了无效数据。";
inline constexpr const char* CONVERSATION_INVALID = "客服会话返回格式无效。";
inline constexpr const char* SESSION_FAILED = "客服会话创建失败。";
inline constexpr const char* LOGIN_EXPIRED = "QIV 登录状态已失效，请重新登录。";
inline constexpr const char* CONVERSATION_EXPIRED = "客服会话已过期，请重新开始咨询。";
inline constexpr const char* RATE_LIMITED = "提交过于频繁，请稍后再试。";
inline constexpr const char* CHECK_INPUT = "请检查留言内容和邮箱格式。";
inline constexpr const char* UNAVAILABLE = "客服服务暂时不可用，请稍后再试。";
inline constexpr const char* PRODUCTS_INVALID = "客服产品列表格式无效。";
inline constexpr const char* PRODUCTS_EMPTY = "客服产品列表暂时不可用。";
inline constexpr const char* CATALOG_INVALID = "客服资料返回格式无效。";
inline constexpr const char* FAQS_INVALID = "客服 FAQ 返回格式无效。";
inline constexpr const char* UNREAD_INVALID = "客服未读数量返回格式无效。";
inline constexpr const char* MESSAGE_INVALID = "客服消息返回格式无效。";
}  // namespace messages

// The products whose support this program offers.
inline constexpr std::array<std::string_view, 3> PRODUCT_IDS{"pc", "mobile", "cloud"};
// Catalog keys kept, each with the label the home page offers it under.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ACTION_LABELS{{
    {"price_text", "软件价格"},
    {"renewal_text", "续费"},
    {"download_text", "下载/安装"},
    {"contact_text", "联系方式"},
    {"cooperation_text", "商务合作"},
    {"general_contact", "联系方式"},
    {"cooperation_contact", "商务合作"},
}};
inline constexpr std::string_view SUPPORT_SOURCE = "login_client";

// The service's conversation and message objects, handed on unchanged.
using SupportConversation = qiv::Json;
using SupportMessage = qiv::Json;

struct SupportProduct {
  std::string id;
  std::string display_name;
  bool operator==(const SupportProduct&) const = default;
};
// Catalog key -> answer text, in the service's order.
using SupportCatalog = std::vector<std::pair<std::string, std::string>>;
struct SupportFaqItem {
  std::string question;
  std::string answer;
  std::string category;
  bool operator==(const SupportFaqItem&) const = default;
};

// An id in its text form: "" for absent, null, false, 0 or blank text; a number in
// decimal digits; a text trimmed.
std::string id_text(const qiv::Json& value);

// The label of a catalog key; empty for keys the gateway does not keep.
std::string_view action_label(std::string_view key);

// The answer when it is a JSON object, else SupportClientError INVALID_DATA.
const qiv::Json& _mapping(const qiv::Json& payload);
// The answer's `conversation` object when its id is not blank.
const qiv::Json& _conversation(const qiv::Json& payload);

class SupportGateway {
 public:
  SupportGateway(std::shared_ptr<qiv_api_auth::AuthManager> api_manager, bool authenticated);

  bool authenticated() const { return authenticated_; }

  std::vector<SupportProduct> products() const;
  SupportCatalog catalog(const std::string& product) const;
  std::vector<SupportFaqItem> faqs(const std::string& product) const;
  SupportConversation create_conversation(const std::string& product, const std::string& category,
                                          const std::string& message, const std::string& contact_email = "") const;
  // The id of the conversation created last in this mode; in logged-in mode only
  // when it was created under the account now logged in.
  std::string recent_conversation_id() const;
  SupportConversation get_conversation(const std::string& conversation_id) const;
  long long unread_count() const;
  qiv::Json mark_messages_read(const std::string& conversation_id, const qiv::Json& message_ids) const;
  SupportMessage append_message(const std::string& conversation_id, const std::string& message) const;

  // Foundation, public for the tests.
  qiv_credentials::SupportSessionState _load_state() const;
  void _save_state(const std::vector<std::pair<std::string, std::string>>& changes) const;
  std::string _anonymous_token() const;
  std::shared_ptr<const qiv_api_auth::AuthSession> _auth_session() const;
  [[noreturn]] static void _raise_api_error(const qiv_api_auth::QivApiError& error, bool conversation = false);

 private:
  std::shared_ptr<qiv_api_auth::AuthManager> api_manager_;
  std::shared_ptr<const qiv_api_auth::QivApiClient> client_;
  bool authenticated_;
};

}  // namespace qiv_support

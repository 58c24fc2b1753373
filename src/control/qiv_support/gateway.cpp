/*
 * Wraps the support service client, turning answers into checked values and service failures into
 * a SupportClientError carrying a user message. A SupportGateway is either authenticated or
 * anonymous. An authenticated one uses the AuthManager's session token and account. An anonymous
 * one uses a support session token kept in the stored support state. That state is read fresh by
 * _load_state on each use. _save_state re-reads it and changes only the named fields, and
 * conversation ids are stored per mode for recent_conversation_id. _mapping and _conversation
 * reject payloads that are not objects and conversations without an id.
 */
#include "qiv_support/gateway.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

#include "qiv_credentials/credential_error.hpp"
#include "qiv_version/version.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_support {
namespace {

using qiv::Json;
using qiv_api_auth::QivApiError;
using qiv_credentials::SupportSessionState;

// Built once from the version constant; sent with each authenticated call and with anonymous
// conversation creation.
const std::string kClientVersion(qiv_version::CLIENT_VERSION);

std::string trimmed_member(const Json& object, std::string_view name) {
  return qiv::text::strip(qiv::json::member_text(object, name));
}

// Linear search over PRODUCT_IDS; products the client does not list are dropped.
bool is_product_id(std::string_view id) {
  for (std::string_view known : PRODUCT_IDS)
    if (known == id) return true;
  return false;
}

// The unread count as a whole number, or nullopt for anything that is not one.
std::optional<long long> count_of(const Json& value) {
  // Accepts integers, finite floats truncated toward zero, and strings holding an optional sign
  // and up to 18 digits. For example, 3.9 gives 3, -2.5 gives -2, " 42 " gives 42, and "4.2" or
  // "+" give nullopt. The 9e18 and 18-digit limits keep the value within long long.
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
    return static_cast<long long>(std::trunc(d));
  }
  if (!value.is_string()) return std::nullopt;
  std::string text = qiv::text::strip(value.get<std::string>());
  // digits is the index after any sign; a lone sign leaves no digits and is refused.
  size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (digits == text.size() || text.size() - digits > 18) return std::nullopt;
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  return std::stoll(text);
}

// The answer of one service call; its QivApiError becomes the user's message.
template <class Call>
Json translated(Call&& call, bool conversation) {
  // Only QivApiError is translated, and _raise_api_error always throws, so the catch never falls
  // through. Other exceptions pass unchanged.
  try {
    return call();
  } catch (const QivApiError& e) {
    SupportGateway::_raise_api_error(e, conversation);
  }
}

}  // namespace

// The stripped text form of an id, whatever its JSON type.
std::string id_text(const Json& value) { return qiv::text::strip(qiv::json::text_of(value)); }

// An unknown key gives an empty view, which catalog() uses to drop the entry.
std::string_view action_label(std::string_view key) {
  for (const auto& [k, label] : ACTION_LABELS)
    if (k == key) return label;
  return {};
}

const Json& _mapping(const Json& payload) {
  if (!payload.is_object()) throw SupportClientError(messages::INVALID_DATA);
  return payload;
}

// A conversation must be an object with a non-blank id; anything else is CONVERSATION_INVALID.
const Json& _conversation(const Json& payload) {
  const Json& conversation = qiv::json::member(_mapping(payload), "conversation");
  if (!conversation.is_object() || id_text(qiv::json::member(conversation, "id")).empty())
    throw SupportClientError(messages::CONVERSATION_INVALID);
  return conversation;
}

SupportGateway::SupportGateway(std::shared_ptr<qiv_api_auth::AuthManager> api_manager, bool authenticated)
    : api_manager_(std::move(api_manager)), authenticated_(authenticated) {
  // The client is taken from the manager once here and kept.
  if (!api_manager_) throw std::invalid_argument("SupportGateway needs an AuthManager");
  client_ = api_manager_->shared_client();
}

// A missing state gives a default empty state.
SupportSessionState SupportGateway::_load_state() const {
  try {
    std::optional<SupportSessionState> state = qiv_credentials::load_support_session();
    return state ? *state : SupportSessionState{};
  } catch (const qiv_credentials::CredentialError&) {
    // An unreadable file is dropped; the operation goes on with no state.
    qiv_credentials::clear_support_session();
    return SupportSessionState{};
  }
}

// Unnamed fields keep their stored values. An unknown field name throws before anything is saved.
void SupportGateway::_save_state(const std::vector<std::pair<std::string, std::string>>& changes) const {
  SupportSessionState state = _load_state();
  for (const auto& [field, value] : changes) {
    if (field == "session_token") state.session_token = value;
    else if (field == "expires_at") state.expires_at = value;
    else if (field == "conversation_id") state.conversation_id = value;
    else if (field == "authenticated_conversation_id") state.authenticated_conversation_id = value;
    else if (field == "authenticated_account_id") state.authenticated_account_id = value;
    else throw std::invalid_argument("unknown support state field " + field);
  }
  qiv_credentials::save_support_session(state.session_token, state.expires_at, state.conversation_id,
                                        state.authenticated_conversation_id, state.authenticated_account_id);
}

// The stored token is reused when there is one. Otherwise a new support session is created and its
// token and expiry are stored; a blank token is SESSION_FAILED.
std::string SupportGateway::_anonymous_token() const {
  SupportSessionState state = _load_state();
  if (!state.session_token.empty()) return state.session_token;
  Json answer = client_->create_support_session(SUPPORT_SOURCE);
  const Json& session = _mapping(answer);
  std::string token = trimmed_member(session, "session_token");
  if (token.empty()) throw SupportClientError(messages::SESSION_FAILED);
  _save_state({{"session_token", token}, {"expires_at", qiv::json::member_text(session, "expires_at")}});
  return token;
}

// Without a current session the login counts as expired.
std::shared_ptr<const qiv_api_auth::AuthSession> SupportGateway::_auth_session() const {
  std::shared_ptr<const qiv_api_auth::AuthSession> session = api_manager_->session();
  if (!session) throw SupportClientError(messages::LOGIN_EXPIRED, true);
  return session;
}

// For conversation calls, 401 and 404 mean the conversation expired. Otherwise 429 is rate
// limiting, 400 and 422 ask the user to check input, and any other status is UNAVAILABLE. Every
// path throws.
void SupportGateway::_raise_api_error(const QivApiError& error, bool conversation) {
  const int status = error.http_status();
  if (conversation && (status == 401 || status == 404))
    throw SupportClientError(messages::CONVERSATION_EXPIRED, true);
  if (status == 429) throw SupportClientError(messages::RATE_LIMITED);
  if (status == 400 || status == 422) throw SupportClientError(messages::CHECK_INPUT);
  throw SupportClientError(messages::UNAVAILABLE);
}

// Items that are not objects, or that have an unknown id or a blank display name, are skipped; if
// none remain, PRODUCTS_EMPTY is thrown.
std::vector<SupportProduct> SupportGateway::products() const {
  Json answer = translated([&] { return client_->support_products(); }, false);
  const Json& list = qiv::json::member(_mapping(answer), "products");
  if (!list.is_array()) throw SupportClientError(messages::PRODUCTS_INVALID);
  std::vector<SupportProduct> kept;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    SupportProduct product{trimmed_member(item, "id"), trimmed_member(item, "display_name")};
    if (is_product_id(product.id) && !product.display_name.empty()) kept.push_back(std::move(product));
  }
  if (kept.empty()) throw SupportClientError(messages::PRODUCTS_EMPTY);
  return kept;
}

// Keeps only keys with a known action label and a non-blank string text; unlike products(), an
// empty catalog is returned without error.
SupportCatalog SupportGateway::catalog(const std::string& product) const {
  Json answer = translated([&] { return client_->support_catalog(product); }, false);
  const Json& catalog = qiv::json::member(_mapping(answer), "catalog");
  if (!catalog.is_object()) throw SupportClientError(messages::CATALOG_INVALID);
  SupportCatalog kept;
  for (const auto& [key, value] : catalog.items()) {
    if (action_label(key).empty() || !value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    if (!qiv::text::is_blank(text)) kept.emplace_back(key, text);
  }
  return kept;
}

std::vector<SupportFaqItem> SupportGateway::faqs(const std::string& product) const {
  Json answer = translated([&] { return client_->support_faqs(product); }, false);
  const Json& list = qiv::json::member(_mapping(answer), "faqs");
  if (!list.is_array()) throw SupportClientError(messages::FAQS_INVALID);
  std::vector<SupportFaqItem> kept;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    // Question and answer are trimmed and required. Category is kept untrimmed and defaults to
    // "other" when empty.
    SupportFaqItem faq{trimmed_member(item, "question"), trimmed_member(item, "answer"),
                       qiv::json::member_text(item, "category")};
    if (faq.question.empty() || faq.answer.empty()) continue;
    if (faq.category.empty()) faq.category = "other";
    kept.push_back(std::move(faq));
  }
  return kept;
}

SupportConversation SupportGateway::create_conversation(const std::string& product, const std::string& category,
                                                        const std::string& message,
                                                        const std::string& contact_email) const {
  // A blank email is sent as JSON null.
  const std::string email = qiv::text::strip(contact_email);
  Json body{{"product", product}, {"category", category}, {"message", message},
            {"contact_email", email.empty() ? Json(nullptr) : Json(email)}};
  Json answer;
  std::string account_id;
  // The account id is kept so the saved conversation can later be matched to this account.
  if (authenticated_) {
    auto session = _auth_session();
    account_id = session->account_id;
    answer = translated([&] { return client_->create_user_support_conversation(session->access_token, body, kClientVersion); }, false);
  } else {
    // Anonymous bodies also carry the source and client version.
    body["source"] = SUPPORT_SOURCE;
    body["client_version"] = kClientVersion;
    try {
      answer = client_->create_public_support_conversation(_anonymous_token(), body);
    } catch (const QivApiError& e) {
      // Only a 401 is retried. The stored state is cleared so _anonymous_token creates a fresh
      // session, and a second failure is translated with no further attempt.
      if (e.http_status() != 401) _raise_api_error(e);
      // The stored token was refused: start over with a new support session, once.
      qiv_credentials::clear_support_session();
      try {
        answer = client_->create_public_support_conversation(_anonymous_token(), body);
      } catch (const QivApiError& again) {
        _raise_api_error(again);
      }
    }
  }
  const Json& conversation = _conversation(answer);
  const std::string id = id_text(conversation["id"]);
  // The id is saved under the fields of the gateway's own mode.
  if (authenticated_)
    _save_state({{"authenticated_conversation_id", id}, {"authenticated_account_id", account_id}});
  else
    _save_state({{"conversation_id", id}});
  return conversation;
}

std::string SupportGateway::recent_conversation_id() const {
  SupportSessionState state = _load_state();
  // Anonymous mode returns the last stored conversation id, possibly empty.
  if (!authenticated_) return state.conversation_id;
  // A logged-in conversation belongs to its account; another account never gets it.
  std::shared_ptr<const qiv_api_auth::AuthSession> session = api_manager_->session();
  if (!session || session->account_id.empty() || session->account_id != state.authenticated_account_id) return "";
  return state.authenticated_conversation_id;
}

SupportConversation SupportGateway::get_conversation(const std::string& conversation_id) const {
  Json answer;
  if (authenticated_) {
    auto session = _auth_session();
    answer = translated([&] { return client_->get_user_support_conversation(session->access_token, conversation_id, kClientVersion); }, true);
  } else {
    // Anonymous reads need a stored token; without one the conversation counts as expired and no
    // request is made.
    SupportSessionState state = _load_state();
    if (state.session_token.empty()) throw SupportClientError(messages::CONVERSATION_EXPIRED, true);
    answer = translated([&] { return client_->get_public_support_conversation(state.session_token, conversation_id); }, true);
  }
  return _conversation(answer);
}

// Anonymous mode gives 0 and so does a missing member. A negative or unreadable count is
// UNREAD_INVALID.
long long SupportGateway::unread_count() const {
  if (!authenticated_) return 0;
  auto session = _auth_session();
  Json answer = translated([&] { return client_->get_user_support_unread_count(session->access_token, kClientVersion); }, false);
  const Json* member = qiv::json::find_member(_mapping(answer), "unread_count");
  if (!member) return 0;
  std::optional<long long> count = count_of(*member);
  if (!count || *count < 0) throw SupportClientError(messages::UNREAD_INVALID);
  return *count;
}

qiv::Json SupportGateway::mark_messages_read(const std::string& conversation_id, const Json& message_ids) const {
  // Anonymous mode marks nothing. Ids are reduced to stripped text and blanks are dropped. When
  // none remain, no mark request is made, but the unread count is still fetched.
  if (!authenticated_) return Json{{"marked_read", 0}, {"unread_count", 0}};
  Json cleaned = Json::array();
  if (message_ids.is_array())
    for (const Json& id : message_ids)
      if (std::string text = id_text(id); !text.empty()) cleaned.push_back(text);
  if (cleaned.empty()) return Json{{"marked_read", 0}, {"unread_count", unread_count()}};
  auto session = _auth_session();
  Json answer = translated([&] { return client_->mark_user_support_messages_read(session->access_token, conversation_id, cleaned,
                                                      kClientVersion); }, true);
  // The answer object is returned as it came.
  return _mapping(answer);
}

SupportMessage SupportGateway::append_message(const std::string& conversation_id, const std::string& message) const {
  Json answer;
  if (authenticated_) {
    auto session = _auth_session();
    answer = translated([&] { return client_->append_user_support_message(session->access_token, conversation_id, message, kClientVersion); }, true);
  } else {
    SupportSessionState state = _load_state();
    if (state.session_token.empty()) throw SupportClientError(messages::CONVERSATION_EXPIRED, true);
    answer = translated([&] { return client_->append_public_support_message(state.session_token, conversation_id, message); }, true);
  }
  // The answer must carry a message object, else MESSAGE_INVALID.
  const Json& appended = qiv::json::member(_mapping(answer), "message");
  if (!appended.is_object()) throw SupportClientError(messages::MESSAGE_INVALID);
  return appended;
}

}  // namespace qiv_support

/*
 * Binds the account's files and reads and writes the rules document under one process-wide
 * recursive lock.
 */
#include "qiv_pc_control/rules_file.hpp"

#include <optional>
#include <stdexcept>

#include "qiv_api_auth/errors.hpp"
#include "qiv_app_paths/app_paths.hpp"
#include "qiv_rule_parser_v4/rule_record.hpp"
#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "util/json_bounded.hpp"
#include "util/text.hpp"

namespace qiv_pc_control {

namespace fs = std::filesystem;
using qiv::Json;

namespace {

// The one message for every shape error of the document.
const char* const kFormatError = "规则文件格式错误。";

}  // namespace

// The paths module holds the account binding, so this always follows it.
fs::path RULES_PATH() { return qiv_app_paths::RULES_PATH(); }

std::string activate_account_rule_storage(const qiv_api_auth::AuthSession& session) {
  // account_id wins when it is not empty, even if it is only spaces. In that case the strip leaves
  // nothing and the call throws without trying user_id.
  const std::string& chosen = !session.account_id.empty() ? session.account_id : session.user_id;
  const std::string stable_id = qiv::text::strip(chosen);
  // The throw comes before any binding, so the active account and the engine's paths stay as they
  // were.
  if (stable_id.empty()) throw qiv_api_auth::QivApiError(qiv_api_auth::errors::SESSION_RESPONSE_NO_ACCOUNT);
  const std::string key = qiv_app_paths::activate_account_storage(stable_id);
  const qiv_app_paths::ActiveAccount account = qiv_app_paths::active_account();
  // The base engine reads its rules and state from the newly active account's paths.
  qiv_rule_runner_v3_3::set_RULES_PATH(account.rules_path);
  qiv_rule_runner_v3_3::set_STATE_PATH(account.state_path);
  return key;
}

std::recursive_mutex& rules_document_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

Json load_doc() {
  // The lock is held for the whole read, so a save from another thread cannot land in the middle
  // of it.
  std::lock_guard<std::recursive_mutex> lock(rules_document_mutex());
  const fs::path path = RULES_PATH();
  auto read = qiv::json::read_json_file(path, qiv::json::kRulesFileCap);
  // An empty result means the file is missing; a new empty document is returned and nothing is
  // written.
  if (!read) return qiv_rule_parser_v4::make_doc(Json::array());
  if (auto* failure = std::get_if<qiv::json::ParseFailure>(&*read))
    throw std::runtime_error("规则文件不是有效的 UTF-8 JSON：" + failure->reason);
  Json* parsed = &std::get<Json>(*read);
  if (parsed->is_array()) return qiv_rule_parser_v4::make_doc(*parsed);
  if (!parsed->is_object()) throw std::runtime_error(kFormatError);
  Json& doc = *parsed;
  // Missing keys are filled in the returned copy only; the file gains them at the next save.
  if (!doc.contains("version")) doc["version"] = qiv_rule_parser_v4::VERSION;
  if (!doc.contains("rules")) doc["rules"] = Json::array();
  // Callers list and append to the rules: anything but a list is refused whole here
  // rather than half-handled later.
  if (!doc["rules"].is_array()) throw std::runtime_error(kFormatError);
  return doc;
}

void save_doc(const Json& doc) {
  std::lock_guard<std::recursive_mutex> lock(rules_document_mutex());
  const fs::path path = RULES_PATH();
  // The document is written to a temporary path next to the file, which then replaces it.
  qiv::json::write_json_atomic(path, qiv::json::tmp_replacing_extension(path), doc);
}

}  // namespace qiv_pc_control

#pragma once
// The logged-in account's rules document qiv_rules_v3_3.json: binding the control
// program and the base engine to the account's files, reading the whole document and
// replacing it whole through a temporary file, so that the runner, which re-reads
// the file on its own, only ever sees a complete document.
#include <filesystem>
#include <mutex>
#include <string>

#include "qiv_api_auth/session.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

// The rules file the control program reads and writes now (the paths module's value
// until an account is bound).
std::filesystem::path RULES_PATH();

// Binds the account of `session` (its account_id, else its user_id, stripped) and
// returns the account storage key. Throws QivApiError API_RESPONSE_INVALID "QIV API
// 登录状态缺少稳定账号标识。" when neither gives an id; nothing changes then.
std::string activate_account_rule_storage(const qiv_api_auth::AuthSession& session);

// The one lock of the rules document inside this process: load_doc and save_doc take
// it, and so does whoever reads, changes and writes the document back (the delete of a
// saved rule, the cloud sync on its worker), so that no two writers interleave. It is
// recursive, so a holder may call load_doc and save_doc.
std::recursive_mutex& rules_document_mutex();

// The rules document: {"version": "3.3", "rules": []} when the file is missing; a
// JSON list becomes the rules of a new document; an object gains a missing "version"
// or "rules". Throws std::runtime_error "规则文件格式错误。" for any other top level
// and for a "rules" that is not a list, std::runtime_error when the file is not
// UTF-8 JSON, std::filesystem::filesystem_error when it cannot be read.
qiv::Json load_doc();

// Replaces the rules file whole with `doc` (UTF-8, indented by 2, keys in order).
// Throws std::filesystem::filesystem_error; the previous file then stays.
void save_doc(const qiv::Json& doc);

}  // namespace qiv_pc_control

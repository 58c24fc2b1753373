/*
 * Settles each finished TXT rule import. handle_outcome sends the worker's result to
 * handle_success, a scanner retry, or handle_permanent_failure; finish_terminal_source settles a
 * file whose source id already has a ledger entry or stored rule. Success persists the rule
 * through the hooks, writes an IMPORTED ledger entry and deletes the file; failure writes FAILED
 * and marks the file failed. Each path first checks that the file still holds the content the
 * worker read, and has the scanner forget a file once it is settled or found changed.
 */
#include "qiv_pc_control/txt_inbox/outcome.hpp"

#include <filesystem>
#include <typeinfo>

#include "qiv_txt_rule_inbox/inbox_store.hpp"
#include "util/json_value.hpp"

namespace qiv_pc_control::txt_inbox {

namespace fs = std::filesystem;

namespace {

std::string file_name(const inbox::StableFile& stable) { return stable.path.filename().string(); }

std::string delay_text(double seconds) {
  const long long whole = static_cast<long long>(seconds);
  return (static_cast<double>(whole) == seconds ? std::to_string(whole) : std::to_string(seconds)) + "s";
}

void log(const OutcomeHooks& hooks, const std::string& event, const LogFields& fields) {
  if (hooks.log) hooks.log(event, fields);
}

}  // namespace

std::string error_kind(const std::exception& e) {
  // The dynamic_cast checks decide the name; any type not listed, including other runtime errors,
  // reports RuntimeError.
  if (dynamic_cast<const fs::filesystem_error*>(&e)) return "FileSystemError";
  if (dynamic_cast<const inbox::LedgerUnreadableError*>(&e)) return "LedgerUnreadableError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  return "RuntimeError";
}

bool snapshot_unchanged(const inbox::StableFile& stable) {
  try {
    // Any failure to take a fresh snapshot counts as changed, so the caller waits instead of
    // settling a file it cannot read.
    return inbox::snapshot(stable.path) == stable.snapshot;
  } catch (const std::exception&) {
    return false;
  }
}

void handle_outcome(const TxtInboxOutcome& outcome, inbox::InboxScanner& scanner, const OutcomeHooks& hooks) {
  if (const auto* ok = std::get_if<OkOutcome>(&outcome)) {
    log(hooks, "AI分析成功，validator成功", {{"file", file_name(ok->prepared.stable_file)}});
    handle_success(ok->prepared, scanner, hooks);
  } else if (const auto* t = std::get_if<TransientOutcome>(&outcome)) {
    // A file that changed while being read is forgotten so the scanner waits for it to settle
    // again; other transient errors are deferred by the delay the scanner picks.
    if (t->error.code == "FILE_NOT_STABLE") {
      scanner.forget(t->stable.path);
      log(hooks, "读取时文件变化，重新等待5秒", {{"file", file_name(t->stable)}});
    } else {
      const double delay = scanner.defer_transient(t->stable);
      log(hooks, "TRANSIENT retry", {{"file", file_name(t->stable)}, {"delay", delay_text(delay)}, {"code", t->error.code}});
    }
  } else {
    const auto& p = std::get<PermanentOutcome>(outcome);
    handle_permanent_failure(p.stable, p.error, scanner, hooks);
  }
}

void handle_success(const inbox::PreparedImport& prepared, inbox::InboxScanner& scanner, const OutcomeHooks& hooks) {
  const inbox::StableFile& stable = prepared.stable_file;
  const std::string key = inbox::import_metadata_id(stable.source_id);
  // The file may have changed after the worker read it: the rule it stood for is then
  // stored switched off, so that no unseen text ever bets.
  const bool unchanged = inbox::file_matches(stable, prepared.content_hash);
  qiv_rule_service::SaveDoc save_doc = hooks.save_doc;
  if (!unchanged) {
    // The wrapper saves a copy of the document with the imported rule switched off; capturing
    // hooks and key by reference holds because it is used only within this call.
    save_doc = [&hooks, &key](const qiv::Json& doc) {
      qiv::Json disabled = doc;
      if (qiv::Json* stored = const_cast<qiv::Json*>(qiv_rule_service::find_imported_rule(disabled, key))) {
        (*stored)["enabled"] = false;
      }
      hooks.save_doc(disabled);
    };
  }

  qiv_rule_service::RulePersistResult stored;
  try {
    qiv_rule_service::PersistOptions options;
    options.selected_scope = &prepared.selected_scope;
    options.import_source_id = key;
    options.import_content_hash = prepared.content_hash;
    options.validator = hooks.validator;
    stored = qiv_rule_service::persist_validated_rule(hooks.load_doc, save_doc, prepared.analysis.parsed_rule, options);
  } catch (const std::exception&) {
    // When persisting throws, the document is reloaded: a rule already stored under the import key
    // counts as saved (created false, so no new-rule push); otherwise the file fails permanently
    // with SAVE_FAILED.
    const qiv::Json* found = nullptr;
    qiv::Json doc;
    try {
      doc = hooks.load_doc();
      found = qiv_rule_service::find_imported_rule(doc, key);
    } catch (const std::exception&) {
      found = nullptr;
    }
    if (!found) {
      handle_permanent_failure(
          stable, inbox::InboxFileError("SAVE_FAILED", "规则保存失败，未生成可确认的持久化规则。", prepared.content_hash),
          scanner, hooks);
      return;
    }
    stored = {*found, false};
  }
  if (hooks.rule_save_record) {
    try {
      const auto validated = qiv_rule_service::scope_log_fields(prepared.selected_scope);
      const auto persisted = qiv_rule_service::scope_log_fields(qiv::json::member(stored.rule, "match_scope"));
      hooks.rule_save_record({{"source", "txt"},
                              {"requested_scope", prepared.requested_scope},
                              {"validated_scope", validated.first},
                              {"final_persisted_scope", persisted.first},
                              {"match_id", persisted.second}});
    } catch (const std::exception&) {
    }
  }
  const std::string rule_id = qiv::json::member_text(stored.rule, "id");
  try {
    // The ledger is written before the file is deleted, so if deletion never happens,
    // finish_terminal_source can later find IMPORTED with the matching hash and remove the file
    // without saving again.
    inbox::record_ledger(hooks.account_key, stable.source_id, stable.date_text, prepared.content_hash, "IMPORTED",
                         rule_id, "", hooks.ledger_path);
  } catch (const std::exception& e) {
    log(hooks, "规则已保存但幂等状态写入失败，保留TXT等待恢复", {{"file", file_name(stable)}, {"error", error_kind(e)}});
    // On a ledger failure the saved rule stays, and the file is neither deleted nor forgotten.
    return;
  }
  // A changed file is still recorded IMPORTED for the old content, then takes the
  // permanent-failure path, whose FILE_CHANGED type skips a second ledger write and marks the file
  // failed.
  if (!unchanged) {
    handle_permanent_failure(stable,
                             inbox::InboxFileError("FILE_CHANGED_DURING_PROCESSING",
                                                   "处理期间文件已改变；旧版本规则已保存但已停用，请使用新的序号重新提交。", ""),
                             scanner, hooks);
    return;
  }
  try {
    fs::remove(stable.path);
    log(hooks, "源文件删除成功", {{"file", file_name(stable)}});
  } catch (const std::exception& e) {
    log(hooks, "保存后文件处理失败", {{"error", error_kind(e)}});
    // A failed delete leaves the file known to the scanner and skips the refresh, push and status
    // steps.
    return;
  }
  scanner.forget(stable.path);
  if (hooks.refresh_rules) hooks.refresh_rules();
  if (stored.created && hooks.push_new_rule) hooks.push_new_rule(qiv::json::member_text(stored.rule, "source_text"));
  if (hooks.set_status) hooks.set_status("TXT导入成功：" + stable.source_id);
  log(hooks, "save成功", {{"source_id", stable.source_id}, {"rule_id", rule_id}});
}

void handle_permanent_failure(const inbox::StableFile& stable, const inbox::InboxFileError& error,
                              inbox::InboxScanner& scanner, const OutcomeHooks& hooks) {
  // The file counts as the same when the error already concerns a change, or when its hash
  // (without a hash, its snapshot) still matches; otherwise the newer version is awaited.
  const bool same = error.failure_type == "FILE_CHANGED_DURING_PROCESSING" ||
                    (error.content_hash.empty() ? snapshot_unchanged(stable)
                                                : inbox::file_matches(stable, error.content_hash));
  if (!same) {
    scanner.forget(stable.path);
    log(hooks, "失败处理前文件已变化，重新等待稳定", {{"file", file_name(stable)}});
    return;
  }
  try {
    // In handle_success this type follows an IMPORTED ledger entry, which is left in place rather
    // than overwritten with FAILED.
    if (error.failure_type != "FILE_CHANGED_DURING_PROCESSING") {
      inbox::record_ledger(hooks.account_key, stable.source_id, stable.date_text, error.content_hash, "FAILED", "",
                           error.failure_type, hooks.ledger_path);
    }
    const fs::path failed = inbox::mark_failed(stable.path, error.failure_type, error.reason);
    log(hooks, "FAILED", {{"file", failed.filename().string()}, {"failure_type", error.failure_type},
                          {"reason", error.reason}});
    if (hooks.set_status) hooks.set_status("TXT导入失败：" + stable.source_id + " [" + error.failure_type + "]");
    scanner.forget(stable.path);
  } catch (const std::exception& e) {
    log(hooks, "FAILED状态持久化失败", {{"error", error_kind(e)}});
  }
}

void finish_terminal_source(const inbox::StableFile& stable, const qiv::Json* existing_rule,
                            const std::optional<qiv::Json>& entry, inbox::InboxScanner& scanner,
                            const OutcomeHooks& hooks) {
  std::string current_hash;
  try {
    // A read error still carries the hash read, which is enough for the comparison; a transient
    // error makes the scanner forget the file and settles nothing.
    current_hash = inbox::read_stable_file(stable).second;
  } catch (const inbox::InboxFileError& e) {
    current_hash = e.content_hash;
  } catch (const inbox::TransientImportError&) {
    scanner.forget(stable.path);
    return;
  }
  std::optional<qiv::Json> value = entry;
  // With a stored rule but no usable ledger object, the ledger entry is rebuilt from the rule's
  // content hash and id before deciding.
  if (existing_rule && !(value && value->is_object())) {
    try {
      value = inbox::record_ledger(hooks.account_key, stable.source_id, stable.date_text,
                                   qiv::json::member_text(*existing_rule, "import_content_hash"), "IMPORTED",
                                   qiv::json::member_text(*existing_rule, "id"), "", hooks.ledger_path);
    } catch (const std::exception& e) {
      log(hooks, "幂等状态恢复失败", {{"error", error_kind(e)}});
      return;
    }
  }
  const qiv::Json object = value && value->is_object() ? *value : qiv::Json::object();
  const std::string expected = qiv::json::member_text(object, "content_hash");
  const std::string status = qiv::json::member_text(object, "status");
  try {
    // Only an IMPORTED entry whose hash equals the file's current, non-empty hash lets the file be
    // deleted as already handled; any other state or content marks it DUPLICATE_SOURCE_ID.
    if (status == "IMPORTED" && !current_hash.empty() && current_hash == expected) {
      fs::remove(stable.path);
      log(hooks, "已恢复崩溃后清理，未重复保存", {{"file", file_name(stable)}});
    } else {
      inbox::mark_failed(stable.path, "DUPLICATE_SOURCE_ID", "该日期序号已经处理过，请使用新的序号。");
      log(hooks, "duplicate source id", {{"file", file_name(stable)}});
    }
  } catch (const std::exception& e) {
    log(hooks, "终态文件处理失败", {{"error", error_kind(e)}});
    return;
  }
  scanner.forget(stable.path);
}

}  // namespace qiv_pc_control::txt_inbox

/*
 * Reads and writes the inbox's switch and ledger JSON files. The switch reader swallows every
 * error and reports off. The ledger reader refuses anything malformed with LedgerUnreadableError
 * instead of returning a fresh ledger that a later write would store over the bad file.
 * record_ledger reloads the whole ledger, replaces one entry and writes everything back atomically
 * through a temporary file; ledger_entry is a read-only lookup on the same structure.
 */
#include "qiv_txt_rule_inbox/inbox_store.hpp"

#include <cctype>

#include "util/json_bounded.hpp"

namespace qiv_txt_rule_inbox {

namespace fs = std::filesystem;

namespace {

// The temporary path handed to write_json_atomic alongside the target.
Path tmp_for(const Path& path) { return qiv::json::tmp_appending(path); }

std::optional<qiv::Json> read_json(const Path& path) {
  const auto bytes = qiv::json::read_file(path, qiv::json::kSmallFileCap);
  if (!bytes) return std::nullopt;
  return qiv::json::parse_bounded(*bytes);
}

}  // namespace

bool load_switch(const Path& path) {
  try {
    const auto value = read_json(path);
    if (!value || !value->is_object()) return false;
    const auto it = value->find("enabled");
    // Only a JSON true under "enabled" turns the switch on. A missing file, the string "true", the
    // number 1 or any parse or read error all give false.
    return it != value->end() && it->is_boolean() && it->get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

void save_switch(bool enabled, const Path& path) {
  qiv::Json value = qiv::Json::object();
  value["version"] = 1;
  value["enabled"] = enabled;
  qiv::json::write_json_atomic(path, tmp_for(path), value);
}

qiv::Json load_ledger(const Path& path) {
  auto read = qiv::json::read_json_file(path, qiv::json::kLedgerFileCap);
  // A missing file yields an empty ledger in memory only. Nothing is written until record_ledger
  // saves.
  if (!read) return qiv::Json{{"version", 1}, {"entries", qiv::Json::object()}};
  if (auto* failure = std::get_if<qiv::json::ParseFailure>(&*read))
    throw LedgerUnreadableError(path, "不是有效的UTF-8 JSON：" + failure->reason);
  qiv::Json* value = &std::get<qiv::Json>(*read);
  if (!value->is_object()) throw LedgerUnreadableError(path, "不是JSON对象。");
  auto entries = value->find("entries");
  // A missing entries map is added instead of refused, so an object with only other keys is still
  // usable.
  if (entries == value->end()) {
    (*value)["entries"] = qiv::Json::object();
  } else if (!entries->is_object()) {
    throw LedgerUnreadableError(path, "entries不是对象。");
  } else {
    // Only the type of each account's map is checked. The entries inside it are not validated
    // here.
    for (const auto& [account, sources] : entries->items()) {
      if (!sources.is_object()) throw LedgerUnreadableError(path, "账户条目不是对象。");
    }
  }
  (*value)["version"] = 1;
  // version is forced to 1 in the returned copy, so any rewrite stores version 1 whatever the file
  // held.
  return *value;
}

std::optional<qiv::Json> ledger_entry(const std::string& account_key, const std::string& source_id,
                                      const Path& path) {
  // Loads the whole file for each lookup. LedgerUnreadableError propagates to the caller.
  const qiv::Json ledger = load_ledger(path);
  const auto& entries = ledger.at("entries");
  const auto account = entries.find(account_key);
  if (account == entries.end()) return std::nullopt;
  const auto entry = account->find(source_id);
  if (entry == account->end()) return std::nullopt;
  return *entry;
}

qiv::Json record_ledger(const std::string& account_key, const std::string& source_id, const std::string& date_text,
                        const std::string& content_hash, const std::string& status, const std::string& rule_id,
                        const std::string& failure_type, const Path& path, std::optional<EasternDateTime> now) {
  qiv::Json ledger = load_ledger(path);
  std::string hash = content_hash;
  // Lower-casing gives the stored hash one form, whatever case of hex the caller passed.
  for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  qiv::Json entry = qiv::Json::object();
  entry["date"] = date_text;
  entry["source_id"] = source_id;
  entry["content_hash"] = hash;
  entry["status"] = status;
  entry["rule_id"] = rule_id;
  const EasternDateTime at = inbox_now(now);
  const auto tod = at.time_of_day();
  // The time is rebuilt from whole hours, minutes and seconds with a last argument of 0, so
  // processed_at carries no sub-second part.
  entry["processed_at"] = at.with_time(static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                                       static_cast<int>(tod.seconds().count()), 0)
                              .isoformat();
  entry["failure_type"] = failure_type;
  auto& entries = ledger["entries"];
  // The account's map is created on its first entry.
  if (!entries.contains(account_key)) entries[account_key] = qiv::Json::object();
  entries[account_key][source_id] = entry;
  // The whole ledger is rewritten, including the other top-level keys kept by load_ledger.
  qiv::json::write_json_atomic(path, tmp_for(path), ledger);
  return entry;
}

Path set_ledger_aside(const Path& path) {
  Path target = path;
  target += ".unreadable";
  // Links count as taken names because symlink_status does not follow them. With x.unreadable
  // present, the next candidate is x.unreadable.2.
  for (int n = 2; fs::exists(fs::symlink_status(target)); ++n) {
    target = path;
    target += ".unreadable." + std::to_string(n);
  }
  fs::rename(path, target);
  return target;
}

}  // namespace qiv_txt_rule_inbox

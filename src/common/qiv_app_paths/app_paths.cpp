/*
 * Works out once, on first use, every folder and file path of the program from build constants,
 * environment overrides and the running executable's location. All values sit in one Values record
 * behind a single mutex. The first getter or load() computes the record under that lock, and each
 * getter then copies one field out. Only the active-account part changes later, through
 * activate_account_key or activate_account_storage. child_process_environment passes the app
 * folder, data folder and account key on as QIV_PC_* variables, which compute() in the child reads
 * back.
 */
#include "qiv_app_paths/app_paths.hpp"

#include <mutex>

#include "platform/private_files.hpp"
#include "platform/user_folders.hpp"
#include "util/settings.hpp"
#include "util/text.hpp"

namespace qiv_app_paths {
namespace fs = std::filesystem;

namespace {

// The same two file names serve the legacy location in the data folder and the per-account rules
// folder.
constexpr const char* RULES_FILE_NAME = "qiv_rules_v3_3.json";
constexpr const char* STATE_FILE_NAME = "qiv_rule_state_v3_4_auto.json";

// Everything computed at load. Guarded by values_mutex(); only the account part
// changes after load.
struct Values {
  Path source_dir;
  bool is_compiled = false;
  Path app_dir;
  Path user_data_dir;
  Path legacy_rules_path;
  Path legacy_state_path;
  Path accounts_dir;
  // Starts as the legacy files with an empty key and no account folder, until an inherited or
  // activated key replaces it.
  ActiveAccount account;
  // The stripped environment value as found, before validation.
  std::string inherited_account_key;
  Path credentials_path;
  Path api_session_path;
  Path support_session_path;
  Path chrome_profile_dir;
  Path log_dir;
  Path auto_log_path;
  Path market_verified_path;
  Path app_icon_path;
  Path runner_exe_path;
  Path source_runner_path;
};

// Function-local static, built on first use, so any getter may run first.
std::mutex& values_mutex() {
  static std::mutex m;
  return m;
}

// Empty until compute() succeeds; reload_for_tests() empties it again.
std::optional<Values>& stored_values() {
  static std::optional<Values> v;
  return v;
}

// Absolute, links resolved as far as the path exists, no trailing separator.
Path resolved(const Path& p) {
  // Example: "/data/qiv/" becomes "/data/qiv", while "/" has no relative part and stays "/".
  Path out = fs::weakly_canonical(fs::absolute(p));
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

Path expand_home(const std::string& value) {
  // Only "~" and "~/…" are expanded. "~user/x" is kept as a literal relative path.
  if (value == "~") return qiv::platform::home_folder();
  if (value.size() >= 2 && value[0] == '~' && value[1] == '/') {
    return qiv::platform::home_folder() / value.substr(2);
  }
  return Path(value);
}

Path app_dir_for(bool is_compiled, const Path& source_dir) {
  // Order of precedence: the environment override, then the source folder for a run from sources,
  // then the executable's folder for a packaged run.
  if (auto p = _env_path("QIV_PC_APP_DIR")) return *p;
  if (!is_compiled) return source_dir;
  return _app_dir_of_executable(qiv::platform::running_executable_path());
}

Path user_data_dir_for(bool is_compiled, const Path& source_dir) {
  if (auto p = _env_path("QIV_PC_USER_DATA_DIR")) return *p;
  if (!is_compiled) return source_dir;
  // Packaged default: <local app data>/<APP_NAME()>, resolved.
  return resolved(qiv::platform::local_app_data_folder() / std::string(APP_NAME()));
}

AccountPaths paths_below(const Path& accounts_dir, const std::string& valid_key) {
  // Layout: <accounts>/<key>/rules/<rules file> and <accounts>/<key>/rules/<state file>.
  Path dir = accounts_dir / valid_key;
  Path rules_dir = dir / "rules";
  return AccountPaths{dir, rules_dir / RULES_FILE_NAME, rules_dir / STATE_FILE_NAME};
}

ActiveAccount active(const std::string& valid_key, const AccountPaths& p) {
  return ActiveAccount{valid_key, p.account_dir, p.rules_path, p.state_path};
}

// Sets the values strictly in their documented order; an invalid inherited key stops
// before the later values exist.
Values compute() {
  Values v;
  v.source_dir = resolved(Path(QIV_SOURCE_DIR));
  v.is_compiled = _is_compiled_runtime();
  v.app_dir = app_dir_for(v.is_compiled, v.source_dir);
  v.user_data_dir = user_data_dir_for(v.is_compiled, v.source_dir);
  v.legacy_rules_path = v.user_data_dir / RULES_FILE_NAME;
  v.legacy_state_path = v.user_data_dir / STATE_FILE_NAME;
  v.accounts_dir = v.user_data_dir / "accounts";
  v.account = ActiveAccount{"", std::nullopt, v.legacy_rules_path, v.legacy_state_path};
  // If the key is invalid, _validated_account_key throws here, and the later fields are never set.
  // stored_values() then stays empty, so every following getter runs compute() again and throws
  // again.
  v.inherited_account_key = qiv::settings::env_stripped("QIV_PC_ACCOUNT_KEY");
  if (!v.inherited_account_key.empty()) {
    const std::string valid = _validated_account_key(v.inherited_account_key);
    v.account = active(valid, paths_below(v.accounts_dir, valid));
  }
  v.credentials_path = v.user_data_dir / "qiv_credentials.dat";
  v.api_session_path = v.user_data_dir / "qiv_api_session.dat";
  v.support_session_path = v.user_data_dir / "qiv_support_session.dat";
  v.chrome_profile_dir = v.user_data_dir / "chrome_mobile_profile";
  v.log_dir = v.user_data_dir / "logs";
  v.auto_log_path = v.log_dir / "PC_AUTO.log";
  // The market file and the icon live in the app folder, not in the per-user data folder.
  v.market_verified_path = v.app_dir / "qiv_market_verified_v3_5.json";
  v.app_icon_path = v.app_dir / "QIV_PC.ico";
  v.runner_exe_path = v.app_dir / "runner" / std::string(qiv::platform::RUNNER_EXECUTABLE_NAME);
  v.source_runner_path = Path(QIV_DEV_RUNNER_PATH);
  return v;
}

// The lock argument is never used; requiring it makes each caller hold values_mutex() while the
// record is built or read.
Values& loaded(std::unique_lock<std::mutex>&) {
  auto& v = stored_values();
  if (!v) v = compute();
  return *v;
}

template <typename F>
auto read(F f) {
  std::unique_lock lock(values_mutex());
  return f(loaded(lock));
}

}  // namespace

void load() {
  // Forces the computation now, so an invalid QIV_PC_ACCOUNT_KEY or path error surfaces at this
  // call.
  read([](Values&) { return 0; });
}

void reload_for_tests() {
  std::unique_lock lock(values_mutex());
  // Also discards any account activated since load, and re-reads the environment.
  stored_values().reset();
  loaded(lock);
}

Path SOURCE_DIR() { return read([](Values& v) { return v.source_dir; }); }
bool IS_COMPILED() { return read([](Values& v) { return v.is_compiled; }); }
Path APP_DIR() { return read([](Values& v) { return v.app_dir; }); }
Path USER_DATA_DIR() { return read([](Values& v) { return v.user_data_dir; }); }
Path LEGACY_RULES_PATH() { return read([](Values& v) { return v.legacy_rules_path; }); }
Path LEGACY_STATE_PATH() { return read([](Values& v) { return v.legacy_state_path; }); }
Path ACCOUNTS_DIR() { return read([](Values& v) { return v.accounts_dir; }); }
std::string ACCOUNT_KEY() { return read([](Values& v) { return v.account.key; }); }
std::optional<Path> ACCOUNT_DIR() { return read([](Values& v) { return v.account.dir; }); }
Path RULES_PATH() { return read([](Values& v) { return v.account.rules_path; }); }
Path STATE_PATH() { return read([](Values& v) { return v.account.state_path; }); }
std::string _inherited_account_key() { return read([](Values& v) { return v.inherited_account_key; }); }
Path CREDENTIALS_PATH() { return read([](Values& v) { return v.credentials_path; }); }
Path API_SESSION_PATH() { return read([](Values& v) { return v.api_session_path; }); }
Path SUPPORT_SESSION_PATH() { return read([](Values& v) { return v.support_session_path; }); }
Path CHROME_PROFILE_DIR() { return read([](Values& v) { return v.chrome_profile_dir; }); }
Path LOG_DIR() { return read([](Values& v) { return v.log_dir; }); }
Path AUTO_LOG_PATH() { return read([](Values& v) { return v.auto_log_path; }); }
Path MARKET_VERIFIED_PATH() { return read([](Values& v) { return v.market_verified_path; }); }
Path APP_ICON_PATH() { return read([](Values& v) { return v.app_icon_path; }); }
Path RUNNER_EXE_PATH() { return read([](Values& v) { return v.runner_exe_path; }); }
Path SOURCE_RUNNER_PATH() { return read([](Values& v) { return v.source_runner_path; }); }
ActiveAccount active_account() { return read([](Values& v) { return v.account; }); }

std::optional<Path> _env_path(std::string_view name) {
  // An unset or whitespace-only variable counts as absent. "~/qiv" becomes <home>/qiv, made
  // absolute and resolved.
  std::string value = qiv::settings::env_stripped(name);
  if (value.empty()) return std::nullopt;
  return resolved(expand_home(value));
}

bool _is_compiled_runtime() {
  // The override is stripped and case-insensitive, so "Yes" or " ON " force packaged mode. Any
  // other value falls back to the build constant.
  std::string forced = qiv::text::lower(qiv::settings::env_stripped("QIV_PC_FORCE_COMPILED"));
  if (forced == "1" || forced == "yes" || forced == "true" || forced == "on") return true;
  if (forced == "false" || forced == "0" || forced == "no" || forced == "off") return false;
  return QIV_PACKAGED_BUILD != 0;
}

// Re-reads the environment instead of using the stored values, so the result can differ from
// APP_DIR() if the variables changed after load.
Path _default_app_dir() { return app_dir_for(IS_COMPILED(), SOURCE_DIR()); }

Path _default_user_data_dir() { return user_data_dir_for(IS_COMPILED(), SOURCE_DIR()); }

Path _app_dir_of_executable(const Path& exe) {
  Path folder = resolved(exe).parent_path();
  // An executable inside a folder named "runner", in any case, belongs to the app folder above it.
  // /opt/qiv/runner/x gives /opt/qiv.
  if (qiv::text::lower(folder.filename().string()) == "runner") return folder.parent_path();
  return folder;
}

void ensure_user_data_dirs() {
  auto [user_data, logs, rules_dir] = read([](Values& v) {
    std::optional<Path> rules;
    // The rules folder exists only for an active account. The legacy rules sit directly in the
    // data folder created above.
    if (v.account.dir) rules = v.account.rules_path.parent_path();
    return std::tuple{v.user_data_dir, v.log_dir, rules};
  });
  qiv::platform::make_private_folder(user_data);
  qiv::platform::make_private_folder(logs);
  if (rules_dir) qiv::platform::make_private_folder(*rules_dir);
  tighten_user_data_dirs();
}

void tighten_user_data_dirs() {
  auto [user_data, logs, accounts] =
      read([](Values& v) { return std::tuple{v.user_data_dir, v.log_dir, v.accounts_dir}; });
  for (const Path& folder : {user_data, logs, accounts}) qiv::platform::tighten_private_folder(folder);
  std::error_code ec;
  // Only direct subfolders of the accounts folder are tightened, and links are skipped. A listing
  // error makes ec non-zero and ends the loop with nothing done.
  for (const auto& entry : fs::directory_iterator(accounts, ec)) {
    std::error_code kind;
    if (entry.is_directory(kind) && !entry.is_symlink(kind)) qiv::platform::tighten_private_folder(entry.path());
  }
}

Environment current_environment() { return qiv::settings::environment(); }

Environment child_process_environment(const std::optional<Environment>& base) {
  Environment env = base ? *base : current_environment();
  auto [app, data, key] = read([](Values& v) { return std::tuple{v.app_dir, v.user_data_dir, v.account.key}; });
  env["QIV_PC_APP_DIR"] = app.string();
  env["QIV_PC_USER_DATA_DIR"] = data.string();
  // The key is either set or erased, so a child never inherits a stale key from `base`.
  if (!key.empty()) {
    env["QIV_PC_ACCOUNT_KEY"] = key;
  } else {
    env.erase("QIV_PC_ACCOUNT_KEY");
  }
  return env;
}

AccountPaths _account_paths(std::string_view account_key) {
  const std::string key = _validated_account_key(account_key);
  return paths_below(ACCOUNTS_DIR(), key);
}

std::string activate_account_key(std::string_view account_key) {
  // Validate and derive the paths before taking the lock: a refused key leaves the
  // active account untouched.
  const std::string key = _validated_account_key(account_key);
  // _account_paths calls ACCOUNTS_DIR(), which takes values_mutex() itself. The mutex is not
  // recursive, so this call has to come before the lock below.
  AccountPaths paths = _account_paths(key);
  std::unique_lock lock(values_mutex());
  loaded(lock).account = active(key, paths);
  return key;
}

std::string activate_account_storage(std::string_view stable_account_id) {
  // A stable account id is turned into its storage key first, so an id that is blank after
  // stripping throws before any state changes.
  return activate_account_key(account_storage_key(stable_account_id));
}

}  // namespace qiv_app_paths

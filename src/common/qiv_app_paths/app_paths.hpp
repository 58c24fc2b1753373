#pragma once
// The one source of every folder and file path of both programs.
//
// The values are computed once, on first use, from the environment and the build: the
// program folder, the user data folder and every file path below them, plus the
// account inherited from the control program through QIV_PC_ACCOUNT_KEY. Each value is
// read through the function of its name. Only ACCOUNT_KEY, ACCOUNT_DIR, RULES_PATH and
// STATE_PATH change later, through activate_account_key / activate_account_storage;
// all reads are safe from any thread.
//
// Programs call load() first thing in main(), so that an invalid inherited account key
// stops the program at start rather than at the first path read.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qiv_app_paths {

using Path = std::filesystem::path;
// Environment variables by name, as handed to a child process.
using Environment = std::map<std::string, std::string>;

// A refused argument (empty account identity, malformed account key).
class InvalidValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Computes the values unless that was done already. Throws InvalidValueError
// "QIV account rule namespace is invalid" when QIV_PC_ACCOUNT_KEY holds an invalid key
// (every later read throws the same), and std::runtime_error when the home folder is
// needed but unknown.
void load();

// Values, in the order they are computed.
constexpr std::string_view APP_NAME() { return "QIV_PC_MOBILE_V3"; }
constexpr std::string_view ACCOUNT_NAMESPACE() { return "QIV_PC_MOBILE_V3_ACCOUNT_RULES_V1"; }
Path SOURCE_DIR();          // the source tree; used only in a development run
bool IS_COMPILED();         // packaged layout (true) or development layout
Path APP_DIR();             // program folder
Path USER_DATA_DIR();       // user data folder
Path LEGACY_RULES_PATH();   // USER_DATA_DIR / "qiv_rules_v3_3.json"
Path LEGACY_STATE_PATH();   // USER_DATA_DIR / "qiv_rule_state_v3_4_auto.json"
Path ACCOUNTS_DIR();        // USER_DATA_DIR / "accounts"
std::string ACCOUNT_KEY();  // "" until an account is active
std::optional<Path> ACCOUNT_DIR();  // absent until an account is active
Path RULES_PATH();          // the active account's rules file, else LEGACY_RULES_PATH
Path STATE_PATH();          // the active account's state file, else LEGACY_STATE_PATH
std::string _inherited_account_key();  // QIV_PC_ACCOUNT_KEY, stripped ("" when unset)
Path CREDENTIALS_PATH();     // USER_DATA_DIR / "qiv_credentials.dat"
Path API_SESSION_PATH();     // USER_DATA_DIR / "qiv_api_session.dat"
Path SUPPORT_SESSION_PATH(); // USER_DATA_DIR / "qiv_support_session.dat"
Path CHROME_PROFILE_DIR();   // USER_DATA_DIR / "chrome_mobile_profile"
Path LOG_DIR();              // USER_DATA_DIR / "logs"
Path AUTO_LOG_PATH();        // LOG_DIR / "PC_AUTO.log"
Path MARKET_VERIFIED_PATH(); // APP_DIR / "qiv_market_verified_v3_5.json"
Path APP_ICON_PATH();        // APP_DIR / "QIV_PC.ico"
Path RUNNER_EXE_PATH();      // APP_DIR / "runner" / platform::RUNNER_EXECUTABLE_NAME
Path SOURCE_RUNNER_PATH();   // the runner executable of a development build

// The four account-bound values read together, so that a concurrent activation cannot
// be seen half done.
struct ActiveAccount {
  std::string key;
  std::optional<Path> dir;
  Path rules_path;
  Path state_path;
};
ActiveAccount active_account();

// Folder override from an environment variable: stripped; empty gives nullopt; a
// leading "~" becomes the home folder; then made absolute with links resolved.
std::optional<Path> _env_path(std::string_view name);
// Layout decision from QIV_PC_FORCE_COMPILED, else the build's packaged mark.
bool _is_compiled_runtime();
// Folder decisions as made at load (they read IS_COMPILED and SOURCE_DIR).
Path _default_app_dir();
Path _default_user_data_dir();
// Program folder of an executable at `exe`: its folder, or that folder's parent when
// the folder is named "runner" in any letter case.
Path _app_dir_of_executable(const Path& exe);

// Creates USER_DATA_DIR, LOG_DIR and, while an account is active, the folder of
// RULES_PATH, each with missing parents, readable by the user alone; then
// tighten_user_data_dirs. Throws std::filesystem::filesystem_error.
void ensure_user_data_dirs();

// Makes the existing user data folder, LOG_DIR, ACCOUNTS_DIR and each account folder
// readable by the user alone; creates nothing and changes no file. Throws
// std::filesystem::filesystem_error.
void tighten_user_data_dirs();

// Environment for the runner child: a copy of `base` (the current process's
// environment when absent) with QIV_PC_APP_DIR and QIV_PC_USER_DATA_DIR set, and
// QIV_PC_ACCOUNT_KEY set to the active key or removed when no account is active.
Environment child_process_environment(const std::optional<Environment>& base = std::nullopt);
// The current process's environment as a map.
Environment current_environment();

// Account storage key of a vendor account identity: "acct-" and 32 lower-case hex
// digits. Throws InvalidValueError "QIV account identity is required for rule storage"
// for an empty (or blank) identity.
std::string account_storage_key(std::string_view stable_account_id);
// Stripped, lower-cased key when it is "acct-" and 32 hex digits; else throws
// InvalidValueError "QIV account rule namespace is invalid".
std::string _validated_account_key(std::string_view value);

struct AccountPaths {
  Path account_dir;
  Path rules_path;
  Path state_path;
};
AccountPaths _account_paths(std::string_view account_key);

// Switches the four account-bound values to the key's account and returns the
// normalised key; nothing on disk is touched. A refused key changes nothing.
std::string activate_account_key(std::string_view account_key);
// activate_account_key(account_storage_key(stable_account_id)).
std::string activate_account_storage(std::string_view stable_account_id);

// Tests only: forget the values and compute them again from the current environment
// (throws like load()). Not safe while other threads read the values.
void reload_for_tests();

}  // namespace qiv_app_paths

/*
 * Turns off the browser's password saving in the profile. It reads Default/Preferences under
 * kBrowserFileCap, parses it with a bound, sets the two switches false and writes the whole object
 * back atomically through a unique temporary file. When read_file yields no text, it starts from
 * an empty object.
 */
#include "qiv_pc_control/embedded_browser/profile_preferences.hpp"

#include "util/json_bounded.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_control {

bool disable_browser_password_saving(const std::filesystem::path& profile) {
  const std::filesystem::path file = profile / "Default" / "Preferences";
  try {
    qiv::Json prefs = qiv::Json::object();
    if (const std::optional<std::string> text = qiv::json::read_file(file, qiv::json::kBrowserFileCap)) {
      const std::optional<qiv::Json> read = qiv::json::parse_bounded(*text);
      if (!read || !read->is_object()) return false;
      prefs = *read;
    }
    // A "profile" that is not an object, such as a number, is replaced, so the nested assignments
    // below have an object to write into.
    if (!prefs["profile"].is_object()) prefs["profile"] = qiv::Json::object();
    if (prefs["credentials_enable_service"] == false && prefs["profile"]["password_manager_enabled"] == false)
      return true;  // already so: the file is not written again
    prefs["credentials_enable_service"] = false;
    prefs["profile"]["password_manager_enabled"] = false;
    qiv::json::write_file_atomic(file, qiv::json::tmp_unique(file), prefs.dump());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qiv_pc_control

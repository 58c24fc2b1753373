/*
 * Copies fake_runner.py from the support folder beside QIV_SIM_DIR and puts a first line naming
 * QIV_PYTHON in place of its own. The copy is then made executable.
 */
#include "support/fake_runner.hpp"

#include <fstream>
#include <sstream>

namespace qiv::test {

namespace fs = std::filesystem;

void install_fake_runner(const fs::path& path) {
  std::ifstream in(fs::path(QIV_SIM_DIR).parent_path() / "support" / "fake_runner.py", std::ios::binary);
  std::stringstream body;
  body << in.rdbuf();
  std::string text = body.str();
  // Without a newline, find() gives npos, and npos + 1 wraps to 0, so the whole text is kept.
  text = text.substr(text.find('\n') + 1);  // its own interpreter line goes
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!" << QIV_PYTHON << "\n" << text;
  // Replaces the mode with rwxr-x---.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

std::string fake_runner_script(const qiv::Json& steps) { return steps.dump(); }

}  // namespace qiv::test

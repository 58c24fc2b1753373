#pragma once
// One fresh UI Automator dump of the phone's screen, read back through adb: the
// elements named "node" in document order with the attributes the phone mode uses.
#include <optional>
#include <string>
#include <vector>

namespace qiv_rule_runner_v3_5_auto {

struct UiNode {
  std::string text;          // "text", trimmed
  std::string content_desc;  // "content-desc", trimmed
  std::string resource_id;   // "resource-id"
  std::string bounds;        // "bounds" as written ("" when absent)
  bool clickable = false;    // "clickable" equals "true" in any letter case
};

// Dumps into `phone_file` (15 s), reads it back (10 s) and parses it; nothing when a
// run fails, the text holds no "<hierarchy" or is not well-formed XML.
std::optional<std::vector<UiNode>> read_ui_dump(const std::string& phone_file);

}  // namespace qiv_rule_runner_v3_5_auto

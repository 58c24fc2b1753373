/*
 * Runs a UI Automator dump on the phone into the given file and reads that file back with cat
 * through two adb captures. It then parses the text, collecting one UiNode for each element named
 * "node" in the order the parser's callback visits them.
 */
#include "qiv_rule_runner_v3_5_auto/phone/ui_dump.hpp"

#include <cstring>

#include "qiv_rule_runner_v3_5_auto/phone/adb_bridge.hpp"
#include "util/text.hpp"
#include "util/xml_reader.hpp"

namespace qiv_rule_runner_v3_5_auto {

std::optional<std::vector<UiNode>> read_ui_dump(const std::string& phone_file) {
  // Only the dump's success matters here; its output is ignored because the result is read from
  // the file.
  if (!_adb_capture({"shell", "uiautomator", "dump", "--compressed", phone_file}, 15).first) return std::nullopt;
  const auto [ok, out] = _adb_capture({"shell", "cat", phone_file}, 10);
  // A read without the hierarchy tag counts as no dump, and parsing is not attempted.
  if (!ok || out.find("<hierarchy") == std::string::npos) return std::nullopt;
  std::vector<UiNode> nodes;
  std::string error;
  const auto doc = qiv::xml::parse_document(out, error, [&nodes](pugi::xml_node el) {
    if (std::strcmp(el.name(), "node") != 0) return;
    UiNode n;
    n.text = qiv::text::strip(el.attribute("text").value());
    n.content_desc = qiv::text::strip(el.attribute("content-desc").value());
    n.resource_id = el.attribute("resource-id").value();
    n.bounds = el.attribute("bounds").value();
    // A missing attribute reads as "false", so clickable stays false.
    n.clickable = qiv::text::lower(el.attribute("clickable").as_string("false")) == "true";
    nodes.push_back(std::move(n));
  });
  // Nodes collected before a parse failure are discarded along with the document.
  if (!doc) return std::nullopt;
  return nodes;
}

}  // namespace qiv_rule_runner_v3_5_auto

#include "util/xml_reader.hpp"

#include "util/xml_memory.hpp"
#include "util/text.hpp"
#include "util/xml_characters.hpp"

namespace qiv::xml {
namespace {

// Comments and processing instructions are skipped by the parser; DOCTYPE is skipped
// over without being read (no parse_doctype), so entity declarations have no effect.
// parse_fragment keeps text at document level, so junk around the root is visible.
constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                              pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_fragment;

bool is_xml_space(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// An element may not name one attribute twice; pugixml keeps both and a reader would
// see only the first.
bool has_duplicate_attribute(const pugi::xml_document& doc) {
  bool found = false;
  for_each_element_below(doc, [&](pugi::xml_node n) {
    for (pugi::xml_attribute a = n.first_attribute(); a && !found; a = a.next_attribute()) {
      for (pugi::xml_attribute b = a.next_attribute(); b && !found; b = b.next_attribute()) {
        found = std::string_view(a.name()) == b.name();
      }
    }
    return !found;
  });
  return found;
}

}  // namespace

std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error) {
  keep_parser_memory();
  error.clear();
  // pugixml is lenient about characters where a conforming parser is not; a reply that
  // one would refuse is refused here too, and every text read from it is clean UTF-8.
  if (auto problem = character_problem(text)) {
    error = std::move(*problem);
    return nullptr;
  }
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
  if (!r) {
    error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
    return nullptr;
  }
  int elements = 0;
  for (pugi::xml_node n : doc->children()) {
    switch (n.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_pcdata:
        if (!is_xml_space(n.value())) {
          error = "text outside the root element";
          return nullptr;
        }
        break;
      case pugi::node_cdata:
        error = "CDATA outside the root element";
        return nullptr;
      default:
        break;
    }
  }
  if (elements != 1) {
    error = elements == 0 ? "no root element" : "more than one root element";
    return nullptr;
  }
  if (has_duplicate_attribute(*doc)) {
    error = "an attribute given twice";
    return nullptr;
  }
  return doc;
}

std::unique_ptr<pugi::xml_document> parse_document(std::string_view text) {
  std::string ignored;
  return parse_document(text, ignored);
}

pugi::xml_node root_element(const pugi::xml_document& doc) {
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_element) return n;
  }
  return {};
}

std::string leading_text(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node n : node.children()) {
    if (n.type() == pugi::node_element) break;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
  }
  return out;
}

std::string child_text(pugi::xml_node parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  return child ? text::strip(leading_text(child)) : std::string();
}

bool has_child_elements(pugi::xml_node node) {
  for (pugi::xml_node n : node.children()) {
    if (n.type() == pugi::node_element) return true;
  }
  return false;
}

}  // namespace qiv::xml

#include "util/xml_reader.hpp"

#include <cstring>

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

// One walk over every node below the document (pugixml's own loop, no recursion): finds
// an element that names one attribute twice (pugixml keeps both and a reader would see
// only the first) and hands every element to the caller's visit on the way.
class ElementWalk final : public pugi::xml_tree_walker {
 public:
  explicit ElementWalk(const ElementVisit* visit) : visit_(visit) {}
  bool duplicate_attribute = false;

  bool for_each(pugi::xml_node& n) override {
    if (n.type() != pugi::node_element) return true;
    if (pugi::xml_attribute first = n.first_attribute(); first && first.next_attribute()) {
      for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
        for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
          if (std::strcmp(a.name(), b.name()) == 0) {
            duplicate_attribute = true;
            return false;
          }
        }
      }
    }
    if (visit_) (*visit_)(n);
    return true;
  }

 private:
  const ElementVisit* visit_;
};

}  // namespace

std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error,
                                                   const ElementVisit& visit) {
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
  ElementWalk walk(visit ? &visit : nullptr);
  doc->traverse(walk);
  if (walk.duplicate_attribute) {
    error = "an attribute given twice";
    return nullptr;
  }
  return doc;
}

std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error) {
  return parse_document(text, error, ElementVisit());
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

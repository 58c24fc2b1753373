#include "util/xml_reader.hpp"

#include "util/xml_memory.hpp"
#include "util/text.hpp"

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

// Control characters other than tab, line feed and carriage return may not appear in
// an XML document; pugixml would take them as text.
bool has_forbidden_control(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

// A character reference to a character that XML does not allow (&#0;, &#x1F;,
// surrogates, U+FFFE, U+FFFF, beyond U+10FFFF). pugixml would decode &#0; into a NUL
// that silently cuts the value short. Comments and CDATA sections hold no references.
bool has_forbidden_char_ref(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 4, "<!--") == 0) {
      size_t e = s.find("-->", i + 4);
      if (e == std::string_view::npos) return false;  // the parser refuses it anyway
      i = e + 3;
      continue;
    }
    if (s.compare(i, 9, "<![CDATA[") == 0) {
      size_t e = s.find("]]>", i + 9);
      if (e == std::string_view::npos) return false;
      i = e + 3;
      continue;
    }
    if (s.compare(i, 2, "&#") != 0) {
      ++i;
      continue;
    }
    i += 2;
    const bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    unsigned long v = 0;
    bool digits = false;
    for (; i < s.size() && s[i] != ';'; ++i) {
      const char c = s[i];
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : -1;
      if (d < 0) return true;
      digits = true;
      if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    }
    if (!digits || i >= s.size()) return true;
    const bool allowed = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
                         (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
    if (!allowed) return true;
  }
  return false;
}

// An element may not name one attribute twice; pugixml keeps both and a reader would
// see only the first. Walked without recursion so that deep replies are harmless.
bool has_duplicate_attribute(const pugi::xml_document& doc) {
  pugi::xml_node root = doc;
  pugi::xml_node n = root.first_child();
  while (n && n != root) {
    if (n.type() == pugi::node_element) {
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
          if (std::string_view(a.name()) == b.name()) return true;
        }
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n != root) n = n.next_sibling();
  }
  return false;
}

}  // namespace

std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error) {
  keep_parser_memory();
  error.clear();
  if (has_forbidden_control(text)) {
    error = "control character in the document";
    return nullptr;
  }
  if (has_forbidden_char_ref(text)) {
    error = "reference to a character that XML does not allow";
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

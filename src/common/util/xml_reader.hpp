#pragma once
// Reading XML replies from outside the program. Documents are parsed without
// processing any DOCTYPE, so no entity (internal or external) is ever expanded or
// fetched; a reply that is not one well-formed document gives no document at all.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <pugixml.hpp>

namespace qiv::xml {

// The parsed document, or nullptr when `text` is not well-formed XML: a character
// problem (util/xml_characters.hpp: the one character check every reply reader gets
// through here, so ill-formed UTF-8 is refused; readers that take broken bytes as
// U+FFFD convert first), empty text, plain text, no element, more than one top-level
// element, text outside the root element, mismatched or unclosed tags, broken
// attributes, an attribute given twice.
std::unique_ptr<pugi::xml_document> parse_document(std::string_view text);

// Same, with the parser's reason in `error` when the document is refused.
std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error);

// Same, and calls visit(element) for every element below the document, in document
// order, during the walk that the checks make anyway (readers that look for their rows
// need no second walk). A document refused after the walk has begun may have had some
// of its elements visited: drop what the visit gathered when nullptr comes back.
using ElementVisit = std::function<void(pugi::xml_node)>;
std::unique_ptr<pugi::xml_document> parse_document(std::string_view text, std::string& error,
                                                   const ElementVisit& visit);

// The document's root element (the one top-level element).
pugi::xml_node root_element(const pugi::xml_document& doc);

// The character data of `node` before its first child element (all of it for an
// element without children); CDATA sections count, comments and processing
// instructions do not. The empty text for an element without text.
std::string leading_text(pugi::xml_node node);

// leading_text of the first direct child element named `name`, trimmed of the
// white-space characters of qiv::text::strip; the empty text when there is none.
std::string child_text(pugi::xml_node parent, const char* name);

// True when `node` has at least one child element.
bool has_child_elements(pugi::xml_node node);

// Calls visit(element) for every element strictly below `root`, in document order,
// without recursion so that a deeply nested reply cannot exhaust the stack. A visit
// that returns bool ends the walk by returning false.
template <class Visit>
void for_each_element_below(pugi::xml_node root, Visit&& visit) {
  pugi::xml_node n = root.first_child();
  while (n && n != root) {
    if (n.type() == pugi::node_element) {
      if constexpr (std::is_same_v<decltype(visit(n)), bool>) {
        if (!visit(n)) return;
      } else {
        visit(n);
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n != root) n = n.next_sibling();
  }
}

}  // namespace qiv::xml

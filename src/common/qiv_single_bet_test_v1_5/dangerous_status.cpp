/*
 * Reports which of five fixed status codes lists the asked ticket in a status query reply. Each
 * "status_" element is searched in turn for its first ticket element, and that ticket's id
 * attribute is compared with the ticket id's text form.
 */
#include "qiv_single_bet_test_v1_5/dangerous_status.hpp"

#include <array>

#include "util/text.hpp"
#include "util/text_form.hpp"
#include "util/xml_reader.hpp"

namespace qiv_single_bet_test_v1_5 {
namespace {

// The first element in document order, strictly below `root`, that is a `ticket`
// child of an element named `status_name`.
pugi::xml_node first_ticket_under(pugi::xml_node root, std::string_view status_name) {
  pugi::xml_node found;
  // The walk is told to go on only while nothing has been found, so the earliest match in document
  // order is kept.
  qiv::xml::for_each_element_below(root, [&](pugi::xml_node n) {
    if (std::string_view(n.name()) == "ticket" && std::string_view(n.parent().name()) == status_name &&
        n.parent() != root) {
      found = n;
    }
    return !found;
  });
  return found;
}

}  // namespace

std::string parse_dangerous_status(std::string_view reply, const qiv::Json& ticket_id) {
  auto doc = qiv::xml::parse_document(qiv::text::repaired_utf8(reply));
  if (!doc) return {};
  pugi::xml_node root = qiv::xml::root_element(*doc);
  const std::string wanted = qiv::text_form(ticket_id);
  // Codes are tried in this order and the first one whose ticket id matches is returned. A code
  // whose first ticket has another id is skipped and not searched further.
  static const std::array<const char*, 5> kCodes = {"A", "N", "7", "8", "R"};
  for (const char* code : kCodes) {
    pugi::xml_node ticket = first_ticket_under(root, std::string("status_") + code);
    if (!ticket) continue;
    pugi::xml_attribute id = ticket.attribute("id");
    if (id && wanted == id.value()) return code;
  }
  return {};
}

}  // namespace qiv_single_bet_test_v1_5

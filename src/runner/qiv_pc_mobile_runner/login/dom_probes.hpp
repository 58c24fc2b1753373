#pragma once
// Read-only probes of the bound site page that the login automation is built from:
// the pierced DOM tree as DOM.getDocument reports it, element geometry, the viewport,
// the accessibility tree and a page-text test. None of them reads a field's value,
// clicks or types.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qiv_pc_mobile_runner/page_eval.hpp"
#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The geometry of one element in the page coordinates DOM.getBoxModel reports: the
// centre (x, y), size (w, h) and edges. w is at least 12 and h at least 10.
struct ControlBox {
  double x = 0, y = 0, w = 0, h = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
  qiv::Json to_json() const;
  bool operator==(const ControlBox&) const = default;
};

// (width, height); (0, 0) when unknown. A dimension of 0 or less limits nothing.
using Viewport = std::pair<double, double>;

// One accessibility node that may be a login control.
struct AXCandidate {
  long long backend = 0;
  std::string role;  // lower case
  std::string name;  // trimmed
  std::string desc;  // trimmed
  qiv::Json to_json() const;
  bool operator==(const AXCandidate&) const = default;
};

// A backend node id given as an integer or text of digits, as an integer; anything else
// throws std::invalid_argument.
long long backend_node_id(const qiv::Json& id);

// Attribute name (lower case) -> value; a later duplicate wins, an unpaired last item
// is ignored.
qiv::Json _pc_attrs(const qiv::Json& node);

// Appends every node map of the tree at `node` (pre-order: the node, its children, its
// shadow roots, its pseudo-elements, its content document, its template content) to
// `out` as pointers into `node`. Walks on an explicit stack: no depth limit. The
// browser's own (user-agent) shadow roots of form controls are not entered: an input's
// holds its current value.
void _pc_walk_dom(const qiv::Json& node, std::vector<const qiv::Json*>& out);

// The text of every text node below `node` (children, shadow roots and content
// documents; not pseudo-elements, template content or user-agent shadow roots),
// trimmed, joined by one blank.
std::string _pc_node_text(const qiv::Json& node);

// The box of the element with that backend node id (an integer or text of digits), or
// none when the call fails or the element is too small. A quad holding something that
// is not a number throws.
std::optional<ControlBox> _pc_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                                  const qiv::Json& backend_id);

// The visual viewport's client size; (0, 0) on any failure.
Viewport _pc_viewport(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Whether the box lies at least partly inside the viewport; false for none.
bool _pc_box_on_screen(const std::optional<ControlBox>& box, const Viewport& viewport);

// The accessibility nodes whose role is textbox, searchbox, button, link or generic and
// that have a backend id, in tree order; empty when the tree cannot be read. A node of
// the wrong shape throws.
std::vector<AXCandidate> _pc_ax_candidates(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

// Whether the page's rendered text reads like the site's login screen; false on any
// failure.
bool _pc_body_login_text(qiv::platform::WebSocket& ws, PendingEventQueue* pending);

}  // namespace qiv_pc_mobile_runner

/*
 * Reads the bound page through the DevTools protocol and turns the JSON replies into plain values:
 * attribute maps, flattened node lists, joined text, element boxes, the viewport and accessibility
 * candidates. The tree helpers walk a DOM.getDocument-style JSON node with explicit stacks and
 * skip user-agent shadow roots. The protocol helpers each make their own cdp_call with a 5 or 8
 * second timeout and turn a failed call into an empty result, while malformed data inside a
 * successful reply throws.
 */
#include "qiv_pc_mobile_runner/login/dom_probes.hpp"

#include <algorithm>
#include <stdexcept>

#include "qiv_pc_mobile_runner/login/body_login_text.js.hpp"
#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::json::find_member;
using qiv::json::is_set;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

// A member that holds a list, or an empty list when it is missing or empty.
const Json& list_member(const Json& node, const char* key) {
  // Returned by reference, so the empty list is a static that outlives every call.
  static const Json empty = Json::array();
  const Json* value = find_member(node, key);
  // A member that is_set rejects counts as missing; any other value that is not a list is a format
  // error.
  if (!value || !is_set(*value)) return empty;
  if (!value->is_array()) throw std::runtime_error(std::string("DOM 节点的 ") + key + " 不是列表");
  return *value;
}

std::string trimmed(const std::string& text) { return qiv::text::strip(text); }

std::string value_text(const Json& holder) {
  const Json& value = member(holder, "value");
  return qiv::json::text_of(value);
}

double number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  // Numeric text is accepted; std::stod throws on text that does not start with a number.
  if (value.is_string()) return std::stod(value.get<std::string>());
  throw std::runtime_error("几何数据不是数字：" + value.dump());
}

// The browser's own shadow tree of a form control: an input's holds the text typed into
// it, which no walk may read.
bool is_user_agent_shadow_root(const Json& node) {
  return node.is_object() && member(node, "shadowRootType") == "user-agent";
}

}  // namespace

long long backend_node_id(const Json& id) {
  if (id.is_number_integer()) return id.get<long long>();
  // A non-integer number is truncated toward zero, e.g. 42.9 gives 42.
  if (id.is_number()) return static_cast<long long>(id.get<double>());
  if (id.is_string()) {
    const std::string& s = id.get_ref<const std::string&>();
    std::size_t used = 0;
    const long long n = std::stoll(s, &used);
    // Trailing characters are refused: "12a" parses 12 with used = 2, which differs from its size
    // of 3.
    if (used != s.size()) throw std::invalid_argument("backend node id 不是整数：" + s);
    return n;
  }
  throw std::invalid_argument("backend node id 不是整数：" + id.dump());
}

Json ControlBox::to_json() const {
  return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}};
}

Json AXCandidate::to_json() const { return Json{{"backend", backend}, {"role", role}, {"name", name}, {"desc", desc}}; }

Json _pc_attrs(const Json& node) {
  Json out = Json::object();
  const Json& list = list_member(node, "attributes");
  // Attributes arrive as a flat [name, value, name, value, …] list; e.g. ["ID","u","type"] gives
  // {"id":"u"}, and the odd last item fails i + 1 < size.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    out[qiv::text::lower(qiv::json::text_of(list[i]))] = qiv::json::text_of(list[i + 1]);
  }
  return out;
}

void _pc_walk_dom(const Json& node, std::vector<const Json*>& out) {
  std::vector<const Json*> stack{&node};
  while (!stack.empty()) {
    const Json* current = stack.back();
    stack.pop_back();
    if (!current->is_object()) continue;
    out.push_back(current);
    // Pushed in reverse so that they come off the stack in document order.
    for (const char* key : {"templateContent", "contentDocument"}) {
      const Json* sub = find_member(*current, key);
      if (sub && sub->is_object()) stack.push_back(sub);
    }
    for (const char* key : {"pseudoElements", "shadowRoots", "children"}) {
      const Json& list = list_member(*current, key);
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // A skipped user-agent root also drops its whole subtree, since its children are only
        // reachable through it.
        if (!is_user_agent_shadow_root(*it)) stack.push_back(&*it);
      }
    }
  }
}

std::string _pc_node_text(const Json& node) {
  std::vector<std::string> parts;
  std::vector<const Json*> stack{&node};
  while (!stack.empty()) {
    const Json* current = stack.back();
    stack.pop_back();
    if (!current->is_object()) continue;
    const Json& type = member(*current, "nodeType");
    // A node without nodeType counts as 0, so only nodes whose nodeType is 3 (text nodes)
    // contribute text.
    const double node_type = is_set(type) ? number_of(type) : 0;
    if (node_type == 3) {
      std::string text = trimmed(qiv::json::text_of(member(*current, "nodeValue")));
      if (!text.empty()) parts.push_back(std::move(text));
    }
    const Json* doc = find_member(*current, "contentDocument");
    if (doc && doc->is_object()) stack.push_back(doc);
    // Unlike _pc_walk_dom, this walk does not enter pseudo-elements or template content.
    for (const char* key : {"shadowRoots", "children"}) {
      const Json& list = list_member(*current, key);
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!is_user_agent_shadow_root(*it)) stack.push_back(&*it);
      }
    }
  }
  return trimmed(qiv::text::join(parts, " "));
}

std::optional<ControlBox> _pc_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& backend_id) {
  Json reply;
  try {
    // Any failure, including an id that backend_node_id refuses inside the try, yields no box
    // instead of an error.
    reply = cdp_call(ws, "DOM.getBoxModel", Json{{"backendNodeId", backend_node_id(backend_id)}}, pending, 5);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Json& model = member(reply, "model");
  // The border quad is preferred, with the content quad as the fallback; a quad is four corner
  // points given as x,y pairs.
  const Json* quad = &member(model, "border");
  if (!is_set(*quad)) quad = &member(model, "content");
  if (!quad->is_array() || quad->size() < 8) return std::nullopt;
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = number_of((*quad)[2 * i]);
    ys[i] = number_of((*quad)[2 * i + 1]);
  }
  ControlBox box;
  // Edges come from the extremes of the corners, so a skewed quad gets its bounding box; e.g.
  // corners (10,20),(110,20),(110,50),(10,50) give w = 100, h = 30 and centre (60,35).
  box.left = *std::min_element(xs, xs + 4);
  box.right = *std::max_element(xs, xs + 4);
  box.top = *std::min_element(ys, ys + 4);
  box.bottom = *std::max_element(ys, ys + 4);
  box.w = box.right - box.left;
  box.h = box.bottom - box.top;
  if (box.w < 12 || box.h < 10) return std::nullopt;
  box.x = (box.left + box.right) / 2.0;
  box.y = (box.top + box.bottom) / 2.0;
  return box;
}

Viewport _pc_viewport(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    const Json reply = cdp_call(ws, "Page.getLayoutMetrics", Json::object(), pending, 5);
    const Json* view = &member(reply, "cssVisualViewport");
    // cssVisualViewport is preferred; visualViewport is the fallback when it is unset.
    if (!is_set(*view)) view = &member(reply, "visualViewport");
    auto size = [&](const char* key) {
      const Json& v = member(*view, key);
      return is_set(v) ? number_of(v) : 0.0;
    };
    // A missing dimension reads as 0, which _pc_box_on_screen treats as no limit on that axis.
    return {size("clientWidth"), size("clientHeight")};
  } catch (const std::exception&) {
  }
  return {0.0, 0.0};
}

bool _pc_box_on_screen(const std::optional<ControlBox>& box, const Viewport& viewport) {
  if (!box) return false;
  const auto [width, height] = viewport;
  // A box only touching an edge counts as off screen: with width 800, a box with left = 800 or
  // right = 0 is rejected.
  if (width > 0 && (box->right <= 0 || box->left >= width)) return false;
  if (height > 0 && (box->bottom <= 0 || box->top >= height)) return false;
  return true;
}

std::vector<AXCandidate> _pc_ax_candidates(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    // Enabling may fail, for example when it is already on; the tree read below is attempted
    // regardless.
    cdp_call(ws, "Accessibility.enable", Json::object(), pending, 5);
  } catch (const std::exception&) {
  }
  Json reply;
  try {
    reply = cdp_call(ws, "Accessibility.getFullAXTree", Json::object(), pending, 8);
  } catch (const std::exception&) {
    return {};
  }
  static const char* const kRoles[] = {"textbox", "searchbox", "button", "link", "generic"};
  std::vector<AXCandidate> out;
  for (const Json& node : list_member(reply, "nodes")) {
    // Only a failed call is tolerated; a reply containing a node that is not an object throws.
    if (!node.is_object()) throw std::runtime_error("无障碍树节点格式无效");
    if (member(node, "ignored") == true) continue;
    const Json& backend = member(node, "backendDOMNodeId");
    if (!is_set(backend)) continue;
    AXCandidate c;
    c.backend = backend_node_id(backend);
    c.role = qiv::text::lower(value_text(member(node, "role")));
    c.name = trimmed(value_text(member(node, "name")));
    c.desc = trimmed(value_text(member(node, "description")));
    // The role filter runs after backend_node_id, so a bad id throws even on a node whose role
    // would have been skipped.
    if (std::find(std::begin(kRoles), std::end(kRoles), c.role) == std::end(kRoles)) continue;
    out.push_back(std::move(c));
  }
  return out;
}

bool _pc_body_login_text(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    // The result only has to be set; the embedded script decides what counts as login text.
    return qiv::json::is_set(_pc_eval(ws, pending, std::string(qiv::embedded::body_login_text_js)));
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace qiv_pc_mobile_runner

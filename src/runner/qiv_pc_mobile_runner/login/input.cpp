/*
 * Turns DevTools Protocol calls into the small input actions the login needs: focusing an element
 * by its backend node id, clearing it with Ctrl+A then Backspace, clicking a box's point with a
 * mouse move, press and release, and pressing Enter. Every call goes through cdp_call with the
 * shared socket and pending queue, each with its own timeout in seconds. The two readers, value
 * length and page title, swallow every exception and fall back to 0 or ""; the actions let errors
 * reach the caller.
 */
#include "qiv_pc_mobile_runner/login/input.hpp"

#include <stdexcept>

#include "util/json_value.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::json::is_set;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

// Runs with this bound to the resolved element, so only a number crosses back; a missing value
// gives 0, and a throwing getter gives 0 too.
constexpr const char* kValueLengthFunction =
    "function(){try{return String(this.value||'').length;}catch(e){return 0;}}";

// One key for Input.dispatchKeyEvent; vk is sent as both the Windows and the native virtual key
// code.
struct Key {
  const char* key;
  const char* code;
  int vk;
};
constexpr Key kKeyA{"a", "KeyA", 65};
constexpr Key kBackspace{"Backspace", "Backspace", 8};
constexpr Key kEnter{"Enter", "Enter", 13};

// Sends one key event with a 5 s timeout; modifiers is left out of the params entirely when it is
// 0.
void key_event(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const char* type, const Key& key,
               int modifiers = 0) {
  Json params{{"type", type},
              {"key", key.key},
              {"code", key.code},
              {"windowsVirtualKeyCode", key.vk},
              {"nativeVirtualKeyCode", key.vk}};
  if (modifiers) params["modifiers"] = modifiers;
  cdp_call(ws, "Input.dispatchKeyEvent", params, pending, 5);
}

// Reads one numeric coordinate of a box map; a missing or non-numeric one throws
// std::invalid_argument naming the key, e.g. "点击位置缺少 y".
double coordinate(const Json& box, const char* key) {
  const Json& v = member(box, key);
  if (!v.is_number()) throw std::invalid_argument(std::string("点击位置缺少 ") + key);
  return v.get<double>();
}

}  // namespace

void _pc_focus_backend(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& backend) {
  cdp_call(ws, "DOM.focus", Json{{"backendNodeId", backend_node_id(backend)}}, pending, 6);
}

void _pc_clear_focused(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  // Ctrl's bit in the DevTools modifiers mask; Ctrl+A selects the whole field so the following
  // Backspace deletes all of it at once.
  constexpr int kCtrl = 2;
  key_event(ws, pending, "keyDown", kKeyA, kCtrl);
  key_event(ws, pending, "keyUp", kKeyA, kCtrl);
  key_event(ws, pending, "keyDown", kBackspace);
  key_event(ws, pending, "keyUp", kBackspace);
}

long long _pc_backend_value_length(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& backend) {
  try {
    // The node must first become a remote object; without an objectId there is nothing to call the
    // length function on, so the result is 0.
    const Json node = cdp_call(ws, "DOM.resolveNode", Json{{"backendNodeId", backend_node_id(backend)}}, pending, 6);
    const Json& object_id = member(member(node, "object"), "objectId");
    if (!is_set(object_id)) return 0;
    const Json reply = cdp_call(ws, "Runtime.callFunctionOn",
                                Json{{"objectId", object_id},
                                     {"functionDeclaration", kValueLengthFunction},
                                     {"returnByValue", true}},
                                pending, 6);
    const Json& value = member(member(reply, "result"), "value");
    if (!value.is_number()) return 0;
    // The page returns a double; it is truncated toward zero.
    return static_cast<long long>(value.get<double>());
  } catch (const std::exception&) {
  }
  return 0;
}

void _pc_click_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const Json& box) {
  // Both coordinates are read before any event, so a bad box throws with nothing sent.
  const double x = coordinate(box, "x");
  const double y = coordinate(box, "y");
  // The move comes first so the page sees the pointer arrive before the press.
  cdp_call(ws, "Input.dispatchMouseEvent", Json{{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}},
           pending, 5);
  // Press then release, both with clickCount 1, make one left click at the same point.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    cdp_call(ws, "Input.dispatchMouseEvent",
             Json{{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}, pending, 5);
  }
}

void _pc_click_box(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const ControlBox& box) {
  _pc_click_box(ws, pending, box.to_json());
}

void _pc_press_enter(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  key_event(ws, pending, "keyDown", kEnter);
  key_event(ws, pending, "keyUp", kEnter);
}

std::string _pc_page_title(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    const Json reply = cdp_call(ws, "Runtime.evaluate",
                                Json{{"expression", "String(document.title || '')"}, {"returnByValue", true}},
                                pending, 5);
    const Json& value = member(member(reply, "result"), "value");
    return value.is_string() ? qiv::text::strip(value.get<std::string>()) : std::string();
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace qiv_pc_mobile_runner

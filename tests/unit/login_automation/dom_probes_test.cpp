// The page probes' tree walks, attribute and text reads, geometry and accessibility
// reading, and the input primitives' protocol traffic, against a scripted peer.
#include <gtest/gtest.h>

#include "qiv_pc_mobile_runner/login/dom_probes.hpp"
#include "qiv_pc_mobile_runner/login/input.hpp"
#include "support/scripted_cdp.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;
using qiv::test::ScriptedCdp;
using qiv::test::UnusedSocket;
using qiv_single_bet_test_v1_5::CdpTimeout;

// The flat name/value list becomes an object with lower-cased names. A trailing name with no value
// ("dangling") is dropped, and a repeated name wins with its later value: ["id","a","ID","b"]
// gives {"id":"b"}. A missing or empty list gives an empty object.
TEST(DomTree, AttributesLowerCasedPairedAndLaterWins) {
  EXPECT_EQ(_pc_attrs(Json{{"attributes", {"ID", "usr", "Type", "text", "dangling"}}}),
            (Json{{"id", "usr"}, {"type", "text"}}));
  EXPECT_EQ(_pc_attrs(Json{{"attributes", {"id", "a", "ID", "b"}}}), (Json{{"id", "b"}}));
  EXPECT_EQ(_pc_attrs(Json::object()), Json::object());
  EXPECT_EQ(_pc_attrs(Json{{"attributes", Json::array()}}), Json::object());
}

Json named(const char* name) { return Json{{"nodeName", name}}; }

// The expected order is pre-order: the node itself, then each child with its whole subtree (A and
// A1 before B), then shadow roots, pseudo-elements, the content document and the template content,
// in that order.
TEST(DomTree, WalkOrderCoversShadowPseudoFramesAndTemplates) {
  Json a = named("A");
  a["children"] = Json::array({named("A1")});
  Json host = named("HOST");
  host["children"] = Json::array({a, named("B")});
  host["shadowRoots"] = Json::array({named("S")});
  host["pseudoElements"] = Json::array({named("P")});
  host["contentDocument"] = named("D");
  host["templateContent"] = named("T");
  std::vector<const Json*> out;
  _pc_walk_dom(host, out);
  std::vector<std::string> names;
  for (const Json* n : out) names.push_back((*n)["nodeName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"HOST", "A", "A1", "B", "S", "P", "D", "T"}));

  // The browser's own shadow tree of an input (holding what was typed) is not entered.
  Json input = named("INPUT");
  // The root is marked "user-agent", so the walk skips it entirely. The text node holding "typed"
  // is never reached: the walk yields only the input, and its text is empty.
  input["shadowRoots"] = Json::array({Json{{"nodeName", "UA"}, {"shadowRootType", "user-agent"},
                                           {"children", Json::array({Json{{"nodeType", 3}, {"nodeValue", "typed"}}})}}});
  out.clear();
  _pc_walk_dom(input, out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(_pc_node_text(input), "");

  out.clear();
  // A value that is not an object yields no nodes and does not throw.
  _pc_walk_dom(Json("not a node"), out);
  EXPECT_TRUE(out.empty());
}

// The chain is one text node per level under the root, 200000 levels deep, so the walk must visit
// 200001 nodes. Only the deepest node has non-empty text, and the empty ones add nothing, so the
// node text is exactly "deep".
TEST(DomTree, DeepTreeWalksWithoutRecursionLimits) {
  Json root = named("ROOT");
  Json* cur = &root;
  for (int i = 0; i < 200000; ++i) {
    (*cur)["children"] = Json::array({Json{{"nodeType", 3}, {"nodeValue", i == 199999 ? "deep" : ""}}});
    cur = &(*cur)["children"][0];
  }
  std::vector<const Json*> out;
  _pc_walk_dom(root, out);
  EXPECT_EQ(out.size(), 200001u);
  EXPECT_EQ(_pc_node_text(root), "deep");
  // The nested JSON itself is torn down iteratively too slowly for a recursive
  // destructor to matter here; release it level by level.
  while (root.contains("children")) {
    // The only child is moved into a local first and then assigned to root. Each assignment
    // therefore frees one level that holds just a moved-from child, instead of destroying the
    // whole chain at once.
    Json next = std::move(root["children"][0]);
    root = std::move(next);
  }
}

// Text nodes are trimmed, whitespace-only ones are dropped, and the rest are joined with single
// spaces. Shadow-root and content-document text follows the children's text, while pseudo-element
// and template text is left out. A nodeType that is not a number throws rather than being skipped.
TEST(DomTree, NodeTextTrimsJoinsAndSkipsPseudoAndTemplate) {
  auto text = [](const char* v) { return Json{{"nodeType", 3}, {"nodeValue", v}}; };
  Json node = named("DIV");
  node["children"] = Json::array({text("   "), text("  登录 "), text("\nnow\t")});
  EXPECT_EQ(_pc_node_text(node), "登录 now");
  node["shadowRoots"] = Json::array({Json{{"children", Json::array({text("shadow")})}}});
  node["contentDocument"] = Json{{"children", Json::array({text("frame")})}};
  node["pseudoElements"] = Json::array({text("pseudo")});
  node["templateContent"] = text("template");
  EXPECT_EQ(_pc_node_text(node), "登录 now shadow frame");
  EXPECT_EQ(_pc_node_text(named("EMPTY")), "");
  EXPECT_THROW(_pc_node_text(Json{{"nodeType", {{"bad", 1}}}}), std::exception);
}

// While a ScriptedCdp is alive, the probes' protocol calls go to its script and are recorded with
// method, params and timeout. The socket and queue here only fill the probes' parameters.
class Probes : public ::testing::Test {
 protected:
  UnusedSocket ws_;
  PendingEventQueue pending_;
};

// Puts the quad under model.border, where the box probe looks first.
Json quad_reply(std::vector<Json> quad) { return Json{{"model", {{"border", quad}}}}; }

// A box needs a full eight-number quad of at least 12 wide and 10 tall, so six numbers or an
// 11.9-wide quad give none. The content quad is used when there is no border. For the 100,50 to
// 112,60 quad the result is centre (106, 55), size 12 by 10, left 100, right 112, top 50, bottom
// 60.
TEST_F(Probes, BoxFromQuadWithMinimumSize) {
  struct Case {
    const char* what;
    Json reply;
    bool has_box;
  };
  const Case cases[] = {
      {"six numbers", quad_reply({0, 0, 20, 0, 20, 20}), false},
      {"11.9 wide", quad_reply({0, 0, 11.9, 0, 11.9, 20, 0, 20}), false},
      {"exactly 12 by 10", quad_reply({100, 50, 112, 50, 112, 60, 100, 60}), true},
      {"content quad when no border", Json{{"model", {{"content", {100, 50, 112, 50, 112, 60, 100, 60}}}}}, true},
      {"no model", Json::object(), false},
  };
  for (const Case& c : cases) {
    ScriptedCdp cdp([&](const std::string&, const Json&) { return c.reply; });
    // The node id is passed as the string "42" but sent as the number 42, with a 5-second timeout.
    const auto box = _pc_box(ws_, &pending_, "42");
    EXPECT_EQ(box.has_value(), c.has_box) << c.what;
    ASSERT_EQ(cdp.calls.size(), 1u);
    EXPECT_EQ(cdp.calls[0].params, (Json{{"backendNodeId", 42}}));
    EXPECT_EQ(cdp.calls[0].timeout, 5);
    if (box) EXPECT_EQ(*box, (ControlBox{106, 55, 12, 10, 100, 112, 50, 60})) << c.what;
  }
  {
    // A timeout yields no box. A non-number inside the quad is not swallowed and throws.
    ScriptedCdp cdp([](const std::string&, const Json&) -> Json { throw CdpTimeout("CDP 调用超时：DOM.getBoxModel"); });
    EXPECT_FALSE(_pc_box(ws_, &pending_, 7).has_value());
  }
  {
    ScriptedCdp cdp([](const std::string&, const Json&) { return quad_reply({0, 0, "x", 0, 20, 20, 0, 20}); });
    EXPECT_THROW(_pc_box(ws_, &pending_, 7), std::exception);
  }
  ScriptedCdp none([](const std::string&, const Json&) { return Json::object(); });
  // An id that is not all digits returns no box without making any call.
  EXPECT_FALSE(_pc_box(ws_, &pending_, "not digits").has_value());
  EXPECT_TRUE(none.calls.empty());
}

TEST_F(Probes, ViewportAndOnScreenTest) {
  {
    // An empty cssVisualViewport falls back to visualViewport's clientWidth and clientHeight. Any
    // failure of the call gives {0, 0}.
    ScriptedCdp cdp([](const std::string&, const Json&) {
      return Json{{"cssVisualViewport", Json::object()}, {"visualViewport", {{"clientWidth", 400}, {"clientHeight", 800}}}};
    });
    EXPECT_EQ(_pc_viewport(ws_, &pending_), (Viewport{400, 800}));
  }
  {
    ScriptedCdp cdp([](const std::string&, const Json&) -> Json { throw std::runtime_error("closed"); });
    EXPECT_EQ(_pc_viewport(ws_, &pending_), (Viewport{0, 0}));
  }
  auto box = [](double l, double t, double r, double b) {
    return std::optional<ControlBox>(ControlBox{(l + r) / 2, (t + b) / 2, r - l, b - t, l, r, t, b});
  };
  // No box is never on screen. A zero viewport dimension skips the test on that axis, so {0, 0}
  // accepts a box far off at -5000. Otherwise the box must overlap: a right edge at 0 or a top
  // edge at the height (800) fails, while partial overlap (390 to 450 against 400) passes.
  EXPECT_FALSE(_pc_box_on_screen(std::nullopt, {0, 0}));
  EXPECT_TRUE(_pc_box_on_screen(box(-5000, -5000, -4000, -4000), {0, 0}));
  EXPECT_FALSE(_pc_box_on_screen(box(-20, 10, 0, 30), {400, 800}));
  EXPECT_FALSE(_pc_box_on_screen(box(10, 800, 30, 820), {400, 800}));
  EXPECT_TRUE(_pc_box_on_screen(box(390, 790, 450, 850), {400, 800}));
  EXPECT_TRUE(_pc_box_on_screen(box(10, 900, 30, 920), {400, 0}));
}

// Ignored nodes, nodes without backendDOMNodeId and roles such as checkbox are dropped. Roles are
// lower-cased ("Button" becomes "button"), and name and description are trimmed.
TEST_F(Probes, AccessibilityCandidatesFilteredInOrder) {
  const Json nodes = Json::array({
      Json{{"backendDOMNodeId", 5}, {"role", {{"value", "Button"}}}, {"name", {{"value", " 登录 "}}}},
      Json{{"backendDOMNodeId", 6}, {"role", {{"value", "checkbox"}}}},
      Json{{"backendDOMNodeId", 7}, {"ignored", true}, {"role", {{"value", "textbox"}}}},
      Json{{"role", {{"value", "textbox"}}}},
      Json{{"backendDOMNodeId", 8}, {"role", {{"value", "textbox"}}}, {"description", {{"value", " 密码\n"}}}},
  });
  ScriptedCdp cdp([&](const std::string& method, const Json&) -> Json {
    if (method == "Accessibility.enable") throw std::runtime_error("not allowed");
    return Json{{"nodes", nodes}};
  });
  // A failing Accessibility.enable is ignored and the tree is still fetched. The survivors keep
  // their tree order, and the two calls use timeouts of 5 and 8.
  EXPECT_EQ(_pc_ax_candidates(ws_, &pending_),
            (std::vector<AXCandidate>{{5, "button", "登录", ""}, {8, "textbox", "", "密码"}}));
  EXPECT_EQ(cdp.methods(), (std::vector<std::string>{"Accessibility.enable", "Accessibility.getFullAXTree"}));
  EXPECT_EQ(cdp.calls[0].timeout, 5);
  EXPECT_EQ(cdp.calls[1].timeout, 8);

  ScriptedCdp timeout([](const std::string& method, const Json&) -> Json {
    if (method == "Accessibility.getFullAXTree") throw CdpTimeout("CDP 调用超时：Accessibility.getFullAXTree");
    return Json::object();
  });
  // A timeout while fetching the tree gives no candidates rather than an error.
  EXPECT_TRUE(_pc_ax_candidates(ws_, &pending_).empty());

  ScriptedCdp malformed([](const std::string&, const Json&) { return Json{{"nodes", {42}}}; });
  // A node that is not an object throws rather than being skipped.
  EXPECT_THROW(_pc_ax_candidates(ws_, &pending_), std::exception);
}

// Clearing sends "a" with modifier value 2 down and up, then Backspace down and up. Enter is sent
// down and up. The click moves with button "none", then presses and releases the left button with
// clickCount 1. The y of 300 is sent as 300.0, and modifiers are omitted when they are 0.
TEST_F(Probes, KeyAndMouseEventsAsTabled) {
  ScriptedCdp cdp([](const std::string&, const Json&) { return Json::object(); });
  _pc_clear_focused(ws_, &pending_);
  _pc_press_enter(ws_, &pending_);
  _pc_click_box(ws_, &pending_, Json{{"x", 120.5}, {"y", 300}});
  auto key = [](const char* type, const char* k, const char* code, int vk, int mods) {
    Json j{{"type", type}, {"key", k}, {"code", code}, {"windowsVirtualKeyCode", vk}, {"nativeVirtualKeyCode", vk}};
    if (mods) j["modifiers"] = mods;
    return j;
  };
  const std::vector<Json> expected = {
      key("keyDown", "a", "KeyA", 65, 2),
      key("keyUp", "a", "KeyA", 65, 2),
      key("keyDown", "Backspace", "Backspace", 8, 0),
      key("keyUp", "Backspace", "Backspace", 8, 0),
      key("keyDown", "Enter", "Enter", 13, 0),
      key("keyUp", "Enter", "Enter", 13, 0),
      Json{{"type", "mouseMoved"}, {"x", 120.5}, {"y", 300.0}, {"button", "none"}},
      Json{{"type", "mousePressed"}, {"x", 120.5}, {"y", 300.0}, {"button", "left"}, {"clickCount", 1}},
      Json{{"type", "mouseReleased"}, {"x", 120.5}, {"y", 300.0}, {"button", "left"}, {"clickCount", 1}},
  };
  ASSERT_EQ(cdp.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cdp.calls[i].params, expected[i]) << i;
    EXPECT_EQ(cdp.calls[i].method, i < 6 ? "Input.dispatchKeyEvent" : "Input.dispatchMouseEvent");
    EXPECT_EQ(cdp.calls[i].timeout, 5);
  }
  cdp.calls.clear();
  // A point without y throws before any event is sent.
  EXPECT_THROW(_pc_click_box(ws_, &pending_, Json{{"x", 1}}), std::exception);
  EXPECT_TRUE(cdp.calls.empty());
}

// The second key event throws. Clearing must pass that exception on and send nothing after it, so
// exactly two calls are made.
TEST_F(Probes, ClearStopsAtTheFailingEvent) {
  int n = 0;
  ScriptedCdp cdp([&](const std::string&, const Json&) -> Json {
    if (++n == 2) throw CdpTimeout("CDP 调用超时：Input.dispatchKeyEvent");
    return Json::object();
  });
  EXPECT_THROW(_pc_clear_focused(ws_, &pending_), CdpTimeout);
  EXPECT_EQ(cdp.calls.size(), 2u);
}

// The value length takes two calls: DOM.resolveNode, then a second call carrying the returned
// objectId with returnByValue set. A missing objectId stops after the first call and gives 0. A
// timeout also gives 0, and the title likewise falls back to "" and is trimmed when present.
TEST_F(Probes, ValueLengthAndTitleFailSoft) {
  {
    ScriptedCdp cdp([](const std::string& method, const Json&) -> Json {
      if (method == "DOM.resolveNode") return Json{{"object", {{"objectId", "obj-1"}}}};
      return Json{{"result", {{"value", 6}}}};
    });
    EXPECT_EQ(_pc_backend_value_length(ws_, &pending_, 9), 6);
    EXPECT_EQ(cdp.calls[1].params["objectId"], "obj-1");
    EXPECT_EQ(cdp.calls[1].params["returnByValue"], true);
  }
  {
    ScriptedCdp cdp([](const std::string&, const Json&) { return Json::object(); });
    EXPECT_EQ(_pc_backend_value_length(ws_, &pending_, 9), 0);
    EXPECT_EQ(cdp.calls.size(), 1u);
    EXPECT_EQ(_pc_page_title(ws_, &pending_), "");
  }
  {
    ScriptedCdp cdp([](const std::string&, const Json&) -> Json { throw CdpTimeout("CDP 调用超时"); });
    EXPECT_EQ(_pc_backend_value_length(ws_, &pending_, 9), 0);
    EXPECT_EQ(_pc_page_title(ws_, &pending_), "");
  }
  ScriptedCdp cdp([](const std::string&, const Json&) { return Json{{"result", {{"value", "  Welcome \n"}}}}; });
  EXPECT_EQ(_pc_page_title(ws_, &pending_), "Welcome");
}

}  // namespace
}  // namespace qiv_pc_mobile_runner

#include "qiv_pc_mobile_runner/login/login_controls.hpp"

namespace qiv_pc_mobile_runner {
namespace {

// A failing DOM.enable is ignored. A DOM.getDocument failure is caught and reported as state
// UNKNOWN with the error written as "TypeName: message", null controls and zero counts. A root
// that is not an object is reported the same way, as a runtime_error.
TEST_F(Probes, FinderFailureIsUnknownWithTheErrorText) {
  ScriptedCdp cdp([](const std::string& method, const Json&) -> Json {
    if (method == "DOM.enable") throw std::runtime_error("ignored");
    if (method == "DOM.getDocument") throw CdpTimeout("CDP 调用超时：DOM.getDocument");
    return Json::object();
  });
  EXPECT_EQ(_pc_deep_login_controls(ws_, &pending_),
            (Json{{"state", "UNKNOWN"}, {"error", "CdpTimeout: CDP 调用超时：DOM.getDocument"}, {"username", nullptr},
                  {"password", nullptr}, {"login_button", nullptr}, {"visible_input_count", 0},
                  {"ax_candidate_count", 0}}));
  ScriptedCdp no_root([](const std::string&, const Json&) { return Json{{"root", "x"}}; });
  EXPECT_EQ(_pc_deep_login_controls(ws_, &pending_)["error"], "runtime_error: DOM.getDocument 未返回 root");
}

}  // namespace
}  // namespace qiv_pc_mobile_runner

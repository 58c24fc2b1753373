/*
 * Walks the whole pierced DOM from DOM.getDocument. On-screen INPUTs become input candidates, and
 * on-screen BUTTON, A, DIV, SPAN and INPUT nodes become clickables, each with its box and document
 * order. Password, username and login button are then ranked by geometry and attribute words. The
 * accessibility tree is read every time, but only the roles still missing are chosen from it.
 * _pc_deep_login_controls turns any exception into an "UNKNOWN" map of the same shape, so callers
 * always get the same keys.
 */
#include "qiv_pc_mobile_runner/login/login_controls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "util/json_value.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

using qiv::Json;
using qiv::json::member;
using qiv_single_bet_test_v1_5::cdp_call;

namespace {

// Pairs the JSON that goes into the result with the typed box used for ranking.
struct Control {
  Json record;  // what the result carries
  ControlBox box;
};

// Has no ignore-case flag; callers lowercase the text first.
const qiv::Regex& user_words() {
  static const qiv::Regex re("user|account|login|member|username|userid|mobile|phone|帐号|賬號|账号|用戶|用户|會員|会员");
  return re;
}
// The whole text must be a label, e.g. "Sign  In" after space collapsing matches but "Login now"
// does not.
const qiv::Regex& login_label() {
  static const qiv::Regex re("^(登入|登录|登錄|login|sign\\s*in)$", qiv::Regex::kIgnoreCase);
  return re;
}
const qiv::Regex& login_words() {
  static const qiv::Regex re("登入|登录|登錄|login|sign\\s*in", qiv::Regex::kIgnoreCase);
  return re;
}
// Like user_words, it has no ignore-case flag and relies on lowercased input.
const qiv::Regex& password_words() {
  static const qiv::Regex re("密码|密碼|password|passcode");
  return re;
}

std::string attr(const Json& attrs, const char* name) { return qiv::json::member_text(attrs, name); }

// The entry with the smallest key; the first of equal keys (document or tree order).
template <class Key>
const Control* smallest(const std::vector<const Control*>& items, Key key) {
  const Control* best = nullptr;
  for (const Control* c : items) {
    // The strict comparison keeps the first of equal keys; an empty list gives nullptr.
    if (!best || key(*c) < key(*best)) best = c;
  }
  return best;
}

Json record_of(const Control* c) { return c ? c->record : Json(nullptr); }

Json scan(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    // A failing DOM.enable is ignored, but a failing DOM.getDocument propagates.
    cdp_call(ws, "DOM.enable", Json::object(), pending, 5);
  } catch (const std::exception&) {
  }
  // depth -1 fetches the full tree; pierce includes shadow roots and frame documents.
  const Json document = cdp_call(ws, "DOM.getDocument", Json{{"depth", -1}, {"pierce", true}}, pending, 10);
  const Json& root = member(document, "root");
  if (!root.is_object()) throw std::runtime_error("DOM.getDocument 未返回 root");
  std::vector<const Json*> nodes;
  _pc_walk_dom(root, nodes);
  // The viewport is read once and used for every on-screen test.
  const Viewport viewport = _pc_viewport(ws, pending);

  std::vector<Control> inputs, clickables;
  for (std::size_t order = 0; order < nodes.size(); ++order) {
    const Json& node = *nodes[order];
    const std::string name = qiv::text::upper(qiv::json::text_of(member(node, "nodeName")));
    const Json& backend = member(node, "backendNodeId");
    if (!qiv::json::is_set(backend)) continue;
    const Json attrs = _pc_attrs(node);
    if (name == "INPUT") {
      const auto box = _pc_box(ws, pending, backend);
      if (!_pc_box_on_screen(box, viewport)) continue;
      std::string type = qiv::text::lower(attr(attrs, "type"));
      // An input without a type attribute is treated as a text field.
      if (type.empty()) type = "text";
      inputs.push_back({Json{{"backend", backend_node_id(backend)},
                             {"order", order},
                             {"type", type},
                             {"id", attr(attrs, "id")},
                             {"name", attr(attrs, "name")},
                             {"placeholder", attr(attrs, "placeholder")},
                             {"autocomplete", attr(attrs, "autocomplete")},
                             {"box", box->to_json()}},
                        *box});
    }
    // An INPUT passes both tests, so an on-screen input is also a clickable and its box is fetched
    // a second time.
    if (name == "BUTTON" || name == "A" || name == "DIV" || name == "SPAN" || name == "INPUT") {
      const auto box = _pc_box(ws, pending, backend);
      if (!_pc_box_on_screen(box, viewport)) continue;
      std::string text = _pc_node_text(node);
      // For inputs the label comes from the value and aria-label attributes, e.g. an input of type
      // submit with value "Login".
      if (name == "INPUT") text += " " + attr(attrs, "value") + " " + attr(attrs, "aria-label");
      clickables.push_back({Json{{"backend", backend_node_id(backend)},
                                 {"order", order},
                                 {"tag", name},
                                 {"text", qiv::text::strip(text)},
                                 {"box", box->to_json()}},
                            *box});
    }
  }

  // Password: the highest, then the earliest.
  std::vector<const Control*> passwords, users;
  // Input types that cannot hold a username; every other type, including "text", "email" and
  // unknown ones, is a username candidate.
  static const char* const kNotUser[] = {"password", "hidden", "submit", "button", "checkbox",
                                         "radio",    "file",   "image",  "reset"};
  for (const Control& c : inputs) {
    const std::string type = c.record["type"];
    if (type == "password") passwords.push_back(&c);
    if (std::find(std::begin(kNotUser), std::end(kNotUser), type) == std::end(kNotUser)) users.push_back(&c);
  }
  auto order_of = [](const Control& c) { return c.record["order"].get<long long>(); };
  // Ranked by top edge first, then document order.
  const Control* password = smallest(passwords, [&](const Control& c) { return std::pair(c.box.top, order_of(c)); });
  // Username: the account words first, then above and near the password.
  auto user_score = [&](const Control& c) {
    const std::string meta = qiv::text::lower(qiv::text::join(
        {c.record["id"], c.record["name"], c.record["placeholder"], c.record["autocomplete"]}, " "));
    // Account words subtract 1000, a field below the password adds 10000, and the vertical
    // distance is added. E.g. a field 40 px above the password without words scores 40, while one
    // with "user" in its id 300 px above scores -700 and wins.
    double score = user_words().contains_match(meta) ? -1000 : 0;
    if (password) {
      score += (c.box.y <= password->box.y ? 0 : 10000) + std::fabs(password->box.y - c.box.y);
    }
    return std::pair(score, order_of(c));
  };
  const Control* username = smallest(users, user_score);

  // Login button: an exact login label, below and near the password, smallest area.
  std::vector<std::pair<std::pair<double, double>, const Control*>> buttons;
  for (const Control& c : clickables) {
    // The collapsed text must match a login label exactly.
    if (!login_label().fullmatch(qiv::text::collapse_spaces(c.record["text"].get<std::string>()))) continue;
    double cost = 0;
    // At or below the password costs only the distance, while above it costs 5000 more. Without a
    // password every cost is 0, so area alone decides.
    if (password) cost = (c.box.y >= password->box.y ? 0 : 5000) + std::fabs(c.box.y - password->box.y);
    buttons.push_back({{cost, c.box.w * c.box.h}, &c});
  }
  // Ranking is by cost, then area; the stable sort keeps document order among exact ties.
  std::stable_sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const Control* button = buttons.empty() ? nullptr : buttons.front().second;

  // The accessibility tree, read on every call.
  const std::vector<AXCandidate> ax = _pc_ax_candidates(ws, pending);
  // The role filters below are disjoint, so each item is pushed at most once. The reserve
  // therefore means no reallocation, and the returned pointers stay valid.
  std::vector<Control> ax_controls;  // kept alive for the pointers below
  ax_controls.reserve(ax.size());
  auto ax_box = [&](const AXCandidate& item) -> const Control* {
    const auto box = _pc_box(ws, pending, item.backend);
    if (!_pc_box_on_screen(box, viewport)) return nullptr;
    Json record = item.to_json();
    record["box"] = box->to_json();
    ax_controls.push_back({record, *box});
    return &ax_controls.back();
  };
  // The accessibility fallback fills only the controls the DOM pass left empty; password words in
  // the lowercased name and description decide which list an item joins.
  if (!username || !password) {
    std::vector<const Control*> ax_passwords, ax_users;
    for (const AXCandidate& item : ax) {
      if (item.role != "textbox" && item.role != "searchbox") continue;
      const Control* c = ax_box(item);
      if (!c) continue;
      (password_words().contains_match(qiv::text::lower(item.name + " " + item.desc)) ? ax_passwords : ax_users)
          .push_back(c);
    }
    if (!password) password = smallest(ax_passwords, [](const Control& c) { return c.box.top; });
    if (!username) {
      if (password) {
        const double py = password->box.y;
        // Prefers fields at or above the password, then the nearest one.
        username = smallest(ax_users, [py](const Control& c) {
          return std::pair(c.box.y <= py ? 0 : 1, std::fabs(py - c.box.y));
        });
      } else {
        username = smallest(ax_users, [](const Control& c) { return c.box.top; });
      }
    }
  }
  if (!button) {
    std::vector<const Control*> ax_buttons;
    for (const AXCandidate& item : ax) {
      if (item.role != "button" && item.role != "link" && item.role != "generic") continue;
      // Here the login words only need to appear somewhere in the name or description, not fill
      // them.
      if (!login_words().contains_match(qiv::text::collapse_spaces(item.name + " " + item.desc))) continue;
      if (const Control* c = ax_box(item)) ax_buttons.push_back(c);
    }
    if (password) {
      const double py = password->box.y;
      button = smallest(ax_buttons, [py](const Control& c) {
        return std::pair(c.box.y >= py ? 0 : 1, std::fabs(c.box.y - py));
      });
    } else {
      button = smallest(ax_buttons, [](const Control& c) { return c.box.top; });
    }
  }
  // "VISIBLE" needs both fields; the button may still be null.
  return Json{{"state", username && password ? "VISIBLE" : "NOT_VISIBLE"},
              {"username", record_of(username)},
              {"password", record_of(password)},
              {"login_button", record_of(button)},
              {"visible_input_count", inputs.size()},
              {"ax_candidate_count", ax.size()}};
}

}  // namespace

Json _pc_deep_login_controls(qiv::platform::WebSocket& ws, PendingEventQueue* pending) {
  try {
    return scan(ws, pending);
  } catch (const std::exception& e) {
    return Json{{"state", "UNKNOWN"},
                {"error", error_kind_name(e) + ": " + qiv::text::slice(e.what(), 0, 160)},
                {"username", nullptr},
                {"password", nullptr},
                {"login_button", nullptr},
                {"visible_input_count", 0},
                {"ax_candidate_count", 0}};
  }
}

}  // namespace qiv_pc_mobile_runner

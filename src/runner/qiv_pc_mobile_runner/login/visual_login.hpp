#pragma once
// The visual coordinate login, present and switched off: on the "Welcome" login screen,
// a screenshot, the green-button scan, the username and password points inferred from
// the button's size and position, and clicks and typing at those points. Nothing in the
// system calls it; with the switch off both entries refuse at once.
#include "qiv_credentials/credentials.hpp"
#include "qiv_pc_mobile_runner/page_eval.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr bool PC_VISUAL_COORDINATE_LOGIN_ENABLED = false;

// The switch in force (PC_VISUAL_COORDINATE_LOGIN_ENABLED unless flipped, for tests).
bool pc_visual_coordinate_login_enabled();
void set_pc_visual_coordinate_login_enabled(bool enabled);

// The runner-wide cache of the last geometry: its time (seconds since the epoch) and
// result (null when none).
struct PCVisualLoginCache {
  double time = 0.0;
  qiv::Json result;
};
PCVisualLoginCache& _PC_VISUAL_LOGIN_CACHE();

// PCVisualLoginGeometry by state: "DISABLED" (switch off; no traffic, no cache), or
// "NOT_DETECTED" with the title (title is not "welcome"), or the scan's fields plus
// title (and css {username, password, login} points when "DETECTED"), or "UNKNOWN" with
// title and error. A result younger than max_age seconds is reused.
qiv::Json _pc_visual_login_geometry(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double max_age = 0.8);

// One click at (x, y) CSS pixels.
void _pc_visual_click(qiv::platform::WebSocket& ws, PendingEventQueue* pending, double x, double y);

// Clicks and types at the geometry's points, then clicks the login point; true after
// the login click (the outcome is not checked). Throws "绿色按钮比例坐标登录方案已禁用"
// while switched off and "屏幕登录几何不完整" for a geometry without the three points.
bool _pc_visual_submit_login(qiv::platform::WebSocket& ws, PendingEventQueue* pending,
                             const qiv_credentials::SiteCredentials& saved, const qiv::Json& geometry);

}  // namespace qiv_pc_mobile_runner

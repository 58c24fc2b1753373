#pragma once
// Two operations on the embedded browser that no control of the window calls: embed
// the dedicated browser's window again, and reload the site page over the DevTools
// protocol. Both run on the GUI thread.

namespace qiv_pc_control {

class App;

// Forgets the embedded window, marks the next window to be revealed, shows the loading
// cover and begins open_mobile_browser (it goes on while the window runs; its failures
// end as that operation reports them).
void reembed_mobile_browser(App& app);

// Proves the dedicated browser (the window's process, marker and window demanded),
// sends "Page.reload" (ignoreCache false) to its first page whose address has exactly
// the site's host name, without reading a reply, and writes the marker with the
// window and that page. Any failure ends in the warning box "刷新失败" with the error's
// message ("没有找到 PC 手机模式页面。" when no page is the site's); nothing is retried,
// and the reload may already be sent when a later step fails.
void refresh_mobile_browser(App& app);

}  // namespace qiv_pc_control

#pragma once
// The window's DPI as the shipped part table answers it (AppParts::window_dpi).

namespace qiv_pc_control {

class App;

// The logical dots per inch of the screen that shows the root window, rounded (halves
// to even), at least 1; 0 when there is no screen.
int root_screen_dpi(App& app);

}  // namespace qiv_pc_control

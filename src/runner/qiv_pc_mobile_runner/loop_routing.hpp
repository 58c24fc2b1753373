#pragma once
// How a failure inside a pass of the runner's loop is told apart: page-fetch failures
// of the data channel, and failures that mean the browser connection itself is gone.
#include <exception>
#include <optional>
#include <string>

namespace qiv_pc_mobile_runner {

// A failed page fetch (PageFetchError or PageFetchCDPTimeout).
bool pc_is_data_channel_error(const std::exception& error);

// The recovery reason for a failure of the browser connection, or none:
// "CDP关键调用超时：" for a CDP time-out, "WebSocket失效：" for a socket failure,
// "浏览器连接失效：" for a refused, reset or aborted connection or a broken pipe,
// "CDP target/socket失效：" for a page-target failure (a stale socket included) or a
// message that says the target or the connection is gone. Peer text in the reason is
// made safe for one console line.
std::optional<std::string> pc_loop_recovery_reason(const std::exception& error);

}  // namespace qiv_pc_mobile_runner

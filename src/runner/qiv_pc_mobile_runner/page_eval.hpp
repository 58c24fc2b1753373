#pragma once
// One page script, evaluated in the bound page, whose failure must never pass for an
// answer: a script that threw or gave nothing that can be sent by value is an error
// naming the login state UNKNOWN.
#include <string>

#include "qiv_single_bet_test_v1_5/cdp_call.hpp"

namespace qiv_pc_mobile_runner {

using PendingEventQueue = qiv_single_bet_test_v1_5::PendingEventQueue;

// The JSON value of `expression` (text, number, boolean, null, list or map).
// Throws std::runtime_error "页面脚本执行失败，登录状态为 UNKNOWN。" when the script threw,
// "页面没有返回可序列化结果，登录状态为 UNKNOWN。" when the reply holds no value (null is a
// value); cdp_call's own errors (time-out, error reply, broken socket) pass unchanged.
qiv::Json _pc_eval(qiv::platform::WebSocket& ws, PendingEventQueue* pending, const std::string& expression,
                   double timeout_sec = 6);

}  // namespace qiv_pc_mobile_runner

#pragma once
// Peer text on the recovery's lines: page reasons, error messages and probe texts come
// from the site or the browser, so they are made safe for one console line first and cut
// afterwards.
#include <exception>
#include <string>
#include <string_view>

#include "qiv_pc_mobile_runner/errors.hpp"
#include "util/console_text.hpp"
#include "util/text.hpp"

namespace qiv_pc_mobile_runner {

// console_safe(text), then its first `limit` characters.
inline std::string recovery_peer_text(std::string_view text, long long limit) {
  return qiv::text::slice(qiv::console_safe(text), 0, limit);
}

// "<kind>: <message>" of a failure, the message made safe and cut to `limit`.
inline std::string recovery_error_text(const std::exception& error, long long limit) {
  return error_kind_name(error) + ": " + recovery_peer_text(error.what(), limit);
}

}  // namespace qiv_pc_mobile_runner

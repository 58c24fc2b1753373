#pragma once
// The outcome words of the maintenance probes, the classification of a fresh read of
// the site root, and the short safe word that a failure is reduced to before it
// reaches a log line or a probe record.
#include <exception>
#include <string>

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

inline constexpr const char* PROBE_RECOVERY_CONFIRMED = "PROBE_RECOVERY_CONFIRMED";
inline constexpr const char* PROBE_MAINTENANCE = "PROBE_MAINTENANCE";
inline constexpr const char* PROBE_CHALLENGE = "PROBE_CHALLENGE";
inline constexpr const char* PROBE_BOOTSTRAP = "PROBE_BOOTSTRAP";
inline constexpr const char* PROBE_DOCUMENT = "PROBE_DOCUMENT";
inline constexpr const char* PROBE_NETWORK_ERROR = "PROBE_NETWORK_ERROR";
inline constexpr const char* PROBE_UNKNOWN = "PROBE_UNKNOWN";

// Longest body that is read, in characters.
inline constexpr size_t PC_MAINTENANCE_BODY_LIMIT = 1'048'576;

// A read of the site root ({http, url, content_type, html}, {error_kind}, or anything
// else) -> PROBE_UNKNOWN, PROBE_NETWORK_ERROR, PROBE_MAINTENANCE, PROBE_CHALLENGE,
// PROBE_BOOTSTRAP or PROBE_DOCUMENT; never a confirmed recovery.
std::string _pc_classify_maintenance_site_response(const qiv::Json& response);

// A failure kind, error text or error word -> the first "net::ERR_..." code in it, the
// text itself when it is an identifier of at most 64 characters, else
// "UNCLASSIFIED_ERROR". Null and empty values give "UNCLASSIFIED_ERROR" too.
std::string _pc_maintenance_error_type(const qiv::Json& value);
std::string _pc_maintenance_error_type(const std::string& value);
// The error type of a caught failure: its kind name (never its message).
std::string _pc_maintenance_error_type(const std::exception& error);

}  // namespace qiv_pc_mobile_runner

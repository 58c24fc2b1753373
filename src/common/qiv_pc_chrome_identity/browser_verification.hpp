#pragma once
// Whether a described process is the dedicated browser, the proof of a browser the
// control program adopted, and the ending of that browser through the proof only:
// no process is ever ended by its name.
#include <cstdint>
#include <optional>
#include <string>

#include "qiv_pc_chrome_identity/process_identity.hpp"
#include "util/hook_slot.hpp"

namespace qiv_pc_chrome_identity {

// True when `process` (a ProcessIdentity) is the browser image (by name and by the
// image's file name), runs `expected_executable` when one is given (paths compared in
// their normalised form), carries --remote-debugging-port=9333 and a --user-data-dir
// that names PROFILE_DIR. Otherwise throws ChromeIdentityError naming the first demand
// that failed.
bool verify_v3_process(const Json& process, const std::optional<std::string>& expected_executable = std::nullopt);

// Reads the process through the native reader, verifies it and returns its start time
// (the ownership proof, never 0). Throws ChromeIdentityError.
uint64_t capture_browser_ownership(int pid, const std::optional<std::string>& expected_executable);

// Ends the process only when, read through the very handle that then ends it, it is
// still the verified browser with the start time `creation_time`. Returns without
// waiting for the exit. Throws ChromeIdentityError and leaves the process running on
// any failure; the handle is always closed.
void terminate_verified_browser(int pid, const std::optional<std::string>& expected_executable,
                                std::optional<uint64_t> creation_time);

// Both go through these slots (looked up at each call); the _direct functions are the
// real checks and the slots' initial values.
using CaptureOwnershipFn = uint64_t(int pid, const std::optional<std::string>& expected_executable);
using TerminateVerifiedFn = void(int pid, const std::optional<std::string>& expected_executable,
                                 std::optional<uint64_t> creation_time);
qiv::HookSlot<CaptureOwnershipFn>& capture_browser_ownership_slot();
qiv::HookSlot<TerminateVerifiedFn>& terminate_verified_browser_slot();
uint64_t capture_browser_ownership_direct(int pid, const std::optional<std::string>& expected_executable);
void terminate_verified_browser_direct(int pid, const std::optional<std::string>& expected_executable,
                                       std::optional<uint64_t> creation_time);

}  // namespace qiv_pc_chrome_identity

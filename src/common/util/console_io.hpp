#pragma once
// The console of the hand-started tools: the user's stop request (Ctrl+C), waits that
// end at once when the user stops, typed lines, and standard output sent to another
// stream for the length of a run (so a tool can be run with its own streams).
#include <chrono>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "util/hook_slot.hpp"

namespace qiv {

// The user asked to stop (Ctrl+C), seen at a wait, a prompt or a check.
class ConsoleStopped : public std::runtime_error {
 public:
  ConsoleStopped() : std::runtime_error("已停止。") {}
};

// Standard input ended while a prompt waited for an answer.
class ConsoleInputEnded : public std::runtime_error {
 public:
  ConsoleInputEnded() : std::runtime_error("控制台输入已结束（EOF）。") {}
};

// The process-wide stop request. Ctrl+C sets it once install_console_stop() ran.
void request_console_stop();
bool console_stop_requested();
void reset_console_stop();
void install_console_stop();

// Throws ConsoleStopped when a stop was requested.
void throw_if_console_stopped();

// Waits `d` on qiv::default_clock() in steps of at most 100 ms; throws ConsoleStopped
// as soon as a stop is requested (also before the first step).
void console_sleep(std::chrono::milliseconds d);

// The user interrupt of the betting runner. Deliberately not an std::exception: no
// handler written for failures (`catch (const std::exception&)`) can take it for one,
// and every `catch (...)` on its way must rethrow it.
struct UserInterrupt {};

// Checked by the blocking loops of shared code (cdp_call's receive loop); does nothing
// by default. A program that stops on Ctrl+C installs a check that throws its own kind.
HookSlot<void()>& interrupt_check_slot();
void check_interrupt();

// Writes `prompt` to std::cout, then reads one line from `in` (without its line end
// and a trailing "\r"). Throws ConsoleStopped when the read was interrupted by a stop
// request, ConsoleInputEnded at the end of the input.
std::string console_prompt(std::istream& in, const std::string& prompt);

// While it lives, std::cout writes to `out` (nothing changes when `out` is std::cout).
class CoutRedirect {
 public:
  explicit CoutRedirect(std::ostream& out);
  ~CoutRedirect();
  CoutRedirect(const CoutRedirect&) = delete;
  CoutRedirect& operator=(const CoutRedirect&) = delete;

 private:
  std::streambuf* previous_ = nullptr;
};

}  // namespace qiv

#pragma once
// Game lists for the benchmarks, as the site simulator's generator writes them
// (tests/sim/site_games.py), made when a benchmark first asks for them.
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace qiv::bench {

// The standard output of a shell command; throws when it cannot run or prints nothing.
inline std::string run_command(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  std::array<char, 65536> buf{};
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
  if (out.empty()) throw std::runtime_error("no output from " + cmd);
  return out;
}

// The generator's list reply for `options` ("--count 300 --prematch", ...).
inline std::string generated_list(const std::string& options) {
  return run_command("python3 \"" QIV_SOURCE_DIR "/tests/sim/site_games.py\" " + options);
}

}  // namespace qiv::bench

#pragma once
// Waiting in real time for something another process does (a browser, a simulator).
#include <chrono>
#include <thread>

namespace qiv::test {

// Polls `probe` every 100 ms for up to 20 s; its last answer.
template <class F>
bool eventually(F probe) {
  for (int i = 0; i < 200; ++i) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return probe();
}

}  // namespace qiv::test

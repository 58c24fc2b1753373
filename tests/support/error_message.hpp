#pragma once
// The message of the error of type E that `f` throws, or a marker when it throws none
// (another type escapes), for comparing exact message texts in tests.
#include <string>

namespace qiv::test {

template <typename E, typename F>
std::string error_message(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no error thrown>";
}

}  // namespace qiv::test

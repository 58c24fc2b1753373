// The console runner QIV_PC_RUNNER. Its engine loop is not built yet; until then it
// reports what it is and ends.
#include <cstdio>

int main() {
  std::printf("QIV PC runner: the betting loop is not available in this build yet.\n");
  return 0;
}

// Bounded stand-in for libFuzzer in the normal build: runs the target over the seed
// corpus, then over a fixed number of inputs mutated from it with a fixed random seed,
// so every test run is the same short run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// Pieces the mutator splices in: the parser's own words and signs, and bytes that
// are not UTF-8.
const char* const kPieces[] = {
    "滚球", "赛前", "开赛前", "今天", "今晚", "所有比赛", "联赛:", "球队:", "方向=", "买", "金额=", "分钟", "以上",
    "让球", "盘口", "大小球", "主队", "客队", "大球", "小球", "；", "：", "，", "～", "≥", "≤", "　", "\t", "\n",
    "\r\n", "/", "-", "=", "0", "65", "0.5/1", "半/一", "比赛", "时候", "\xff", "\xc3", "\xe4\xb8", "\xed\xa0\x80",
    "\xef\xbc\x95", "A对B", "vs.", "领先", "落后", "比分", "1:0", "或", "净胜球", "总进球", "内", "至", "平手盘",
    "目标队盘口", "有一边让", "(", ")", "[", "\\", "?", "*", "\u0338", "\u0665",
};

std::string mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    const size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:  // insert a piece
        s.insert(pos, kPieces[rng() % (sizeof kPieces / sizeof *kPieces)]);
        break;
      case 1:  // erase a run of bytes
        if (!s.empty()) s.erase(pos % s.size(), 1 + rng() % 6);
        break;
      case 2:  // flip one byte
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng() & 0xFF);
        break;
      case 3:  // duplicate a slice
        if (!s.empty()) {
          const size_t a = pos % s.size();
          s.insert(a, s.substr(a, 1 + rng() % 12));
        }
        break;
      default:  // random bytes
        for (int k = 0, n = static_cast<int>(rng() % 8); k < n; ++k) s.insert(s.begin() + static_cast<long>(pos), static_cast<char>(rng() & 0xFF));
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ITERATIONS]\n", argv[0]);
    return 2;
  }
  const long iterations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
  std::vector<std::string> seeds{""};
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    seeds.push_back(buf.str());
  }
  for (const auto& s : seeds) run(s);
  std::mt19937 rng(20240601);
  for (long i = 0; i < iterations; ++i) {
    std::string input = mutate(seeds[rng() % seeds.size()], rng);
    if (rng() % 4 == 0) input += mutate(seeds[rng() % seeds.size()], rng);  // cross two seeds
    run(input);
  }
  std::printf("%zu seeds and %ld mutated inputs ran clean\n", seeds.size(), iterations);
  return 0;
}

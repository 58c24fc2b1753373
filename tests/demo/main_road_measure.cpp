// Measurements of the runner on the simulators (not a test; scripts/measure.sh runs it):
//  1. latency: the main road's rule on its one game; the game reaches minute 66 and the
//     site simulator's request log gives the time from the first game-list request
//     after that (the first list whose reply makes the rule hold) to the quote
//     (FT_order_view) and to the bet (FT_bet);
//  2. memory: 300 live games and 200 rules that never hold for --minutes minutes (10 by
//     default); the runner's peak resident set (VmHWM) at the end.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "qiv_match_catalog/scope_record.hpp"
#include "qiv_rule_parser_v4/pipeline.hpp"
#include "qiv_rule_service/persist.hpp"
#include "support/child_program.hpp"
#include "support/main_road_ground.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace t = qiv::test;
const fs::path kRunner = fs::path(QIV_BINARY_DIR) / "out" / "runner" / "QIV_PC_RUNNER";

bool wait_for(t::ChildProgram& p, const std::string& needle, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p.out().find(needle) != std::string::npos) return true;
    if (p.wait(100ms)) return false;
  }
  return false;
}

std::string status_field(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return "?";
}

int latency() {
  t::MainRoadGround ground(63);
  t::ChildProgram runner(kRunner, ground.runner_env());
  if (!wait_for(runner, "[运行]", 90s)) {
    std::cerr << runner.out() << runner.err();
    return 1;
  }
  std::this_thread::sleep_for(3s);
  ground.site().clear_log();
  ground.set_game_minute(66);
  double list = 0, quote = 0, bet = 0;
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (bet == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    for (const qiv::Json& r : ground.site().requests()) {
      const std::string p = r["form"].value("p", "");
      const double at = r.value("time", 0.0);
      if (p == "get_game_list" && list == 0) list = at;
      if (p == "FT_order_view" && quote == 0 && list != 0) quote = at;
      if (p == "FT_bet" && bet == 0 && list != 0) bet = at;
    }
  }
  runner.signal(SIGINT);
  runner.wait(20s);
  if (bet == 0) {
    std::cerr << "no bet\n" << runner.out();
    return 1;
  }
  std::printf("latency: list->FT_order_view %.0f ms, FT_order_view->FT_bet %.0f ms, list->FT_bet %.0f ms\n",
              (quote - list) * 1000, (bet - quote) * 1000, (bet - list) * 1000);
  return 0;
}

int memory(int minutes) {
  t::MainRoadGround ground(63);
  ground.site().control_post("/state", qiv::Json{{"generate", {{"count", 300}, {"seed", 7}, {"prematch", 0}}}});
  // 200 rules on scores no game shows: evaluated every pass, never ordered.
  const qiv::Json all = qiv_match_catalog::serialize_scope("all", qiv::Json::array());
  qiv::Json doc = qiv_rule_parser_v4::make_doc(qiv::Json::array());
  for (int i = 0; i < 200; ++i) {
    const std::string text = "滚球；" + std::to_string(1 + i % 89) + "分钟以上；比分=9:" + std::to_string(5 + i / 89) +
                             "；方向=小球；金额=" + std::to_string(50 + i);
    auto parsed = qiv_rule_parser_v4::parse_rule_text(text, &all);
    qiv_rule_service::persist_validated_rule([&] { return doc; }, [&](const qiv::Json& d) { doc = d; }, parsed.rule,
                                             {&all});
  }
  t::write_all(ground.account().rules_path, doc.dump(2));
  t::ChildProgram runner(kRunner, ground.runner_env());
  if (!wait_for(runner, "[运行]", 90s)) {
    std::cerr << runner.out() << runner.err();
    return 1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
  while (std::chrono::steady_clock::now() < end && !runner.wait(1s)) {
  }
  const std::string hwm = status_field(runner.pid(), "VmHWM"), rss = status_field(runner.pid(), "VmRSS");
  std::size_t lists = 0;
  for (const qiv::Json& r : ground.site().requests()) lists += r["form"].value("p", "") == "get_game_list";
  runner.signal(SIGINT);
  runner.wait(20s);
  std::printf("memory: %d min, 300 live games, %zu rules, %zu list reads: peak RSS (VmHWM)%s, RSS at end%s, bets %zu\n",
              minutes, doc["rules"].size(), lists, hwm.c_str(), rss.c_str(), ground.ledger().size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QIV_TEST_CERTS", QIV_TEST_CERTS_DIR, 0);
  int minutes = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--minutes") minutes = std::atoi(argv[i + 1]);
  try {
    const int a = latency();
    const int b = memory(minutes);
    return a || b;
  } catch (const std::exception& e) {
    std::cerr << "qiv_main_road_measure: " << e.what() << std::endl;
    return 1;
  }
}

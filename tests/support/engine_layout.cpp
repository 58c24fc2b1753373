/*
 * Registers a gtest global environment during static initialisation. Before any test runs, it
 * builds a PackagedLayout, points the v3.3 runner's rules path into that layout's user data folder
 * and loads the auto module. The layout is dropped after all tests. The helpers write at the
 * engine's own paths, so they rely on that SetUp having run.
 */
#include "support/engine_layout.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "qiv_rule_runner_v3_3/document_paths.hpp"
#include "qiv_rule_runner_v3_5_auto/module.hpp"
#include "support/packaged_layout.hpp"
#include "support/temp_dir.hpp"

namespace qiv::test {
namespace {

namespace fs = std::filesystem;

class EngineLayout : public ::testing::Environment {
 public:
  void SetUp() override {
    layout_ = std::make_unique<PackagedLayout>();
    // Set before load(), so the module loads with the rules path already in the temporary folder.
    qiv_rule_runner_v3_3::set_RULES_PATH(layout_->user_data_dir() / "qiv_rules_v3_3.json");
    qiv_rule_runner_v3_5_auto::load();
  }
  void TearDown() override { layout_.reset(); }

 private:
  std::unique_ptr<PackagedLayout> layout_;
};

// gtest takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const kLayout = ::testing::AddGlobalTestEnvironment(new EngineLayout);

}  // namespace

fs::path engine_rules_path() { return qiv_rule_runner_v3_3::RULES_PATH(); }

void write_rules(const Json& rules) {
  write_all(engine_rules_path(), json::dump(Json{{"version", "3.3"}, {"rules", rules}}));
}

void write_verified(const std::string& bytes) { write_all(qiv_rule_runner_v3_5_auto::VERIFIED_PATH(), bytes); }

void remove_verified() { fs::remove(qiv_rule_runner_v3_5_auto::VERIFIED_PATH()); }

Json valid_rule(const std::string& id, const std::string& market, const std::string& target, const Json& extra) {
  Json rule{{"schema_version", "3.3"}, {"id", id},          {"name", "规则" + id},
            {"enabled", true},         {"phase", "live"},   {"market", market},
            {"bet_target", target},    {"stake", 50},       {"scope", {{"all", true}}},
            {"conditions", Json::array()}};
  // Keys of `extra` replace the defaults at the top level; for example, {"stake": 100} turns stake
  // 50 into 100.
  rule.update(extra);
  return rule;
}

}  // namespace qiv::test

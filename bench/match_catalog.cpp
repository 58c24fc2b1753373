// The match catalog built from the site's lists: 300 live and 200 of today's games as
// the site simulator's generator writes them, read into records once, then merged into
// a catalog (catalog_from_games) and searched (search_catalog) per iteration. The
// generator numbers matches alike in both lists, so 200 games are in both (one match
// each): 300 matches.
#include <benchmark/benchmark.h>

#include <string>

#include "generated_lists.hpp"
#include "qiv_match_catalog/catalog_model.hpp"
#include "qiv_rule_runner_v3_3/live_games.hpp"
#include "qiv_rule_runner_v3_3/prematch_games.hpp"

namespace {

namespace mc = qiv_match_catalog;
namespace feed = qiv_rule_runner_v3_3;

using qiv::bench::generated_list;

const qiv::Json& live_games() {
  static const qiv::Json games = feed::parse_live_games(generated_list("--count 300"));
  return games;
}

const qiv::Json& prematch_games() {
  static const qiv::Json games = feed::parse_prematch_games(generated_list("--count 200 --seed 7 --prematch"));
  return games;
}

void BM_CatalogFromGames_300Live_200Today(benchmark::State& state) {
  live_games();
  prematch_games();
  size_t matches = 0;
  for (auto _ : state) {
    qiv::Json catalog = mc::catalog_from_games(live_games(), prematch_games());
    matches = catalog["match"].size();
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["games"] = static_cast<double>(live_games().size() + prematch_games().size());
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_CatalogFromGames_300Live_200Today)->Unit(benchmark::kMillisecond);

// One typed query over the match list, as the scope selector runs it per key stroke.
void BM_SearchCatalog_Matches(benchmark::State& state) {
  const qiv::Json catalog = mc::catalog_from_games(live_games(), prematch_games());
  const qiv::Json query("联赛");
  size_t found = 0;
  for (auto _ : state) {
    qiv::Json result = mc::search_catalog(catalog, mc::MODE_MATCH, query);
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchCatalog_Matches)->Unit(benchmark::kMillisecond);

}  // namespace

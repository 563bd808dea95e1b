// The random trip's pick and the place search's index stage on the shipped
// index.
#include <benchmark/benchmark.h>

#include <random>

#include "poi_index/poi_index.h"
#include "travel/place_search.h"
#include "travel/trip_choice.h"

namespace tide {
namespace {

// The search's index stage (scan, score, rank, dedupe, cut) for a few
// typical queries from Shanghai.
void BM_SearchPoiStage_Shipped(benchmark::State& state) {
  static const char* kQueries[] = {"公园", "湖", "museum", "西湖"};
  const char* q = kQueries[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(poi_search_places(poi_index(), q, 31.2222, 121.4581));
  state.SetLabel(q);
}
BENCHMARK(BM_SearchPoiStage_Shipped)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

PlaceSnapshot place(std::mt19937_64& rng, int i) {
  std::uniform_real_distribution<double> lat(30.0, 32.0), lon(120.0, 122.0);
  PlaceSnapshot p;
  p.provider = "overture";
  p.providerId = "overture/" + std::to_string(i);
  p.name = "地点" + std::to_string(i % 5000);
  p.category = i % 2 ? "green" : "water";
  p.lat = lat(rng);
  p.lon = lon(rng);
  return p;
}

// 50,000 candidates against 1,000 settled trips in the same area, some of
// them at candidate places.
void BM_PickTripPlace_50k_1k(benchmark::State& state) {
  std::mt19937_64 rng(42);
  std::vector<PlaceSnapshot> candidates;
  for (int i = 0; i < 50'000; ++i) candidates.push_back(place(rng, i));
  std::vector<VisitedPlace> visited;
  for (int i = 0; i < 1'000; ++i) {
    PlaceSnapshot p = i % 2 ? candidates[static_cast<std::size_t>(i) * 37] : place(rng, 100'000 + i);
    visited.push_back({p, 1'700'000'000'000 + i});
  }
  uint64_t seed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pick_trip_place(candidates, visited, ++seed));
}
BENCHMARK(BM_PickTripPlace_50k_1k)->Unit(benchmark::kMillisecond);

// The random trip's index source from Shanghai at stage 2 (600 km).
void BM_ScenicIndexPlaces_Shipped(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(scenic_index_places(poi_index(), 31.2222, 121.4581, 600'000, 60, false));
}
BENCHMARK(BM_ScenicIndexPlaces_Shipped)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tide

// Travel rules and place tables: index scans, candidate evaluation and
// lists, city name matching.
#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <string>

#include "core/places/candidate_list.h"
#include "core/places/names.h"
#include "core/travel/candidates.h"
#include "poi_index/poi_index.h"

namespace tide {
namespace {

uint64_t scan(const PoiIndex& index) {
  PoiCursor c = poi_index_cursor(index);
  uint64_t sum = 0;
  while (auto r = poi_index_next(c)) sum += r->score + r->name.size();
  return sum;
}

void BM_PoiScan_Shipped(benchmark::State& state) {
  const PoiIndex& index = poi_index();
  for (auto _ : state) benchmark::DoNotOptimize(scan(index));
  state.counters["records"] = static_cast<double>(index.count);
}
BENCHMARK(BM_PoiScan_Shipped)->Unit(benchmark::kMicrosecond);

// 77,632 records with names of 3..60 bytes of Chinese text, grouped by code.
std::string generated_blob() {
  constexpr uint32_t kCount = 77'632;
  std::string out = std::string("TWPOI1") + std::string(2, '\0');
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(1);
  put32(kCount);
  out += "2026-12-13.1";
  out += std::string(4, '\0');
  std::mt19937 rng(7);
  for (uint32_t i = 0; i < kCount; ++i) {
    std::string name;
    const int chars = 1 + static_cast<int>(rng() % 20);
    for (int k = 0; k < chars; ++k) name += "湖";
    out += static_cast<char>(name.size());
    out += static_cast<char>(name.size() >> 8);
    out += name;
    put32(std::bit_cast<uint32_t>(18.0f + static_cast<float>(rng() % 3500) / 100.0f));
    put32(std::bit_cast<uint32_t>(73.0f + static_cast<float>(rng() % 6200) / 100.0f));
    out += static_cast<char>(i * 5 / kCount);
    out += static_cast<char>(60 + rng() % 41);
  }
  return out;
}

void BM_PoiScan_Generated77k(benchmark::State& state) {
  const std::string blob = generated_blob();
  const PoiIndex index = poi_index_open(blob);
  for (auto _ : state) benchmark::DoNotOptimize(scan(index));
  state.counters["records"] = static_cast<double>(index.count);
}
BENCHMARK(BM_PoiScan_Generated77k)->Unit(benchmark::kMicrosecond);

HomeFix bench_home() {
  HomeFix h;
  h.lat = 31.2;
  h.lon = 121.4;
  return h;
}

std::vector<PlaceSnapshot> places_around(int n, std::size_t sameNameEvery) {
  std::mt19937 rng(11);
  static const char* kCats[] = {"water", "green", "high", "old", "museum", "city", "other"};
  std::vector<PlaceSnapshot> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    PlaceSnapshot p;
    p.provider = "overture";
    p.providerId = "overture/" + std::to_string(i);
    p.name = sameNameEvery && i % sameNameEvery == 0 ? "公园" : "地方" + std::to_string(i);
    p.category = kCats[rng() % 7];
    p.lat = 31.2 + (static_cast<double>(rng() % 50'000) - 25'000) / 100'000.0;
    p.lon = 121.4 + (static_cast<double>(rng() % 50'000) - 25'000) / 100'000.0;
    out.push_back(std::move(p));
  }
  return out;
}

void BM_BuildTripCandidates_40(benchmark::State& state) {
  const auto places = places_around(40, 0);
  const HomeFix home = bench_home();
  for (auto _ : state) benchmark::DoNotOptimize(build_trip_candidates(home, 1, places, true));
}
BENCHMARK(BM_BuildTripCandidates_40)->Unit(benchmark::kMicrosecond);

void BM_BuildCandidateList_5000(benchmark::State& state) {
  // One place in ten shares the name "公园", so the same-name rule has work to do.
  const auto places = places_around(5'000, 10);
  for (auto _ : state) benchmark::DoNotOptimize(build_candidate_list(places, 31.2, 121.4));
}
BENCHMARK(BM_BuildCandidateList_5000)->Unit(benchmark::kMillisecond);

void BM_MatchCityName_Shipped(benchmark::State& state) {
  const char* queries[] = {"上海", "Shang Hai", "哈尔", "乌鲁木齐市", "不存在的地方"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(match_city_name(queries[i++ % 5]));
}
BENCHMARK(BM_MatchCityName_Shipped)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tide

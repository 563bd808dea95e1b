// Reading the place index blob: the shipped one and small hand-made blobs.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "poi_index/poi_index.h"
#include "support/poi_blob.h"

namespace tide {
namespace {

using Rec = test::PoiRec;

std::string blob(const std::vector<Rec>& recs, std::optional<uint32_t> count = std::nullopt) {
  return test::poi_blob(recs, count);
}

std::vector<std::string> names(std::string_view bytes) {
  const PoiIndex index = poi_index_open(bytes);
  PoiCursor c = poi_index_cursor(index);
  std::vector<std::string> out;
  while (auto r = poi_index_next(c)) out.emplace_back(r->name);
  return out;
}

const std::vector<Rec> kThree = {
    {"西湖", 30.25f, 120.15f, 0, 100}, {"灵隐寺", 30.24f, 120.1f, 3, 90}, {"博物馆", 31.2f, 121.4f, 4, 72}};

TEST(PoiIndex, ReadsRecordsInOrder) {
  const std::string b = blob(kThree);
  PoiCursor c = poi_index_cursor(poi_index_open(b));
  auto r = poi_index_next(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "西湖");
  EXPECT_EQ(r->ordinal, 0u);
  EXPECT_EQ(r->lat, 30.25f);
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(r->score, 100);
  EXPECT_EQ(poi_index_next(c)->ordinal, 1u);
  EXPECT_EQ(poi_index_next(c)->score, 72);
  EXPECT_FALSE(poi_index_next(c));
  EXPECT_EQ(c.pos, c.data.size());
}

TEST(PoiIndex, StopsSafelyOnDamagedBlobs) {
  const std::string b = blob(kThree);
  struct Case {
    std::string bytes;
    std::size_t records;
  };
  std::string zeroLength = b;
  zeroLength[32 + 12 + 6] = 0;  // second record's length low byte...
  zeroLength[32 + 12 + 7] = 0;  // ...and high byte
  std::string badUtf8 = blob({kThree[0], {"\xE4\xB8", 1, 2, 1, 80}, kThree[2]});
  const Case cases[] = {
      {b.substr(0, b.size() - 1), 2},     // ends inside the last record
      {b.substr(0, 32 + 12 + 6 + 1), 1},  // one byte of a length field
      {blob(kThree, 2), 2},               // the count stops early
      {blob(kThree, 9), 3},               // a count beyond the records
      {zeroLength, 1},
      {badUtf8, 1},
      {b.substr(0, 31), 0},  // shorter than the header
      {"", 0},
      {blob({}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.bytes).size(), c.records) << c.bytes.size();
}

TEST(PoiIndex, PlacesFromRecords) {
  PoiRecord r{"灵隐寺", 10, 30.24f, 120.1f, 3, 90};
  auto p = poi_record_place(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->provider, "overture");
  EXPECT_EQ(p->providerId, "overture/10");
  EXPECT_EQ(p->category, "old");
  EXPECT_EQ(p->lat, static_cast<double>(30.24f));  // widened exactly, not 30.24
  EXPECT_NE(p->lat, 30.24);
  EXPECT_FALSE(p->admin);
  r.code = 6;
  EXPECT_EQ(poi_record_place(r)->category, "other");
  r.code = 7;
  EXPECT_FALSE(poi_record_place(r));
}

TEST(PoiIndex, ShippedBlob) {
  const PoiIndex& index = poi_index();
  ASSERT_GE(index.bytes.size(), kPoiHeaderSize);
  EXPECT_EQ(index.bytes.substr(0, 6), "TWPOI1");
  EXPECT_EQ(index.bytes.substr(16, 12), "2026-12-13.1");
  PoiCursor c = poi_index_cursor(index);
  uint64_t n = 0;
  int lastCode = -1;
  while (auto r = poi_index_next(c)) {
    EXPECT_EQ(r->ordinal, n);
    EXPECT_GE(r->code, lastCode);  // grouped by code
    EXPECT_LE(r->code, 4);
    EXPECT_GE(r->score, 60);
    lastCode = r->code;
    ++n;
  }
  EXPECT_EQ(n, index.count);
  EXPECT_GT(n, 5'000u);
  EXPECT_EQ(c.pos, c.data.size());  // the last record ends at the end
}

}  // namespace
}  // namespace tide

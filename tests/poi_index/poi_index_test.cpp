// Reading the place index blob: the shipped one and small hand-made blobs.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "poi_index/poi_identity.h"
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
  PoiRecord r{"灵隐寺", 10, 30.24f, 120.1f, 3, 90, {}};
  auto p = poi_record_place(r);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->provider, "overture");
  EXPECT_EQ(p->providerId, "overture/10");
  EXPECT_EQ(p->category, "old");
  EXPECT_EQ(p->lat, static_cast<double>(30.24f));  // widened exactly, not 30.24
  EXPECT_NE(p->lat, 30.24);
  EXPECT_FALSE(p->admin);
  r.id = "nkcr-1203";  // a record of an index with stable ids
  EXPECT_EQ(poi_record_place(r)->providerId, "overture/nkcr-1203");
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

TEST(PoiIndex, ShippedIdsAndEarlierBuilds) {
  // Every record carries its source row's code, and so does its place.
  const PoiIndex& index = poi_index();
  ASSERT_TRUE(index.ids);
  EXPECT_EQ(index.ids->byOrdinal.size(), index.count);
  EXPECT_EQ(index.ids->ordinals.size(), index.count);  // no id twice
  PoiCursor c = poi_index_cursor(index);
  while (auto r = poi_index_next(c)) {
    ASSERT_FALSE(r->id.empty()) << r->ordinal;
    EXPECT_EQ(poi_record_place(*r)->providerId, "overture/" + std::string(r->id));
    EXPECT_EQ(index.ids->positions[r->ordinal], std::make_pair(r->lat, r->lon));
  }
  // The two earlier builds, record for record; every old record has a place here.
  const PoiEarlier& earlier = poi_earlier();
  ASSERT_EQ(earlier.builds.size(), 2u);
  EXPECT_EQ(earlier.builds[0].size(), 5'374u);
  EXPECT_EQ(earlier.builds[1].size(), 5'380u);
  for (const auto& build : earlier.builds)
    for (const auto& r : build) {
      ASSERT_TRUE(r.ordinal);
      EXPECT_LT(*r.ordinal, index.count);
    }
  // The earlier builds' record 16, 吴中太湖 on the 苏州 seat and on its own town, is 5a-74 here.
  EXPECT_EQ(earlier.builds[0][16].nameHash, poi_name_hash("吴中太湖"));
  EXPECT_EQ(earlier.builds[1][16].nameHash, poi_name_hash("吴中太湖旅游区"));
  EXPECT_EQ(index.ids->byOrdinal[*earlier.builds[0][16].ordinal], "5a-74");
  EXPECT_EQ(index.ids->byOrdinal[*earlier.builds[1][16].ordinal], "5a-74");
}

TEST(PoiIndex, TablesBesideAnIndex) {
  const std::string two = blob(kThree, 2);
  const PoiIndex index = poi_index_open(two);
  struct Case {
    std::string text;
    bool opens;
  } ids[] = {
      {"a-1\nb-2\n", true},
      {"a-1\nb-2", false},         // the last line unended
      {"a-1\n", false},            // a record without an id
      {"a-1\nb-2\nc-3\n", false},  // an id without a record
      {"a-1\na-1\n", false},       // one id twice
      {"a-1\n\n", false},          // an empty id
  };
  for (const auto& c : ids) EXPECT_EQ(poi_ids_open(c.text, index).has_value(), c.opens) << c.text;

  using namespace std::string_literals;
  const std::string header = "TWPOLD1\0"s + std::string("\1\0\0\0", 4) + std::string("\1\0\0\0", 4);
  const std::string record = std::string("\1\2\3\4", 4) + std::string(8, '\0') + std::string("\xff\xff\xff\xff", 4);
  const auto earlier = poi_earlier_open(header + record);
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->builds.size(), 1u);
  EXPECT_EQ(earlier->builds[0][0].nameHash, 0x04030201u);
  EXPECT_FALSE(earlier->builds[0][0].ordinal);  // no place here
  EXPECT_FALSE(poi_earlier_open(header + record.substr(1)));  // cut short
  EXPECT_FALSE(poi_earlier_open(header + record + "x"));      // runs on
  EXPECT_FALSE(poi_earlier_open("TWPOI1\0\0" + std::string(8, '\0')));
  EXPECT_EQ(poi_name_hash(""), 0x811C9DC5u);
  EXPECT_EQ(poi_name_hash("a"), 0xE40C292Cu);
}

}  // namespace
}  // namespace tide

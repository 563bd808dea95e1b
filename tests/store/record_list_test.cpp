// A record list says what changed it: after any mix of changes, the records
// it reports as kept at the front and back since a revision are exactly the
// records there before and after.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/record_list.h"

namespace tide {
namespace {

using List = RecordList<int>;

// Whether `change` is true of the two states: the front and back it names
// are equal and fit both (nothing changed: both are the whole length).
::testing::AssertionResult holds(const std::vector<int>& before, const std::vector<int>& after, ListChange change) {
  if (!before.empty() && change.front == before.size() && change.back == before.size())
    return before == after ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "changed as unchanged";
  if (change.front + change.back > std::min(before.size(), after.size()))
    return ::testing::AssertionFailure() << "front " << change.front << " and back " << change.back << " overlap";
  for (std::size_t i = 0; i < change.front; ++i)
    if (before[i] != after[i]) return ::testing::AssertionFailure() << "front record " << i << " changed";
  for (std::size_t i = 0; i < change.back; ++i)
    if (before[before.size() - 1 - i] != after[after.size() - 1 - i])
      return ::testing::AssertionFailure() << "back record " << i << " changed";
  return ::testing::AssertionSuccess();
}

TEST(RecordList, WhatChangedSinceARevisionIsTrueAfterAnyMixOfChanges) {
  std::mt19937 rng(7);
  List list;
  for (int i = 0; i < 20; ++i) list.push_back(i);
  int next = 100;
  struct Seen {
    std::uint64_t revision;
    std::vector<int> items;
  };
  std::vector<Seen> seen;
  int checked = 0;
  for (int step = 0; step < 3'000; ++step) {
    const std::size_t n = list.size();
    switch (rng() % 9) {
      case 0:
        list.push_back(next++);
        break;
      case 1:
        if (n > 0) list[rng() % n] = next++;
        break;
      case 2:
        if (n > 0) list.erase(list.begin() + static_cast<std::ptrdiff_t>(rng() % n));
        break;
      case 3:
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(rng() % (n + 1)), next++);
        break;
      case 4: {
        const int r = static_cast<int>(rng() % 7);
        erase_if(list, [r](int v) { return v % 7 == r; });
        break;
      }
      case 5:
        if (n > 0) list.back() = next++;
        break;
      case 6:
        if (n > 0) list.pop_back();
        break;
      case 7:
        if (n > 0) (void)list[rng() % n];
        break;  // a changing access that changed nothing
      case 8:
        seen.push_back({list.revision(), list.items()});
        break;
    }
    if (step % 50 == 0 && list.size() > 60) list = std::vector<int>(list.begin(), list.begin() + 20);
    for (const Seen& s : seen) {
      const auto change = list.changes_since(s.revision);
      if (!change) continue;
      ASSERT_TRUE(holds(s.items, list.items(), *change)) << "step " << step;
      ++checked;
    }
    if (seen.size() > 80) seen.erase(seen.begin());
  }
  EXPECT_GT(checked, 10'000);
}

TEST(RecordList, NothingChangedKeepsTheRevisionAndACopyIsAnotherList) {
  List list{1, 2, 3};
  const std::uint64_t r = list.revision();
  (void)std::as_const(list)[1];
  for (int v : list) (void)v;  // iterating never changes it
  EXPECT_EQ(list.revision(), r);
  EXPECT_EQ(list.changes_since(r)->front, 3u);

  list.push_back(4);
  EXPECT_NE(list.revision(), r);
  EXPECT_EQ(list.changes_since(r)->front, 3u);
  EXPECT_EQ(list.changes_since(r)->back, 0u);

  const List copy = list;
  EXPECT_EQ(copy, list);
  EXPECT_NE(copy.revision(), list.revision());
  EXPECT_FALSE(copy.changes_since(list.revision()));

  // Putting a copy back (a change rolled back) is a change of the whole.
  const std::uint64_t before = list.revision();
  list = copy;
  const auto change = list.changes_since(before);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->front, 0u);
  EXPECT_EQ(change->back, 0u);
}

}  // namespace
}  // namespace tide

#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tide {
namespace {

TEST(TextTest, TrimsEveryUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\u3000喝水\u3000", "喝水"},        // ideographic space
      {"\u00a0x\u2003\u202f\u205f", "x"},  // no-break, em, narrow
      {"\u0085\u1680\u2028\u2029y", "y"},
      {"a b\u3000c", "a b\u3000c"},        // inner blanks stay
      {"\u200bz\u200b", "\u200bz\u200b"},  // zero width space is not White_Space
      {"\ufeffz", "\ufeffz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
  }
}

TEST(TextTest, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_scalars(""), 0u);
  EXPECT_EQ(count_scalars("abc"), 3u);
  EXPECT_EQ(count_scalars("目标最多"), 4u);
  EXPECT_EQ(count_scalars("\U0001F600a"), 2u);  // four-byte scalar
  EXPECT_EQ(count_scalars("e\u0301"), 2u);      // combining mark counts
  EXPECT_EQ(count_scalars(std::string("\xff\xfe", 2)), 2u);
  EXPECT_EQ(count_scalars(std::string("\xe4\xb8", 2)), 2u);  // cut sequence
}

TEST(TextTest, TruncatesWithoutSplittingCharacters) {
  EXPECT_EQ(truncate_chars("喝水远眺", 2), "喝水");
  EXPECT_EQ(truncate_chars("喝水", 5), "喝水");
  EXPECT_EQ(truncate_chars("a\U0001F600b", 2), "a\U0001F600");
  EXPECT_EQ(truncate_chars("abc", 0), "");
}

}  // namespace
}  // namespace tide

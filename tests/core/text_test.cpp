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

// The one UTF-8 reader: what is well-formed, and how the rest reads.
TEST(TextTest, ReadsWellFormedUtf8AndReplacesEveryOtherByte) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string lossy;  // == in when well-formed
  };
  const Case cases[] = {
      {"", ""},
      {"水獭 a\U0001F600", "水獭 a\U0001F600"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xE6\xB0", r + r},                    // cut
      {"\xC0\xAF", r + r},                    // overlong '/'
      {"\xE0\x80\xAF", r + r + r},            // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},            // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // past U+10FFFF
      {"\xF5\x80\x80\x80", r + r + r + r},
      {"\xE6\xB0" "a\xB4", r + r + "a" + r},  // a lead byte before an ASCII one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(valid_utf8(c.in), c.lossy == c.in);
    EXPECT_EQ(lossy_utf8(c.in), c.lossy);
    EXPECT_EQ(count_scalars(c.in), count_scalars(c.lossy));
  }
  EXPECT_EQ(utf8_sequence("\U0001F600", 0), 4u);
  EXPECT_EQ(utf8_sequence("a\xE6\xB0\xB4", 1), 3u);
  EXPECT_EQ(utf8_sequence("\xE6\xB0", 0), 0u);
}

TEST(TextTest, TruncatesWithoutSplittingCharacters) {
  EXPECT_EQ(truncate_chars("喝水远眺", 2), "喝水");
  EXPECT_EQ(truncate_chars("喝水", 5), "喝水");
  EXPECT_EQ(truncate_chars("a\U0001F600b", 2), "a\U0001F600");
  EXPECT_EQ(truncate_chars("abc", 0), "");
}

}  // namespace
}  // namespace tide

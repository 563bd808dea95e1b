#include "host/settings/nickname.h"

#include <gtest/gtest.h>

using namespace tide;

TEST(Nickname, CountsWhatTheReaderSees) {
  struct Case {
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"abc", 3},
      {"小水獭", 3},
      {"e\xCC\x81", 1},                                         // e + combining acute
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                  // thumbs up, skin tone
      {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 1},                  // one flag
      {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF", 2},  // a third indicator opens a new one
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family with joiners
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 1},                                                  // heart + VS16
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_char_count(c.text), c.count) << c.text;
}

TEST(Nickname, TrimsDefaultsAndLimits) {
  EXPECT_EQ(checked_nickname("  \t\u3000 ").value(), "我的伙伴");
  EXPECT_EQ(checked_nickname("  小獭  ").value(), "小獭");
  const std::string sixteen = "一二三四五六七八九十一二三四五六";
  EXPECT_EQ(checked_nickname(sixteen).value(), sixteen);
  EXPECT_EQ(checked_nickname(sixteen + "七").error(), "昵称最多 16 个可见字符，当前 17 个");
  std::string flags;
  for (int i = 0; i < 16; ++i) flags += "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
  EXPECT_EQ(checked_nickname(flags).value(), flags);
  EXPECT_EQ(checked_nickname(flags + "x").error(), "昵称最多 16 个可见字符，当前 17 个");
}

#include "host/receipts/receipt_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace tide;

namespace {

std::string b64(std::string_view bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  size_t i = 0;
  size_t o = 0;
  for (; i + 2 < bytes.size(); i += 3, o += 4) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out[o] = a[v >> 18];
    out[o + 1] = a[(v >> 12) & 63];
    out[o + 2] = a[(v >> 6) & 63];
    out[o + 3] = a[v & 63];
  }
  out.resize(o);
  if (bytes.size() - i == 1) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-body";

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ReceiptImage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tide-receipt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("TZ", "UTC", 1);  // the default name is in local time
    ::tzset();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  fs::path album() const { return home_ / "Pictures" / "TideMark"; }
  std::expected<std::string, std::string> save(std::string_view data, std::optional<std::string> name = std::nullopt) {
    return save_receipt_image(data, name, home_.string(), 1'700'000'000'000);
  }
  fs::path home_;
};

}  // namespace

TEST(ReceiptBase64, DecodesAndRefuses) {
  struct Case {
    std::string in;
    std::expected<std::string, std::string> out;
  };
  const Case cases[] = {
      {"aGk=", "hi"},
      {"  aG\n k=  ", "hi"},
      {"aGk=garbage!!", "hi"},  // the first "=" ends the input
      {"aGkx", "hi1"},
      {"aGk", "hi"},  // leftover bits dropped
      {"data:image/png;base64,aGk=", "hi"},
      {"data:image/png;base64,", ""},
      {"data:image/jpeg;base64,aGk=", std::unexpected(std::string("图片数据编码无效"))},
      {"aG-k", std::unexpected(std::string("图片数据编码无效"))},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_receipt_base64(c.in), c.out) << c.in;
}

TEST(ReceiptFileName, SanitizesReservedCharacters) {
  EXPECT_EQ(sanitize_file_name("a*b/c:d<e>f?g\\h|i\"j"), "a-b-c-d-e-f-g-h-i-j");
  EXPECT_EQ(sanitize_file_name(std::string("x\x01y\x7fz", 5)), "x-y-z");
  EXPECT_EQ(sanitize_file_name("c\xC2\x85"
                               "d"),
            "c-d");
  EXPECT_EQ(sanitize_file_name("小票 é.png"), "小票 é.png");
}

TEST_F(ReceiptImage, RefusesBadDataBeforeTouchingTheDisk) {
  EXPECT_EQ(save("data:image/png;base64,").error(), "图片数据为空");
  EXPECT_EQ(save(b64("GIF89a-not-png")).error(), "不是有效的 PNG 图片");
  EXPECT_EQ(save(b64("\x89PNG")).error(), "不是有效的 PNG 图片");
  EXPECT_EQ(save_receipt_image(b64(kPng), std::nullopt, std::nullopt, 0).error(), "找不到用户主目录");
  EXPECT_FALSE(fs::exists(home_ / "Pictures"));
}

TEST_F(ReceiptImage, SizeLimitIsInclusive) {
  std::string big = kPng;
  big.resize(kReceiptImageMaxBytes, 'x');
  auto ok = save(b64(big));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fs::file_size(*ok), kReceiptImageMaxBytes);
  big.push_back('y');
  EXPECT_EQ(save(b64(big)).error(), "图片体积过大，保存已取消");
}

TEST_F(ReceiptImage, NamesAreSanitisedToTheLastComponent) {
  struct Case {
    std::optional<std::string> given;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "tidemark-receipt-20231114-221320.png"},
      {"../../etc/x", "x.png"},
      {"   ", "tidemark-receipt-20231114-221320.png"},
      {"....", "tidemark-receipt-20231114-221320.png"},
      {"WEEK.PNG", "WEEK.PNG"},
      {"- a:b -", "a-b.png"},
      {"dir/", "tidemark-receipt-20231114-221320.png"},
      {std::string("bad\xff"), "tidemark-receipt-20231114-221320.png"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home_ / "Pictures");
    auto path = save(b64(kPng), c.given);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::path(*path), album() / c.expected) << c.given.value_or("(none)");
    EXPECT_EQ(read_all(*path), kPng);
  }
}

TEST_F(ReceiptImage, CollisionsGetNumberedAndNothingIsReplaced) {
  EXPECT_EQ(fs::path(*save(b64(kPng), "day")), album() / "day.png");
  EXPECT_EQ(fs::path(*save(b64(kPng), "day")), album() / "day-2.png");
  EXPECT_EQ(fs::path(*save(b64(kPng), "day.png")), album() / "day-3.png");
}

TEST_F(ReceiptImage, NeverFollowsALinkAtTheTargetName) {
  fs::create_directories(album());
  const fs::path victim = home_ / "victim.txt";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, album() / "day.png");
  fs::create_symlink(home_ / "missing", album() / "day-2.png");  // dangling
  auto path = save(b64(kPng), "day");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), album() / "day-3.png");
  EXPECT_EQ(read_all(victim), "keep");
  EXPECT_FALSE(fs::exists(home_ / "missing"));
}

TEST_F(ReceiptImage, GoesToTheDesktopsPicturesFolder) {
  // A Chinese desktop names its pictures folder ~/图片; the file manager shows that one.
  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
                                                         "XDG_PICTURES_DIR=\"$HOME/图片\"\n";
  auto path = save(b64(kPng), "week");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), home_ / "图片" / "TideMark" / "week.png");
  EXPECT_EQ(receipt_reveal_target(*path, home_.string()), fs::canonical(*path).string());
  EXPECT_FALSE(fs::exists(home_ / "Pictures"));

  // That folder unusable (a file stands there): ~/Pictures, as before.
  fs::remove_all(home_ / "图片");
  std::ofstream(home_ / "图片") << "a file where the folder should be";
  path = save(b64(kPng), "week");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), album() / "week.png");
}

TEST_F(ReceiptImage, FallsBackToDownloadsThenReportsTheFolderError) {
  std::ofstream(home_ / "Pictures") << "a file where the folder should be";
  auto path = save(b64(kPng), "x");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), home_ / "Downloads" / "x.png");

  fs::remove_all(home_ / "Downloads");
  std::ofstream(home_ / "Downloads") << "also a file";
  auto failed = save(b64(kPng), "x");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("无法创建保存目录：")) << failed.error();
}

TEST_F(ReceiptImage, RevealOnlyInsideTheAlbumFolders) {
  auto saved = save(b64(kPng), "r");
  ASSERT_TRUE(saved);
  EXPECT_EQ(receipt_reveal_target(*saved, home_.string()), fs::canonical(*saved).string());

  // A link elsewhere that resolves into the album is accepted.
  fs::create_symlink(*saved, home_ / "link.png");
  EXPECT_EQ(receipt_reveal_target((home_ / "link.png").string(), home_.string()), fs::canonical(*saved).string());

  std::ofstream(home_ / "outside.png") << kPng;
  fs::create_directories(album() / "folder.png");
  fs::create_directories(home_ / "Pictures" / "TideMarkX");
  std::ofstream(home_ / "Pictures" / "TideMarkX" / "p.png") << kPng;
  std::ofstream(album() / "notes.txt") << "x";
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {home_ / "missing.png", "找不到刚保存的小票图片"},
      {album() / "folder.png", "只能定位已保存的 PNG 小票图片"},
      {album() / "notes.txt", "只能定位已保存的 PNG 小票图片"},
      {home_ / "outside.png", "只能定位小票相册中的图片"},
      {home_ / "Pictures" / "TideMarkX" / "p.png", "只能定位小票相册中的图片"},
      {album() / ".." / ".." / "outside.png", "只能定位小票相册中的图片"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(receipt_reveal_target(c.path.string(), home_.string()).error(), c.error) << c.path;
  // Without a home folder only the file checks apply.
  EXPECT_TRUE(receipt_reveal_target((home_ / "outside.png").string(), std::nullopt));
}

TEST(ReceiptHome, HomeComesFromTheEnvironment) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", "", 1);
  EXPECT_EQ(home_dir(), std::optional<std::string>(""));
  ::setenv("HOME", "/tmp/h", 1);
  EXPECT_EQ(home_dir(), std::optional<std::string>("/tmp/h"));
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

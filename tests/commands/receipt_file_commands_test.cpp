#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands/shell_call.h"

namespace tide {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ReceiptFileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tide-receipt-cmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  CommandReply call(const std::string& name, json payload) {
    return test::call_with_shell(shell_, pool_, name, std::move(payload));
  }
  fs::path home_;
  std::string oldHome_;
  FakeShell shell_;
  TaskPool pool_{1};
};

// "\x89PNG\r\n\x1a\n" and "ok" in base64.
constexpr const char* kPngB64 = "iVBORw0KGgpvaw==";

TEST_F(ReceiptFileCommands, SaveThenRevealThroughTheShell) {
  auto saved = call("receipt_save_image",
                    json{{"pngBase64", std::string("data:image/png;base64,") + kPngB64}, {"filename", "周报"}});
  ASSERT_TRUE(saved.ok) << saved.json;
  const auto path = json::parse(saved.json).get<std::string>();
  EXPECT_EQ(fs::path(path), home_ / "Pictures" / "TideMark" / "周报.png");
  EXPECT_EQ(fs::file_size(path), 10u);

  shell_.clear_ops();
  auto shown = call("receipt_reveal_image", json{{"path", path}});
  ASSERT_TRUE(shown.ok) << shown.json;
  EXPECT_EQ(shown.json, "null");
  const auto ops = shell_.ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["op"], "reveal_path");
  EXPECT_EQ(ops[0]["path"], fs::canonical(path).string());

  // Neither the file manager nor the folder opener answers: the sentence names the file.
  shell_.set_reveal_error("xdg-open ended with 3");
  auto refused = call("receipt_reveal_image", json{{"path", path}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.json), "没能打开文件管理器，小票图片保存在：" + fs::canonical(path).string());
}

TEST_F(ReceiptFileCommands, CopyPutsThePngBytesOnTheClipboard) {
  auto copied = call("receipt_copy_image", json{{"pngBase64", std::string("data:image/png;base64,") + kPngB64}});
  ASSERT_TRUE(copied.ok) << copied.json;
  EXPECT_EQ(copied.json, "null");
  EXPECT_EQ(shell_.clipboard_image(), std::string("\x89PNG\r\n\x1a\nok", 10));
}

TEST_F(ReceiptFileCommands, RefusalsArePlainSentences) {
  std::ofstream(home_ / "elsewhere.png") << "x";
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"receipt_save_image", json{{"pngBase64", "data:image/png;base64,"}}, "图片数据为空"},
      {"receipt_save_image", json{{"pngBase64", "####"}}, "图片数据编码无效"},
      {"receipt_save_image", json{{"pngBase64", "aGVsbG8gd29ybGQ="}}, "不是有效的 PNG 图片"},
      {"receipt_copy_image", json{{"pngBase64", "data:image/png;base64,"}}, "图片数据为空"},
      {"receipt_copy_image", json{{"pngBase64", "aGVsbG8gd29ybGQ="}}, "不是有效的 PNG 图片"},
      {"receipt_reveal_image", json{{"path", (home_ / "elsewhere.png").string()}}, "只能定位小票相册中的图片"},
      {"receipt_reveal_image", json{{"path", (home_ / "nothing.png").string()}}, "找不到刚保存的小票图片"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(json::parse(r.json), c.error) << c.args.dump();
  }
  EXPECT_TRUE(shell_.ops().empty());
}

}  // namespace
}  // namespace tide

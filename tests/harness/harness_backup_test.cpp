// The backup subcommands of tide-harness, run as a child process.
#include <gtest/gtest.h>

#include "harness/run_harness.h"
#include "store/backup.h"
#include "temp_dir.h"

namespace tide {
namespace {

using testing::run_harness;
using testing::slurp;
using testing::TempDir;
using testing::write_file;

TEST(HarnessBackup, ExportValidatePreview) {
  TempDir dir;
  StoreData d = default_store_data(0);
  d.settings.nickname = "水獭";
  write_file(dir / "tide-well.json", write_pretty(d));

  auto exported = run_harness({"backup", "export", dir.path().string(), (dir / "b.json").string()});
  ASSERT_EQ(exported.exit, 0);
  EXPECT_EQ(exported.out, "\"b.json\"\n");

  auto valid = run_harness({"backup", "validate", (dir / "b.json").string()});
  EXPECT_EQ(valid.exit, 0);
  EXPECT_EQ(valid.out, "[]\n");

  auto preview = run_harness({"backup", "preview", dir.path().string(), (dir / "b.json").string()});
  EXPECT_EQ(preview.exit, 0);
  auto reply = nlohmann::ordered_json::parse(preview.out);
  EXPECT_EQ(reply["nickname"], "水獭");
  EXPECT_EQ(reply.size(), 9u);

  write_file(dir / "bad.json", "[]");
  auto invalid = run_harness({"backup", "validate", (dir / "bad.json").string()});
  EXPECT_EQ(invalid.exit, 0);
  EXPECT_EQ(invalid.out,
            "[\"不是 TideMark 的备份文件。\",\"不支持的备份版本：缺失（当前支持 1、2、3）。\",\"缺少数据内容。\"]\n");
  auto refused = run_harness({"backup", "preview", dir.path().string(), (dir / "bad.json").string()});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(refused.out, invalid.out);

  auto unwritable = run_harness({"backup", "export", dir.path().string(), (dir / "no/b.json").string()});
  EXPECT_EQ(unwritable.exit, 1);
  EXPECT_EQ(unwritable.out, "写入失败：No such file or directory\n");
}

}  // namespace
}  // namespace tide

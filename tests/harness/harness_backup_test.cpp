// The backup subcommands of tide-harness, run as a child process.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>

#include "harness/run_harness.h"
#include "store/backup.h"
#include "store/json_text.h"
#include "store/meters_file.h"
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
  EXPECT_EQ(unwritable.out, "写入失败：文件夹不存在\n");
}

// The export reads the data folder as the start does, the meters file folded
// in: the harness writes what the program's own export command writes.
TEST(HarnessBackup, ExportFoldsInTheMetersFileAsTheProgramDoes) {
  TempDir dir;
  // Times ahead of the session's clock: the start's repairs (a gap in the
  // timeline, a new day) leave them as they are.
  constexpr std::int64_t kAhead = 4'100'000'000'000;
  StoreData doc = default_store_data(kAhead);
  doc.care.repairedElapsed = true;
  doc.segments = {{"seg_file", kAhead, kAhead + 60'000, ActivityState::active}};
  const std::string text = write_pretty(doc);
  write_file(dir / "tide-well.json", text);
  StoreData metered = doc;
  metered.care.items.at(CareType::water).elapsedMs = 42'000;
  metered.segments = {{"seg_1", kAhead, kAhead + 60'000, ActivityState::active},
                      {"seg_2", kAhead + 60'000, kAhead + 120'000, ActivityState::idle},
                      {"seg_3", kAhead + 120'000, kAhead + 180'000, ActivityState::active}};
  metered.pet.line = "从计量文件来";
  metered.context.slots.push_back(ContextSlotAggregate{});
  metered.context.slots.back().date = "2099-12-04";
  metered.context.slots.back().activeSec = 90;
  write_file(meters_file_for(dir / "tide-well.json"), write_compact(meters_of(metered, document_fingerprint(text))));

  const auto harnessOut = dir / "harness.json";
  ASSERT_EQ(run_harness({"backup", "export", dir.path().string(), harnessOut.string()}).exit, 0);
  const auto programOut = dir / "program.json";
  const auto session =
      run_harness({"run", dir.path().string()}, nlohmann::json{{"dialog", programOut.string()}}.dump() + "\n" +
                                                    R"({"cmd":"export_data","args":{}})" + "\n");
  ASSERT_EQ(session.exit, 0);
  ASSERT_EQ(session.out, "{\"reply\":\"program.json\"}\n");

  const auto harnessData = nlohmann::json::parse(slurp(harnessOut))["data"];
  const auto programData = nlohmann::json::parse(slurp(programOut))["data"];
  EXPECT_EQ(harnessData["segments"].size(), 3u);
  for (const char* key : {"segments", "care", "pet", "context"}) EXPECT_EQ(harnessData[key], programData[key]) << key;
}

// What the program exports after ten busy years comes back in: the cap on an
// outside file's values must never refuse the user's own backup. The records
// grow with the care events, so a hundred times the backup of 1,000 events (the
// benchmarks' history, with the fixed parts counted each time) stands for the
// 100,000 events of ten busy years.
TEST(HarnessBackup, TenYearsOfHistoryComeBack) {
  TempDir dir;
  const auto history = run_harness({"doc", "history", "--events", "1000", "--years", "1", "--time", "1797000000000"});
  ASSERT_EQ(history.exit, 0);
  write_file(dir / "tide-well.json", history.out);
  ASSERT_EQ(run_harness({"backup", "export", dir.path().string(), (dir / "b.json").string()}).exit, 0);
  const std::string backup = slurp(dir / "b.json");
  json_detail::TextReader reader(backup);
  std::uint64_t values = 0;
  ASSERT_TRUE(reader.count_values(values, UINT64_MAX));
  EXPECT_LT(values * 100, kBackupValueCap) << values << " values in the backup of 1,000 events";
  EXPECT_EQ(backup_size_problem(backup), std::nullopt);
}

// A file near the import cap whose every value is tiny: reading it as a tree
// of values would take gigabytes. The preview refuses it with a sentence,
// and the harness's peak stays near the file's own size (it is read whole).
TEST(HarnessBackup, AFileOfTinyValuesIsRefusedWithoutATree) {
  TempDir dir;
  write_file(dir / "small.json", "[]");
  const auto base = run_harness({"backup", "preview", dir.path().string(), (dir / "small.json").string()});
  ASSERT_EQ(base.exit, 1);
  constexpr std::size_t kFileBytes = std::size_t{200} << 20;
  for (const std::string unit : {"0", "[]", "{}"}) {
    SCOPED_TRACE(unit);
    const auto file = dir / "shape.json";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      std::string chunk;
      for (int i = 0; i < 65536; ++i) chunk += unit + ",";
      out << '[';
      for (std::size_t written = 1; written + chunk.size() < kFileBytes; written += chunk.size()) out << chunk;
      out << unit << ']';
    }
    const auto run = run_harness({"backup", "preview", dir.path().string(), file.string()});
    std::filesystem::remove(file);
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "[\"这个文件的条目超过 500 万项，不是可以导入的备份\"]\n");
    const long riseKiB = run.peakKiB - base.peakKiB;
    EXPECT_LT(riseKiB, static_cast<long>(kFileBytes / 1024) + 96 * 1024) << "peak " << run.peakKiB / 1024 << " MiB";
    std::cerr << "[ figure ] " << unit << " x 200 MiB: harness peak " << run.peakKiB / 1024 << " MiB (small file "
              << base.peakKiB / 1024 << " MiB)\n";
  }
}

}  // namespace
}  // namespace tide

// The document and settings subcommands of tide-harness, run as a child
// process on real files.
#include <gtest/gtest.h>

#include <regex>

#include "harness/run_harness.h"
#include "store/store_data.h"
#include "temp_dir.h"

namespace tide {
namespace {

using testing::run_harness;
using testing::slurp;
using testing::TempDir;
using testing::write_file;

TEST(HarnessDoc, DefaultDocument) {
  auto run = run_harness({"doc", "default", "--time", "0"});
  ASSERT_EQ(run.exit, 0);
  // An empty output would make back() undefined and size() - 1 wrap around, so the test stops
  // here.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  // The command prints the document plus one newline. Without that newline the text must match
  // write_pretty byte for byte, for the same time, 0.
  const std::string text = run.out.substr(0, run.out.size() - 1);
  EXPECT_EQ(text, write_pretty(default_store_data(0)));
  auto doc = nlohmann::ordered_json::parse(text);
  // This pins the number of top-level keys, so adding or removing a document field means changing
  // it here too.
  EXPECT_EQ(doc.size(), 30u);
  EXPECT_EQ(doc["pet"]["daily"][0]["id"], "life_0");
}

TEST(HarnessDoc, ReadersDifferOnRepeatedKeys) {
  TempDir dir;
  write_file(dir / "doc.json", R"({"schema":3,"events":[],"events":[]})");
  auto text = run_harness({"doc", "read", "--text", (dir / "doc.json").string()});
  EXPECT_EQ(text.exit, 1);
  // Column 32 is the closing quote of the second "events": the first key ends at column 20, its
  // empty array at 23, and the repeated key runs from 25 to 32.
  EXPECT_EQ(text.out, "duplicate field `events` at line 1 column 32\n");
  auto value = run_harness({"doc", "read", "--value", (dir / "doc.json").string()});
  EXPECT_EQ(value.exit, 0);
}

TEST(HarnessDoc, LoadQuarantinesAndSaveRefusesOldSchema) {
  TempDir dir;
  // The schema is the string "3", not a number. The load still exits 0: it answers with the
  // default document for the --now time and moves the file to a name carrying that same time.
  write_file(dir / "tide-well.json", R"({"schema":"3"})");
  auto load = run_harness({"doc", "load", dir.path().string(), "--now", "1767225600000"});
  EXPECT_EQ(load.exit, 0);
  EXPECT_EQ(load.out, write_pretty(default_store_data(1767225600000)) + "\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "tide-well.corrupt-1767225600000"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tide-well.json"));

  // The old content is not even JSON, so finding it unchanged afterwards shows the refusal comes
  // before the stored file is touched.
  write_file(dir / "tide-well.json", "previous");
  write_file(dir / "old.json", R"({"schema":2})");
  auto save = run_harness({"doc", "save", dir.path().string(), (dir / "old.json").string()});
  EXPECT_EQ(save.exit, 1);
  EXPECT_EQ(save.out, "写入内容版本不一致\n");
  EXPECT_EQ(slurp(dir / "tide-well.json"), "previous");

  write_file(dir / "new.json", R"({"schema":3,"onboardingDone":true})");
  auto ok = run_harness({"doc", "save", (dir / "fresh").string(), (dir / "new.json").string()});
  EXPECT_EQ(ok.exit, 0);
  EXPECT_EQ(ok.out, "");
  // The input has no space after the colon and the stored text does, so the save writes the
  // document out anew instead of copying bytes. It also creates the folder "fresh".
  EXPECT_NE(slurp(dir / "fresh/tide-well.json").find("\"onboardingDone\": true"), std::string::npos);
}

// A long history for the desktop figures: its records in proportion, all
// before the given time, and a file the load path takes as written.
TEST(HarnessDoc, HistoryDocumentLoadsAsWritten) {
  TempDir dir;
  const std::int64_t now = 1'767'225'600'000;
  auto run = run_harness({"doc", "history", "--events", "800", "--years", "2", "--time", std::to_string(now)});
  ASSERT_EQ(run.exit, 0);
  write_file(dir / "tide-well.json", run.out.substr(0, run.out.size() - 1));
  auto doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["events"].size(), 800u);
  // Three ledger records go with each event: 800 * 3 = 2400.
  EXPECT_EQ(doc["ledger"].size(), 2400u);
  EXPECT_EQ(doc["goals"].size(), 4u);
  EXPECT_EQ(doc["reflections"].size(), 10u);
  EXPECT_EQ(doc["travel"]["trips"].size(), 10u);
  EXPECT_TRUE(doc["onboardingDone"].get<bool>());
  EXPECT_LT(doc["events"].back()["endTime"].get<std::int64_t>(), now);
  // Two years are 730 days, or 63,072,000,000 ms. The LL suffix keeps that product out of 32-bit
  // int, where it would overflow.
  EXPECT_GE(doc["events"].front()["startTime"].get<std::int64_t>(), now - 2 * 365 * 86'400'000LL);

  auto load = run_harness({"doc", "load", dir.path().string(), "--now", std::to_string(now)});
  EXPECT_EQ(load.exit, 0);
  // Equal output means the load repaired and dropped nothing; both commands end with the same
  // single newline.
  EXPECT_EQ(load.out, run.out);
  // Zero years, a negative event count and a missing --years are each a usage error, exit 2.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"doc", "history", "--events", "10", "--years", "0", "--time", "1"},
        {"doc", "history", "--events", "-1", "--years", "1", "--time", "1"},
        {"doc", "history", "--events", "10", "--time", "1"}}) {
    EXPECT_EQ(run_harness(wrong).exit, 2);
  }
}

TEST(HarnessDoc, SettingsValidateAndUsage) {
  TempDir dir;
  write_file(dir / "s.json", "{}");
  auto ok = run_harness({"settings", "validate", (dir / "s.json").string()});
  EXPECT_EQ(ok.exit, 0);
  EXPECT_EQ(ok.out, "[]\n");
  write_file(dir / "bad.json", R"({"notify":{"volume":101}})");
  // A problem found in readable settings is an answer, so the exit stays 0 and the list names the
  // field. Below, "Office" differs from `office` only by case, cannot be read as a profile at all,
  // and exits 1 with a plain sentence.
  auto bad = run_harness({"settings", "validate", (dir / "bad.json").string()});
  EXPECT_EQ(bad.exit, 0);
  EXPECT_EQ(bad.out, "[{\"path\":\"notify.volume\",\"message\":\"音量需在 0—100% 之间\"}]\n");
  write_file(dir / "wrong.json", R"({"profile":"Office"})");
  auto wrong = run_harness({"settings", "validate", (dir / "wrong.json").string()});
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_EQ(wrong.out, "unknown variant `Office`, expected one of `office`, `student`, `nightOwl`, `minimal`\n");

  EXPECT_EQ(run_harness({"doc", "default"}).exit, 2);
  EXPECT_EQ(run_harness({"nonsense"}).exit, 2);
  // Asked for, the usage is an answer: on standard output, exit 0.
  for (const std::string ask : {"--help", "-h"}) {
    auto help = run_harness({ask});
    EXPECT_EQ(help.exit, 0) << ask;
    EXPECT_TRUE(help.out.starts_with("usage: tide-harness ")) << help.out;
    // The leading newline and two spaces tie the match to the start of a line in the command list.
    EXPECT_NE(help.out.find("\n  backup validate|export|preview"), std::string::npos) << help.out;
  }
  // A file that cannot be opened exits 2 like a usage error, while one whose content is refused
  // exits 1.
  EXPECT_EQ(run_harness({"doc", "read", "--text", (dir / "missing.json").string()}).exit, 2);
}

}  // namespace
}  // namespace tide

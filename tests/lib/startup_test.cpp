#include "lib/startup.h"
#include "store/load.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace tide {
namespace {

constexpr std::int64_t kNow = 1765600000000;  // a December afternoon, 2025
constexpr std::int64_t kHour = 3600000;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tide-startup-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "data" / "tide-well.json";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::vector<std::string> corrupt_files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
            const auto name = e.path().filename().string();
            if (name.starts_with("tide-well.corrupt-")) out.push_back(name);
        }
        return out;
    }
    // A saved document: a fresh start writes one.
    nlohmann::json saved_default() {
        open_document_at_start(file, kNow - 10 * kHour);
        return nlohmann::json::parse(slurp(file));
    }

    std::filesystem::path dir, file;
};

TEST_F(StartupTest, FreshStartSavesANewClientIdAndLeavesNoCorruptFile) {
    auto doc = open_document_at_start(file, kNow);
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto saved = nlohmann::json::parse(slurp(file));
    ASSERT_TRUE(saved["telemetryClientId"].is_string());
    EXPECT_TRUE(saved["telemetryClientId"].get<std::string>().starts_with("tw_"));
    EXPECT_TRUE(saved["activeJourneyId"].is_null());
    EXPECT_EQ(saved["journeyIdentityResolved"], true);
    EXPECT_TRUE(corrupt_files().empty());
    EXPECT_TRUE(doc.writable);
    EXPECT_TRUE(doc.saveAllowed);
    EXPECT_FALSE(doc.onboardingDone);
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / ".tide-well-write-probe"));
}

TEST_F(StartupTest, UnreadableFilesAreSetAsideForAFreshDocument) {
    for (const char* text : {"{}", "{\"schema\":3.0}", "{\"schema\":\"3\"}", "{\"schema\":0}", "{\"schema\":4}",
                             "{\"schema\":-1}", "[]", "not json"}) {
        std::filesystem::remove_all(file.parent_path());
        write(text);
        auto doc = open_document_at_start(file, kNow);
        EXPECT_EQ(corrupt_files(), std::vector<std::string>{"tide-well.corrupt-" + std::to_string(kNow)}) << text;
        const auto saved = nlohmann::json::parse(slurp(file));
        EXPECT_EQ(saved["schema"], 3) << text;
        EXPECT_TRUE(saved["telemetryClientId"].is_string()) << text;
    }
}

TEST_F(StartupTest, JourneyIdentityIsClearedAndSaved) {
    auto doc = saved_default();
    doc["activeJourneyId"] = "journey_1";
    write(doc.dump(2));
    open_document_at_start(file, kNow);
    const auto saved = nlohmann::json::parse(slurp(file));
    EXPECT_TRUE(saved["activeJourneyId"].is_null());
    EXPECT_EQ(saved["journeyIdentityResolved"], true);
}

TEST_F(StartupTest, CareMeterRepairIsKeptForTheNextSaveOnly) {
    auto doc = saved_default();
    auto& water = doc["care"]["items"]["water"];
    water["enabled"] = true;
    water["intervalMin"] = 60;
    water["elapsedMs"] = 3480000;
    water["lastConfirmedAt"] = kNow - 5 * kHour;
    doc["care"]["repairedElapsed"] = false;
    const std::string text = doc.dump(2);
    write(text);
    auto opened = open_document_at_start(file, kNow);
    EXPECT_EQ(slurp(file), text);  // the repair alone writes nothing at start
    {
        auto d = opened.store->lock();
        EXPECT_EQ(d->care.items.at(CareType::water).elapsedMs, 5 * kHour);
        EXPECT_TRUE(d->care.repairedElapsed);
    }
    EXPECT_TRUE(store_is_dirty(*opened.store));
    ASSERT_TRUE(save_store_if_dirty(*opened.store).has_value());
    const auto saved = nlohmann::json::parse(slurp(file));
    EXPECT_EQ(saved["care"]["items"]["water"]["elapsedMs"], 5 * kHour);
    EXPECT_EQ(saved["care"]["repairedElapsed"], true);
}

TEST(CareMeterRepair, OnlyStaleEnabledMetersMove) {
    struct Case {
        const char* name;
        bool enabled;
        std::uint32_t intervalMin;
        std::int64_t elapsedMs;
        std::optional<std::int64_t> lastConfirmedAt;
        bool alreadyRepaired;
        std::int64_t want;
    };
    const Case cases[] = {
        {"five hours ago", true, 60, 3480000, kNow - 5 * kHour, false, 5 * kHour},
        {"nine days ago", true, 60, 3480000, kNow - 9 * 24 * kHour, false, 604800000},
        {"padded below the interval", true, 60, 3000000, kNow - 5 * kHour, false, 3000000},
        {"padded exactly the interval", true, 60, 3300000, kNow - 5 * kHour, false, 5 * kHour},
        {"never confirmed", true, 60, 3480000, std::nullopt, false, 3480000},
        {"disabled", false, 60, 3480000, kNow - 5 * kHour, false, 3480000},
        {"already repaired", true, 60, 3480000, kNow - 5 * kHour, true, 3480000},
        {"confirmed in the future", true, 60, 3480000, kNow + kHour, false, 3480000},
        {"since not beyond padded", true, 60, 3480000, kNow - 3780000, false, 3480000},
    };
    for (const auto& c : cases) {
        StoreData d;
        d.care.repairedElapsed = c.alreadyRepaired;
        CareItemState item;
        item.enabled = c.enabled;
        item.intervalMin = c.intervalMin;
        item.elapsedMs = c.elapsedMs;
        item.lastConfirmedAt = c.lastConfirmedAt;
        d.care.items[CareType::water] = item;
        EXPECT_EQ(repair_care_meters(d, kNow), !c.alreadyRepaired) << c.name;
        EXPECT_EQ(d.care.items[CareType::water].elapsedMs, c.want) << c.name;
        EXPECT_TRUE(d.care.repairedElapsed) << c.name;
    }
}

TEST(WriteProbe, AFileWhereTheFolderShouldBeIsNotWritable) {
    char tmpl[] = "/tmp/tide-probe-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "blocked") << "x";
    EXPECT_FALSE(write_probe(dir / "blocked" / "tide-well.json"));
    EXPECT_TRUE(write_probe(dir / "ok" / "tide-well.json"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tide

/*
 * Prepares the stored document for a run. open_document_at_start loads the data, wraps it in a
 * shared Store and, under one hold of the document lock, repairs the care meters, clears the
 * active journey, makes sure a telemetry id exists and copies out the flags the caller needs. It
 * saves at once only for a journey or id change; a repair on its own just marks the store dirty,
 * after the lock is released.
 */
#include "lib/startup.h"

#include "store/load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tide {

// The flag is set before any meter is looked at, so a second call returns false, and the first
// returns true even when no meter moved, because the flag itself is then new.
bool repair_care_meters(StoreData& data, std::int64_t now) {
    if (data.care.repairedElapsed) return false;
    data.care.repairedElapsed = true;
    constexpr std::int64_t kWeekMs = 604800000;
    for (CareType type : {CareType::water, CareType::eyes, CareType::movement}) {
        auto it = data.care.items.find(type);
        if (it == data.care.items.end()) continue;
        CareItemState& item = it->second;
        if (!item.enabled || !item.lastConfirmedAt) continue;
        // A confirmation time later than now counts as zero time passed.
        const std::int64_t since = std::max<std::int64_t>(now - *item.lastConfirmedAt, 0);
        const std::int64_t padded = item.elapsedMs + 300000;
        // With a 30 min interval (1800000 ms) and 1600000 ms elapsed, padded is 1900000; a
        // confirmation two hours ago then sets elapsed to 7200000, and one ten days ago to
        // 604800000.
        if (padded >= static_cast<std::int64_t>(item.intervalMin) * 60000 && since > padded) {
            item.elapsedMs = std::min(since, kWeekMs);
        }
    }
    return true;
}

// write_probe: the host's (host/host.h); one definition for the whole program.

StartupDocument open_document_at_start(const std::filesystem::path& dataFile, std::int64_t now) {
    LoadOutcome loaded = load_store_data(dataFile, now);
    StartupDocument out;
    out.saveAllowed = !loaded.quarantineFailed;
    if (loaded.quarantineFailed) {
        std::fprintf(stderr, "[tide] 数据文件无法读取也无法移开，本次不会覆盖它：%s\n", loaded.reason.c_str());
    }
    out.store = std::make_shared<Store>(dataFile, std::move(loaded.data));
    bool keepRepair = false;
    {
        auto doc = out.store->lock();
        // Kept until the next save: the repair alone is no reason to write at start.
        const bool repaired = repair_care_meters(*doc, now);
        // Both old values are read before the reset below, or the save decision could not see
        // them.
        const bool hadJourney = doc->activeJourneyId.has_value();
        const bool wasResolved = doc->journeyIdentityResolved;
        doc->activeJourneyId.reset();
        doc->journeyIdentityResolved = true;
        bool newClient = false;
        const auto& id = doc->telemetryClientId;
        // An id made only of white space counts as missing.
        if (!id || id->find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
            doc->telemetryClientId = new_telemetry_client_id();
            newClient = true;
        }
        const bool save = newClient || hadJourney || !wasResolved;
        if (save && out.saveAllowed) {
            if (auto r = store_save(*out.store, *doc); !r) {
                std::fprintf(stderr, "[tide] 启动保存失败：%s\n", r.error().c_str());
            }
        } else {
            // When the save branch runs, the repair is written with it; when saving is not
            // allowed, the store is not marked dirty either.
            keepRepair = repaired && out.saveAllowed;
        }
        out.onboardingDone = doc->onboardingDone;
        out.telemetryEnabled = doc->settings.privacy.telemetryEnabled;
    }
    if (keepRepair) mark_store_dirty(*out.store);  // the dirty lock is never taken under the document lock
    out.writable = write_probe(dataFile);
    return out;
}

}  // namespace tide

#pragma once
// The document's part of application setup: load (or replace) the data file, apply the
// start-up fix-ups, save when something that must be kept changed.

#include "store/store.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tide {

struct StartupDocument {
    std::shared_ptr<Store> store;
    // False when an unreadable file could not be set aside: saving would destroy the
    // user's only copy, so nothing is saved until a later change succeeds elsewhere.
    bool saveAllowed = true;
    bool writable = false;  // the data folder accepts a new file
    bool onboardingDone = false;
    bool telemetryEnabled = false;
};

// Care-meter repair, once per document: an enabled meter whose last confirmation lies
// further back than its padded elapsed time (and past its interval) is brought forward
// to the time since, at most seven days. Answers whether anything changed.
bool repair_care_meters(StoreData& data, std::int64_t now);

// Creates the folder if needed and writes and removes ".tide-well-write-probe" in it.
bool write_probe(const std::filesystem::path& dataFile);

// Steps of setup that touch the document, at the time now.
StartupDocument open_document_at_start(const std::filesystem::path& dataFile, std::int64_t now);

}  // namespace tide

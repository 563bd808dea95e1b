// The meters' file, "tide-well.meters.json" beside the data file: the parts
// of the document that the tick changes on its own (the care timers, the
// runtime record with the time the meters last ran and the pet's face, the
// context counters, the activity timeline, the away session in progress and
// the pet's day),
// saved whole and atomically on their own, so that neither the drain of the
// meters nor the user coming and going rewrites years of records. The data
// file keeps its format: the meters file names the data file's text it goes
// with (by a fingerprint) and is folded in at load only on top of that very
// text; a whole save of the document makes it stale.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_data.h"

namespace tide {

struct MetersFile {
  std::string base;  // document_fingerprint of the data file it goes with
  CareState care;
  RuntimeState runtime;
  ContextState context;
  std::vector<ActivitySegment> segments;  // at most the newest 600
  std::optional<AwaySession> away;
  PetState pet;  // its day's lines are capped
};
template <>
struct RecordInfo<MetersFile> {
  static constexpr std::string_view name = "MetersFile";
  static constexpr auto fields =
      field_list(required_field("base", &MetersFile::base), required_field("care", &MetersFile::care),
                 required_field("runtime", &MetersFile::runtime), required_field("context", &MetersFile::context),
                 required_field("segments", &MetersFile::segments), optional_field("away", &MetersFile::away),
                 required_field("pet", &MetersFile::pet));
};

std::filesystem::path meters_file_for(const std::filesystem::path& dataFile);
// The meters save's temporary file, "tide-well.meters.tmp" beside the data file.
std::filesystem::path meters_temp_file_for(const std::filesystem::path& dataFile);

// Names a data file's text: its length and a 64-bit hash of its bytes.
std::string document_fingerprint(std::string_view text);

// The document's meters, to go with the data file named by `base`.
MetersFile meters_of(const StoreData& data, std::string base);

// Writes the meters file beside `dataFile` atomically (synced temporary
// file of a fixed name, rename, synced folder). Errors are the save's sentences.
std::expected<void, std::string> write_meters_file(const std::filesystem::path& dataFile, const MetersFile& meters);

// Removes what a meters save cut short (a kill, a power loss) left beside
// `dataFile`: the temporary file, and those of earlier versions
// (".tide-well.meters.json.XXXXXX"). Each holds a copy of the user's day.
// Only regular files go; failures are logged.
void drop_meters_leftovers(const std::filesystem::path& dataFile);

// Folds the meters file beside `dataFile` into `data` when it goes with the
// text whose fingerprint is given; answers whether it did. A missing,
// unreadable or stale file is left out; anything but a regular file of at
// most kDataFileCap bytes is never read, and removed (a folder is left).
bool fold_meters_file(const std::filesystem::path& dataFile, std::string_view fingerprint, StoreData& data);

}  // namespace tide

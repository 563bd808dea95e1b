// The start-up load path: the data file read, its schema checked and raised
// to 3, the document read; an unreadable file is moved aside as
// "tide-well.corrupt-{ms}" and a fresh document used.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/record.h"
#include "store/store_data.h"

namespace tide {

// Reads a parsed data file: schema an integer 1..3 (then 3), then the value
// reader. The error is the reason the file was refused.
std::expected<StoreData, ReadError> value_read_store_data_file(nlohmann::json value);

// Reads a data file's text with exactly the verdict, result and reason of
// parsing it and then `value_read_store_data_file`, in one pass over the
// text for a file as the save writes it.
std::expected<StoreData, ReadError> read_store_data_file(std::string_view text);

struct LoadOutcome {
  StoreData data;
  bool loaded = false;                               // true when the file was read; false for a fresh document
  std::optional<std::filesystem::path> quarantined;  // where an unreadable file went
  // The unreadable file could be neither renamed nor copied aside: saving
  // would destroy the user's only copy, so the caller must not save.
  bool quarantineFailed = false;
  std::string reason;  // why the file was refused, for diagnostics
  // The data file's fingerprint (meters_file.h) when it was read; its meters
  // file, when one goes with it, is folded into `data`.
  std::optional<std::string> fingerprint;
};

// The data file as the load path reads it: a regular file of at most
// kDataFileCap bytes, read by `read_store_data_file`, with the meters file that
// goes with it folded in (an odd meters file is removed, see
// fold_meters_file). Moves nothing aside.
struct StoredDocument {
  StoreData data;
  std::string fingerprint;  // the data file's, see meters_file.h
};
struct DocumentRefusal {
  int err = 0;         // the errno of the reading (ENOENT: no file); 0 when the content was refused
  std::string reason;  // for diagnostics
};
std::expected<StoredDocument, DocumentRefusal> read_stored_document(const std::filesystem::path& file);

// The load path on `file` at the time `now`, with the meters file that goes
// with it folded in. Writes nothing but the quarantine move (or copy) and
// the removal of an odd meters file.
LoadOutcome load_store_data(const std::filesystem::path& file, std::int64_t now);

}  // namespace tide

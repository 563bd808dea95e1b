// Import preview: compares a validated backup's care events with the
// document's and keeps the payload as the pending import. The conflict
// rule here (first local event with the same id, compared by JSON form) is
// the one the import commit uses too.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/backup.h"
#include "store/file_dialog.h"
#include "store/store.h"
#include "store/user_writes.h"

namespace tide {

struct ImportConflict {
  std::string id;
  std::string localSummary;
  std::string incomingSummary;
  bool operator==(const ImportConflict&) const = default;
};
template <>
struct RecordInfo<ImportConflict> {
  static constexpr std::string_view name = "ImportConflict";
  static constexpr auto fields = field_list(required_field("id", &ImportConflict::id),
                                            required_field("localSummary", &ImportConflict::localSummary),
                                            required_field("incomingSummary", &ImportConflict::incomingSummary));
};

struct ImportPreview {
  std::int64_t exportedAt = 0;
  std::uint64_t eventCount = 0;
  std::uint64_t ledgerCount = 0;
  std::uint64_t segmentCount = 0;
  std::uint64_t newEventCount = 0;
  std::uint64_t duplicateEventCount = 0;
  std::uint64_t conflictEventCount = 0;
  std::string nickname;
  std::vector<ImportConflict> conflicts;
  bool operator==(const ImportPreview&) const = default;
};
template <>
struct RecordInfo<ImportPreview> {
  static constexpr std::string_view name = "ImportPreview";
  static constexpr auto fields = field_list(required_field("exportedAt", &ImportPreview::exportedAt),
                                            required_field("eventCount", &ImportPreview::eventCount),
                                            required_field("ledgerCount", &ImportPreview::ledgerCount),
                                            required_field("segmentCount", &ImportPreview::segmentCount),
                                            required_field("newEventCount", &ImportPreview::newEventCount),
                                            required_field("duplicateEventCount", &ImportPreview::duplicateEventCount),
                                            required_field("conflictEventCount", &ImportPreview::conflictEventCount),
                                            required_field("nickname", &ImportPreview::nickname),
                                            required_field("conflicts", &ImportPreview::conflicts));
};

// Where a successful preview leaves its payload: the host's runtime in the
// application, a plain slot in the harness and the tests.
class PendingImportSlot {
 public:
  virtual ~PendingImportSlot() = default;
  virtual void put(BackupPayload payload) = 0;
};

// The pending import: at most one validated payload, not persisted. A later
// preview replaces it; the import commit takes it out.
class PendingImport final : public PendingImportSlot {
 public:
  void put(BackupPayload payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    slot_ = std::move(payload);
  }
  std::optional<BackupPayload> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<BackupPayload> out = std::move(slot_);
    slot_.reset();
    return out;
  }
  bool has_value() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<BackupPayload> slot_;
};

// A care event as a generic JSON value with the 16 keys of the data file
// (non-negative integers unsigned, negative ones signed).
nlohmann::json care_event_to_json(const CareEvent& event);

// JSON equality where numbers match only within one kind (unsigned,
// negative, floating point); key order does not matter.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// "{label}{ amount ml} · {%m-%d %H:%M}" in local time.
std::string care_event_summary_line(const CareEvent& event);

// One incoming event whose id exists locally with a different JSON form.
struct EventConflict {
  std::size_t incoming;  // index in the incoming list
  std::size_t local;     // index of the first local event with that id
};

// Duplicates and conflicts of `incoming` against `local`, in incoming order:
// each incoming event is compared with the first local event of its id.
struct EventComparison {
  std::uint64_t duplicates = 0;
  std::vector<EventConflict> conflicts;
};
EventComparison compare_events(const std::vector<CareEvent>& local, const std::vector<CareEvent>& incoming);

// Validates the bytes, compares them with the document (under its lock)
// and, on success, replaces the pending import (after the document lock is
// released, so a slot behind the host's runtime lock keeps the lock order).
std::expected<ImportPreview, std::vector<std::string>> backup_import_preview(Store& store, PendingImportSlot& pending,
                                                                             std::string_view bytes);

// The `export_data` command body: the payload built under the document
// lock at `now`, the save dialog, the file written through a temporary
// sibling, registered in `writes` while it is written (the quit's wait).
// Answers the written file's name.
std::expected<std::string, std::string> export_data_run(Store& store, FileDialog& dialog, std::int64_t now,
                                                        UserWrites* writes = nullptr);

// The `import_preview` command body: the open dialog, the file read whole,
// then `backup_import_preview`.
std::expected<ImportPreview, std::vector<std::string>> import_preview_run(Store& store, PendingImportSlot& pending,
                                                                          FileDialog& dialog);

}  // namespace tide

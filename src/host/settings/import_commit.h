// Committing a previewed backup: merge or replace built from a copy of the
// document, a verified snapshot of the document as it was, then the result
// put in and saved before the answer (a failing save puts the document back
// as it was and says so).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/emit.h"
#include "host/host.h"
#include "host/settings/import_merge.h"
#include "store/backup.h"
#include "store/backup_import.h"

namespace tide {

// What an import preview keeps for the commit: the validated payload.
struct PreparedImport {
  BackupPayload payload;
};

// Takes the pending import out of the runtime (every commit attempt uses it up).
std::optional<BackupPayload> take_pending_import(Host& host);

// The import preview's slot in the host: a put replaces the runtime's
// pending import under the runtime lock.
class HostPendingImport final : public PendingImportSlot {
 public:
  explicit HostPendingImport(Host& host) : host_(host) {}
  void put(BackupPayload payload) override;

 private:
  Host& host_;
};

// `pending` is the payload taken out of the pending-import slot (every
// attempt consumes it).
OpResult import_commit_apply(Host& host, std::optional<BackupPayload> pending, const std::string& mode,
                             const std::optional<std::string>& conflictMode, std::vector<ConflictChoice> choices);

// Reads the conflictChoices argument: objects {id, mode} or pairs [id, mode].
std::expected<std::vector<ConflictChoice>, std::string> read_conflict_choices(const nlohmann::json& value);

}  // namespace tide

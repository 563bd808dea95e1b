#include "host/settings/import_commit.h"

#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "host/care/care_ops.h"
#include "store/file_io.h"

namespace tide {

namespace {

namespace fs = std::filesystem;

// The document as it was, as a restorable backup beside the data file. The
// text is read back and validated as an import would while it is written
// and synced.
std::expected<fs::path, std::string> write_pre_import_snapshot(Host& host, const StoreData& live) {
  fs::path folder = host.store().path().parent_path();
  folder = folder.empty() ? fs::path("backups") : folder / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("创建备份目录失败：" + os_error_words(ec.value()));
  const fs::path path = folder / ("pre-import-" + std::to_string(host.now()) + ".json");
  const std::string bytes = backup_payload_write(build_backup_payload(live, host.now()));
  bool valid = false;
  auto check = [&bytes, &valid] {
    auto back = validate_backup(bytes);
    valid = back && back->schema == 3;
  };
  std::thread checker;
  try {
    checker = std::thread(check);
  } catch (const std::system_error&) {
    check();  // no thread to spare: checked before it is written
  }
  auto written = write_fresh_file(path, bytes, Durability::synced);
  if (checker.joinable()) checker.join();
  if (!written) return std::unexpected("写入快照失败：" + os_error_words_at(written.error(), path));
  if (!valid) {
    fs::remove(path, ec);
    return std::unexpected(std::string("快照校验失败或版本不一致"));
  }
  return path;
}

}  // namespace

std::expected<std::vector<ConflictChoice>, std::string> read_conflict_choices(const nlohmann::json& value) {
  std::vector<ConflictChoice> out;
  if (value.is_null()) return out;
  if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  for (const auto& item : value) {
    ConflictChoice c;
    auto text = [](const nlohmann::json& v, std::string& into) -> std::expected<void, std::string> {
      if (!v.is_string()) return std::unexpected(std::string("invalid type: ") + v.type_name() + ", expected a string");
      into = v.get<std::string>();
      return {};
    };
    if (item.is_object()) {
      if (auto it = item.find("id"); it != item.end())
        if (auto r = text(*it, c.id); !r) return std::unexpected(r.error());
      if (auto it = item.find("mode"); it != item.end())
        if (auto r = text(*it, c.mode); !r) return std::unexpected(r.error());
    } else if (item.is_array()) {
      if (item.size() > 2)
        return std::unexpected("invalid length " + std::to_string(item.size()) + ", expected 2 elements");
      if (item.size() > 0)
        if (auto r = text(item[0], c.id); !r) return std::unexpected(r.error());
      if (item.size() > 1)
        if (auto r = text(item[1], c.mode); !r) return std::unexpected(r.error());
    } else {
      return std::unexpected(std::string("invalid type: ") + item.type_name() + ", expected struct ConflictChoice");
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<BackupPayload> take_pending_import(Host& host) {
  auto rt = host.lock_runtime();
  std::shared_ptr<PreparedImport> taken = std::move(host.rt().pendingImport);
  host.rt().pendingImport.reset();
  if (!taken) return std::nullopt;
  return std::move(taken->payload);
}

void HostPendingImport::put(BackupPayload payload) {
  auto prepared = std::make_shared<PreparedImport>(PreparedImport{std::move(payload)});
  auto rt = host_.lock_runtime();
  host_.rt().pendingImport.swap(prepared);
  rt.unlock();  // the replaced payload is freed outside the lock
}

namespace {

// A merge's large part, built from a copy of the document's records: valid
// while the document's records are still the ones copied.
struct MergedRecords {
  StoreData records;  // its events and ledger only
  std::uint64_t eventsRevision = 0;
  std::vector<RewardEntry> ledgerBefore;
};

// The conflicts of the records as they are, every one with a choice, and the
// records merged (the document's events and ledger taken from `from`).
std::expected<MergedRecords, std::string> merge_records(StoreData from, std::uint64_t eventsRevision,
                                                        const BackupData& backup,
                                                        const std::optional<std::string>& conflictMode,
                                                        std::vector<ConflictChoice> choices) {
  const std::vector<std::string> conflicts = find_import_conflicts(from.events, backup.events);
  if (choices.empty() && conflictMode)
    for (const auto& id : conflicts) choices.push_back(ConflictChoice{id, *conflictMode});
  std::set<std::string_view> picked;
  for (const auto& c : choices) picked.insert(c.id);
  for (const auto& id : conflicts)
    if (!picked.contains(id)) return std::unexpected(std::string("请先逐条处理导入冲突。"));
  auto chosen = import_choices(choices, conflicts);
  if (!chosen) return std::unexpected(chosen.error());
  MergedRecords out;
  out.eventsRevision = eventsRevision;
  out.ledgerBefore = from.ledger;
  out.records.events = std::move(from.events);
  out.records.ledger = std::move(from.ledger);
  merge_import_records(out.records, backup, *chosen, conflicts);
  return out;
}

// The document's records, copied under the document lock.
StoreData copy_records(const StoreData& doc) {
  StoreData out;
  out.events = doc.events;
  out.ledger = doc.ledger;
  return out;
}

}  // namespace

// The commit holds the document lock only for short steps: the copy it
// starts from, and the swap of a result built outside it. The safety copy,
// the merge and the save (the writer's, as for every change) take the time.
// A change that lands meanwhile is kept: a replace's result takes the local
// settings as they are at the swap, a merge's its every other section, and
// records changed meanwhile (a tap) are merged again, from a new copy (or
// under the lock, when they keep changing).
OpResult import_commit_apply(Host& host, std::optional<BackupPayload> pending, const std::string& mode,
                             const std::optional<std::string>& conflictMode, std::vector<ConflictChoice> choices) {
  if (!pending) return std::unexpected(std::string("没有待导入的备份，请重新选择文件"));
  const BackupData& backup = pending->data;
  const int64_t now = host.now();
  if (mode != "replace" && mode != "merge") return std::unexpected(std::string("未知的导入方式"));
  const bool replace = mode == "replace";
  Store& store = host.store();

  StoreData base;
  std::uint64_t eventsRevision = 0;
  store.retry_failed_save();
  {
    auto doc = host.lock_store();
    if (auto refused = store.refuse_change()) return std::unexpected(std::move(*refused));
    base = store_data_clone(*doc);
    eventsRevision = doc->events.revision();
  }

  // The safety copy is written while the result is built.
  std::expected<fs::path, std::string> snapshot = std::unexpected(std::string());
  auto copy = [&] {
    try {
      snapshot = write_pre_import_snapshot(host, base);
    } catch (const std::exception& e) {
      snapshot = std::unexpected(std::string(e.what()));
    }
  };
  std::thread copier;
  try {
    copier = std::thread(copy);
  } catch (const std::system_error&) {
    copy();
  }
  std::optional<MergedRecords> merged;
  StoreData replaced;
  std::optional<std::string> refused;
  try {
    if (replace) {
      replaced.settings = base.settings;
      replace_sections(replaced, backup, now);
    } else if (auto m = merge_records(copy_records(base), eventsRevision, backup, conflictMode, choices)) {
      merged = std::move(*m);
    } else {
      refused = m.error();
    }
  } catch (...) {
    if (copier.joinable()) copier.join();
    throw;
  }
  if (copier.joinable()) copier.join();
  if (refused) {
    // Refused before anything changed: no safety copy stays for it.
    if (snapshot) {
      std::error_code ec;
      fs::remove(*snapshot, ec);
    }
    return std::unexpected(std::move(*refused));
  }
  if (!snapshot) return std::unexpected("保存当前快照失败，导入已取消：" + snapshot.error());
  const std::string snapshotPath = snapshot->string();

  // What the swap takes out of the document is freed after the lock.
  StoreData old;
  uint32_t schema = 3;
  std::optional<int64_t> lastBackupAt;
  auto cancel = [&](std::string why) -> OpResult {
    std::error_code ec;
    std::filesystem::remove(*snapshot, ec);
    return std::unexpected(std::move(why));
  };
  for (int attempt = 0;; ++attempt) {
    std::optional<StoreData> records;  // copied again, to be merged outside the lock
    std::uint64_t revision = 0;
    {
      auto doc = host.lock_store();
      StoreData& live = *doc;
      if (auto refused = store.refuse_change()) return cancel(std::move(*refused));
      if (replace) {
        // The care meters follow the settings as they are now.
        if (live.settings != replaced.settings) {
          replaced.settings = live.settings;
          replaced.care = sync_care_items_with_settings(backup.care, live.settings.care, now);
        }
      } else if (live.events.revision() != merged->eventsRevision || live.ledger != merged->ledgerBefore) {
        // The records changed since they were copied (a tap): merged again
        // from them as they are now, outside the lock twice, then under it.
        if (attempt < 2) {
          records = copy_records(live);
          revision = live.events.revision();
        } else {
          auto m = merge_records(copy_records(live), live.events.revision(), backup, conflictMode, choices);
          if (!m) return cancel(m.error());
          merged = std::move(*m);
        }
      }
      if (!records) {
        try {
          if (replace) {
            swap_replaced_sections(live, replaced);
            old = std::move(replaced);
          } else {
            std::swap(live.events, merged->records.events);
            std::swap(live.ledger, merged->records.ledger);
            old = std::move(merged->records);
            merge_import_rest(live, backup);
          }
          live.lastBackupAt = now;
          live.lastBackupPath = snapshotPath;
        } catch (...) {
          store.distrust_document();
          throw;
        }
        store.changed();
        schema = live.schema;
        lastBackupAt = live.lastBackupAt;
        break;
      }
    }
    auto m = merge_records(std::move(*records), revision, backup, conflictMode, choices);
    if (!m) return cancel(m.error());
    merged = std::move(*m);
  }
  old = StoreData{};
  merged.reset();
  const bool writable = write_probe(store.path());
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    r.prompt.reset();
    r.charge.reset();
    r.celebration.reset();
    r.undo.reset();
    r.backup.writable = writable && !store.save_failure();
    r.backup.schema = schema;
    r.backup.lastBackupAt = lastBackupAt;
  }
  forget_stale_cloud_guide(host);
  return emit_snapshot(host);
}

}  // namespace tide

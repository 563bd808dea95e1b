#include "host/settings/import_commit.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "host/care/care_ops.h"
#include "platform/side_job.h"
#include "store/file_io.h"

namespace tide {

namespace {

namespace fs = std::filesystem;

// Where a commit's safety copy goes: backups/ beside the data file, named by
// the commit's time.
std::expected<fs::path, std::string> pre_import_path(Host& host, int64_t now) {
  const fs::path folder = backups_folder_for(host.store().path());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("创建备份目录失败：" + os_error_words(ec.value()));
  return folder / (std::string(kSafetyCopyPrefix) + std::to_string(now) + ".json");
}

// The document as a restorable backup at `path`, written as the data file
// is: a hidden temporary beside it, synced, then renamed, and only once its
// text reads back whole as a backup of this version (checked while it is
// written, with the strict reader the save's own check uses), so that nothing
// but a whole copy ever stands under a "pre-import-" name. A copy written
// again replaces the one there in one step.
std::expected<void, std::string> write_pre_import_snapshot(const fs::path& path, const StoreData& doc,
                                                           int64_t now) {
  const std::string bytes = backup_payload_write(doc, now);
  bool valid = false;
  SideJob checking([&bytes, &valid] {
    try {
      auto back = read_text<BackupPayload>(bytes);
      valid = back && back->schema == 3 && back->app == kBackupApp;
    } catch (const std::exception&) {
      valid = false;
    }
  });
  struct OnlyValid final : ReplaceGuard {
    OnlyValid(SideJob& checking, const bool& valid) : checking(checking), valid(valid) {}
    bool temp_made(const fs::path&) override { return true; }
    bool may_rename() override {
      checking.join();
      return valid;
    }
    SideJob& checking;
    const bool& valid;
  } onlyValid(checking, valid);
  auto written = write_file_replacing(path, bytes, Durability::synced, FolderAtName::move_aside, &onlyValid);
  checking.join();
  if (!written && written.error() == ECANCELED && !valid)
    return std::unexpected(std::string("快照校验失败或版本不一致"));
  if (!written) return std::unexpected("写入快照失败：" + os_error_words_at(written.error(), path));
  return {};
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
// while the document's records are still the ones copied (`ledgerBefore`,
// when the copy is not kept elsewhere).
struct MergedRecords {
  StoreData records;  // its events and ledger only
  std::uint64_t eventsRevision = 0;
  std::vector<RewardEntry> ledgerBefore;
};

// The document's records copied for a merge, with room for what the backup
// adds: the merge grows the copy where it lies instead of moving every record
// into larger lists (on memory the system hands out afresh, each page costs).
StoreData records_with_room(const StoreData& doc, const BackupData& backup) {
  StoreData out;
  std::vector<CareEvent> events;
  events.reserve(doc.events.size() + backup.events.size());
  events.assign(doc.events.begin(), doc.events.end());
  out.events = RecordList<CareEvent>(std::move(events));
  out.ledger.reserve(doc.ledger.size() + backup.ledger.size());
  out.ledger.assign(doc.ledger.begin(), doc.ledger.end());
  return out;
}

// The conflicts of the records as they are, every one with a choice, and the
// records merged (the document's events and ledger taken from `from`). The
// ledger as copied is kept with them unless `ledgerKept` (the caller keeps
// it; set it before the records are compared with the document's).
std::expected<MergedRecords, std::string> merge_records(StoreData from, std::uint64_t eventsRevision,
                                                        const BackupData& backup,
                                                        const std::optional<std::string>& conflictMode,
                                                        std::vector<ConflictChoice> choices, bool ledgerKept = false) {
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
  if (!ledgerKept) out.ledgerBefore = from.ledger;
  out.records.events = std::move(from.events);
  out.records.ledger = std::move(from.ledger);
  merge_import_records(out.records, backup, *chosen, conflicts);
  return out;
}

// The sections a merge changes beside the records (each small beside them),
// copied to be put back: the records are set aside meanwhile, not copied.
StoreData sections_beside_records(StoreData& doc) {
  StoreData aside;
  std::swap(aside.events, doc.events);
  std::swap(aside.ledger, doc.ledger);
  StoreData out = store_data_clone(doc);
  std::swap(aside.events, doc.events);
  std::swap(aside.ledger, doc.ledger);
  return out;
}

// Whether `live` holds what `copy` does apart from its events (`copy` has
// none); the events are set aside meanwhile, not compared.
bool equal_beside_events(StoreData& live, const StoreData& copy) {
  decltype(live.events) aside;
  std::swap(aside, live.events);
  const bool same = live == copy;
  std::swap(aside, live.events);
  return same;
}

// What a change since the copy added at the ends of the records (a tap: its
// event and its rewards), put into `into`, the records merged from that copy;
// false, with nothing put, when anything else changed them (an edit, a
// removal) or an added record's id is the backup's too: then they are merged
// again as a whole. The caller holds the document lock.
bool carry_appended(const StoreData& live, std::uint64_t eventsRevision, std::size_t eventsBefore,
                    const std::vector<RewardEntry>& ledgerBefore, const BackupData& backup, StoreData& into) {
  const auto kept = live.events.changes_since(eventsRevision);
  if (!kept || kept->front < eventsBefore || live.events.size() < eventsBefore) return false;
  const std::vector<RewardEntry>& ledger = live.ledger;
  if (ledger.size() < ledgerBefore.size() || !std::equal(ledgerBefore.begin(), ledgerBefore.end(), ledger.begin()))
    return false;
  for (std::size_t i = eventsBefore; i < live.events.size(); ++i)
    if (std::ranges::any_of(backup.events, [&](const CareEvent& e) { return e.id == live.events[i].id; }))
      return false;
  for (std::size_t i = ledgerBefore.size(); i < ledger.size(); ++i)
    if (std::ranges::any_of(backup.ledger, [&](const RewardEntry& r) { return r.id == ledger[i].id; })) return false;
  for (std::size_t i = eventsBefore; i < live.events.size(); ++i) {
    const CareEvent& e = live.events[i];
    const auto at = std::upper_bound(into.events.begin(), into.events.end(), e.startTime,
                                     [](int64_t t, const CareEvent& x) { return t < x.startTime; });
    into.events.insert(at, e);
  }
  into.ledger.insert(into.ledger.end(), ledger.begin() + static_cast<std::ptrdiff_t>(ledgerBefore.size()), ledger.end());
  return true;
}

}  // namespace

// The commit holds the document lock only for short steps: the copy it
// starts from, and the swap of a result built outside it. The safety copy,
// the merge and the save take the time; the result's text is written while
// the safety copy is, and takes the data file's place only after it, so that
// the data file never holds the import before the copy of what it replaced
// is on disk. A change that lands meanwhile is
// kept: a replace's result takes the local settings as they are at the swap,
// and what it replaces is in the safety copy (taken again when anything
// changed since it was copied); a merge's result keeps every other section,
// and records changed meanwhile (a tap) are merged again, from a new copy (or
// under the lock, when they keep changing).
//
// A merge defers the saves only asked for while it writes: a change answered
// meanwhile stays in memory, and when it only added records (a tap) or
// changed other sections, it is carried into the result put in place, which
// the data file then takes as when nothing changed; the change is saved once
// the commit's answer is built (its copy of the document would hold the
// answer's snapshot back), as any change is, and nothing is held.
//
// Otherwise the commit answers once its result is saved. From the swap until
// that save is known, changes are held off (reads go on): a save that fails
// puts the document back as it was before the swap, and nothing made on top
// of the import can be lost with it.
OpResult import_commit_apply(Host& host, std::optional<BackupPayload> pending, const std::string& mode,
                             const std::optional<std::string>& conflictMode, std::vector<ConflictChoice> choices) {
  if (!pending) return std::unexpected(std::string("没有待导入的备份，请重新选择文件"));
  const BackupData& backup = pending->data;
  const int64_t now = host.now();
  if (mode != "replace" && mode != "merge") return std::unexpected(std::string("未知的导入方式"));
  const bool replace = mode == "replace";
  Store& store = host.store();

  StoreData base;
  std::uint64_t baseMarks = 0;  // the changes the safety copy holds
  std::uint64_t eventsRevision = 0;
  std::size_t eventsAtBase = 0;
  std::uint64_t copiesAtBase = 0;  // while none is taken since, what changed since is in memory only
  Store::SaveDeferral deferral;
  store.retry_failed_save();
  base = store.copy_room();
  {
    auto doc = host.lock_store();
    if (auto refused = store.refuse_change()) return std::unexpected(std::move(*refused));
    base = *doc;  // a deep copy, into the room made for it
    baseMarks = store.changes_marked();
    eventsRevision = doc->events.revision();
    eventsAtBase = doc->events.size();
    copiesAtBase = store.copies_taken();
    if (!replace) deferral = store.defer_saves();
  }
  auto where = pre_import_path(host, now);
  if (!where) return std::unexpected("保存当前快照失败，导入已取消：" + where.error());
  const fs::path snapshotPath = std::move(*where);

  // The result goes into the document in one short step under its lock;
  // what it replaces comes out in `before`.
  std::optional<MergedRecords> merged;
  StoreData replaced;
  auto put_result = [&](StoreData& doc, StoreData& before) {
    if (replace) {
      put_replaced_sections(doc, replaced, backup, now);
      before = std::move(replaced);
    } else {
      before = sections_beside_records(doc);
      std::swap(doc.events, merged->records.events);
      std::swap(doc.ledger, merged->records.ledger);
      before.events = std::move(merged->records.events);
      before.ledger = std::move(merged->records.ledger);
      merge_import_rest(doc, backup);
    }
    doc.lastBackupAt = now;
    doc.lastBackupPath = snapshotPath.string();
  };

  // The safety copy is written while the result is built, and while the
  // document the commit makes of the copied one (`made`) is written ahead
  // beside the data file: when nothing changed meanwhile, that text takes
  // the data file's place once the safety copy is on disk, and the commit
  // need not wait for a save of its own after it.
  std::expected<void, std::string> snapshot;
  std::optional<std::string> refused;
  StoreData made;
  StoreData madeBefore;  // what the result replaced in `made`
  std::optional<Store::PreparedSave> prepared;
  // A merge's result is the copied records merged, beside a copy of the rest
  // (taken before the safety copy's writer reads the copy).
  if (!replace) made = sections_beside_records(base);
  {
    SideJob copying([&] {
      try {
        snapshot = write_pre_import_snapshot(snapshotPath, base, now);
      } catch (const std::exception& e) {
        snapshot = std::unexpected(std::string(e.what()));
      }
    });
    if (replace) {
      made = store_data_clone(base);
      replaced = replaced_sections(base.settings, backup, now);
    } else {
      // The ledger as copied stays in `base`, until the records are compared.
      if (auto m = merge_records(records_with_room(base, backup), eventsRevision, backup, conflictMode, choices,
                                 true))
        merged = std::move(*m);
      else
        refused = m.error();
    }
    if (!refused) {
      put_result(made, madeBefore);
      // Failing here costs only the head start: the commit saves as any change does.
      if (auto ahead = store.prepare_save(made)) prepared.emplace(std::move(*ahead));
    }
    copying.join();
  }
  // Kept to tell whether the document still is what was copied: the events
  // by their revision, the rest (the tick's meters change unmarked) by value.
  base.events = decltype(base.events){};
  auto drop_snapshot = [&] {
    std::error_code ec;
    fs::remove(snapshotPath, ec);
  };
  if (refused) {
    // Refused before anything changed: no safety copy stays for it.
    if (snapshot) drop_snapshot();
    return std::unexpected(std::move(*refused));
  }
  if (!snapshot) return std::unexpected("保存当前快照失败，导入已取消：" + snapshot.error());
  auto cancel = [&](std::string why) -> OpResult {
    drop_snapshot();
    return std::unexpected(std::move(why));
  };

  uint32_t schema = 3;
  bool installed = false;
  // The sections the swap changes, as they were, with what it sets beside them.
  StoreData before;
  std::optional<int64_t> lastBackupAtBefore;
  std::optional<std::string> lastBackupPathBefore;
  if (prepared) {
    auto doc = host.lock_store();
    StoreData& live = *doc;
    if (store.refuse_change()) {
      // A change held or a failed save: the held path below answers it.
    } else if (store.changes_marked() == baseMarks && live.events.revision() == eventsRevision &&
               equal_beside_events(live, base)) {
      // Nothing changed since the copy: the document becomes what was written.
      try {
        std::swap(live, made);
        if (store.install_prepared(*prepared)) {
          installed = true;
          schema = live.schema;
        } else {
          std::swap(live, made);
        }
      } catch (...) {
        store.distrust_document();
        throw;
      }
    } else if (!replace && store.copies_taken() == copiesAtBase &&
               carry_appended(live, eventsRevision, eventsAtBase, base.ledger, backup, made)) {
      // Changed in memory only, by records added or other sections: the
      // result is put into the document as it is, the data file takes the
      // text written ahead, and what changed since the copy is saved next.
      try {
        merged->records.events = std::move(made.events);
        merged->records.ledger = std::move(made.ledger);
        lastBackupAtBefore = live.lastBackupAt;
        lastBackupPathBefore = live.lastBackupPath;
        put_result(live, before);
        if (store.install_prepared(*prepared, baseMarks)) {
          installed = true;
          schema = live.schema;
        } else {
          swap_replaced_sections(live, before);
          live.lastBackupAt = lastBackupAtBefore;
          live.lastBackupPath = lastBackupPathBefore;
          before = StoreData{};
        }
      } catch (...) {
        store.distrust_document();
        throw;
      }
    }
  }
  prepared.reset();
  // What waited for the text written ahead is saved now: with the result,
  // or before the result is put in on the way below. With the result in
  // place, it waits for the answer, a moment more.
  if (!installed) deferral.reset();
  if (!installed) {
    // Something changed meanwhile (or the text ahead was not written): the
    // result is taken back out of `made` and put into the document as it is.
    if (replace) {
      replaced = std::move(madeBefore);
      swap_replaced_sections(made, replaced);
    } else {
      merged->records.events = std::move(made.events);
      merged->records.ledger = std::move(made.ledger);
    }
  }
  if (merged) merged->ledgerBefore = std::move(base.ledger);
  base = StoreData{};
  made = StoreData{};
  madeBefore = StoreData{};
  // Otherwise the result goes into the document as it is now, and is saved
  // before the answer.
  // Taken at the swap, or before a safety copy taken again: the changes wait.
  Store::ChangeHold hold;
  auto refusal = [&]() -> std::optional<std::string> {
    if (!hold) return store.refuse_change();
    if (auto failed = store.save_failure()) return save_failed_text(*failed);
    return std::nullopt;
  };
  for (int attempt = 0; !installed; ++attempt) {
    std::optional<StoreData> records;  // copied again, to be merged outside the lock
    std::uint64_t revision = 0;
    std::optional<StoreData> recopy;  // the document as it is now, for the safety copy
    {
      auto doc = host.lock_store();
      StoreData& live = *doc;
      if (auto why = refusal()) return cancel(std::move(*why));
      if (replace) {
        // Something changed since the safety copy was copied (a tap): what
        // the replace takes out must be in it. Taken again with the changes
        // held, and under the lock when it still changed meanwhile (a tick).
        if (store.changes_marked() != baseMarks) {
          if (!hold) hold = store.hold_changes();
          baseMarks = store.changes_marked();
          if (attempt < 2) {
            recopy = store_data_clone(live);
          } else if (auto again = write_pre_import_snapshot(snapshotPath, live, now); !again) {
            return cancel("保存当前快照失败，导入已取消：" + again.error());
          }
        }
      } else if (live.events.revision() != merged->eventsRevision || live.ledger != merged->ledgerBefore) {
        // The records changed since they were copied (a tap): merged again
        // from them as they are now, outside the lock twice, then under it.
        if (attempt < 2) {
          records = records_with_room(live, backup);
          revision = live.events.revision();
        } else {
          auto m = merge_records(records_with_room(live, backup), live.events.revision(), backup, conflictMode, choices);
          if (!m) return cancel(m.error());
          merged = std::move(*m);
        }
      }
      if (!records && !recopy) {
        lastBackupAtBefore = live.lastBackupAt;
        lastBackupPathBefore = live.lastBackupPath;
        try {
          put_result(live, before);
        } catch (...) {
          store.distrust_document();
          throw;
        }
        if (!hold) hold = store.hold_changes();
        store.changed();
        schema = live.schema;
        break;
      }
    }
    if (recopy) {
      auto again = write_pre_import_snapshot(snapshotPath, *recopy, now);
      if (!again) return cancel("保存当前快照失败，导入已取消：" + again.error());
      continue;
    }
    auto m = merge_records(std::move(*records), revision, backup, conflictMode, choices);
    if (!m) return cancel(m.error());
    merged = std::move(*m);
  }
  merged.reset();
  if (auto saved = installed ? std::expected<void, std::string>() : store.flush(); !saved) {
    {
      auto doc = host.lock_store();
      swap_replaced_sections(*doc, before);
      doc->lastBackupAt = lastBackupAtBefore;
      doc->lastBackupPath = lastBackupPathBefore;
      store.changed();
    }
    hold.reset();
    before = StoreData{};
    return cancel("保存导入结果失败，已回滚：" + saved.error());
  }
  hold.reset();
  before = StoreData{};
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
    r.backup.lastBackupAt = now;
  }
  forget_stale_cloud_guide(host);
  auto answer = emit_snapshot(host);
  deferral.reset();
  return answer;
}

}  // namespace tide

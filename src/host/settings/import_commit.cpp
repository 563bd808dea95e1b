#include "host/settings/import_commit.h"

#include <filesystem>
#include <set>

#include "host/care/care_ops.h"
#include "store/file_io.h"

namespace tide {

namespace {

namespace fs = std::filesystem;

// The document as it was, as a restorable backup beside the data file.
std::expected<fs::path, std::string> write_pre_import_snapshot(Host& host, const StoreData& live) {
  fs::path folder = host.store().path().parent_path();
  folder = folder.empty() ? fs::path("backups") : folder / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("创建备份目录失败：" + os_error_words(ec.value()));
  const fs::path path = folder / ("pre-import-" + std::to_string(host.now()) + ".json");
  const std::string bytes = backup_payload_write(build_backup_payload(live, host.now()));
  if (auto w = write_fresh_file(path, bytes, Durability::synced); !w) return std::unexpected("写入快照失败：" + os_error_words(w.error()));
  auto back = read_text<BackupPayload>(bytes);
  if (!back) return std::unexpected("快照校验失败：" + back.error().message);
  if (back->schema != 3 || !validate_backup(bytes)) {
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

OpResult import_commit_apply(Host& host, std::optional<BackupPayload> pending, const std::string& mode,
                             const std::optional<std::string>& conflictMode, std::vector<ConflictChoice> choices) {
  if (!pending) return std::unexpected(std::string("没有待导入的备份，请重新选择文件"));
  const BackupData& backup = pending->data;
  const int64_t now = host.now();
  bool writable = false;
  uint32_t schema = 3;
  std::optional<int64_t> lastBackupAt;
  host.store().retry_failed_save();
  {
    auto doc = host.lock_store();
    if (auto refused = host.store().refuse_change()) return std::unexpected(std::move(*refused));
    StoreData& live = *doc;
    const StoreData rollback = store_data_clone(live);
    const std::vector<std::string> conflicts = find_import_conflicts(live.events, backup.events);
    if (choices.empty() && conflictMode)
      for (const auto& id : conflicts) choices.push_back(ConflictChoice{id, *conflictMode});

    StoreData next;
    if (mode == "replace") {
      next = import_replace(live, backup, now);
    } else if (mode == "merge") {
      std::set<std::string_view> chosen;
      for (const auto& c : choices) chosen.insert(c.id);
      for (const auto& id : conflicts)
        if (!chosen.contains(id)) return std::unexpected(std::string("请先逐条处理导入冲突。"));
      auto merged = resolve_import_conflicts(live, backup, choices, conflicts);
      if (!merged) return std::unexpected(merged.error());
      next = std::move(*merged);
    } else {
      return std::unexpected(std::string("未知的导入方式"));
    }

    auto snapshot = write_pre_import_snapshot(host, live);
    if (!snapshot) return std::unexpected("保存当前快照失败，导入已取消：" + snapshot.error());
    next.lastBackupAt = now;
    next.lastBackupPath = snapshot->string();
    if (auto saved = store_save(host.store(), next); !saved) {
      live = rollback;
      return std::unexpected("保存导入结果失败，已回滚：" + saved.error());
    }
    live = std::move(next);
    writable = write_probe(host.store().path());
    schema = live.schema;
    lastBackupAt = live.lastBackupAt;
  }
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    r.prompt.reset();
    r.charge.reset();
    r.celebration.reset();
    r.undo.reset();
    r.backup.writable = writable && !host.store().save_failure();
    r.backup.schema = schema;
    r.backup.lastBackupAt = lastBackupAt;
  }
  forget_stale_cloud_guide(host);
  return emit_snapshot(host);
}

}  // namespace tide

#include "store/backup_import.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/day_key.h"
#include "core/text.h"
#include "store/file_io.h"

namespace tide {

namespace {

// Far above any real backup; a chosen device or endless file stops here.
constexpr std::size_t kImportCap = std::size_t{256} << 20;
constexpr std::string_view kNotAFile = "只能导入普通的备份文件，这个选择不是普通文件";
constexpr std::string_view kTooLarge = "这个文件超过 256 MiB，不是可以导入的备份";

// The reading failure in words; the system's own text goes to standard error.
std::string read_failure(int err) {
  std::string why;
  switch (err) {
    case ENOENT:
      why = "文件不存在";
      break;
    case EACCES:
    case EPERM:
      why = "没有读取这个文件的权限";
      break;
    case EIO:
      why = "磁盘读取出错";
      break;
    default:
      why = "系统无法读取这个文件";
      break;
  }
  std::fprintf(stderr, "[tide] import read failed: %s\n", os_error(err).c_str());
  return "读取文件失败：" + why;
}

// Only a regular file is read (a FIFO would block, a device never end),
// and at most the cap.
std::expected<std::string, std::string> read_import_file(const std::string& path) {
  auto bytes = read_file_bytes(path, kImportCap);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == EINVAL) return std::unexpected(std::string(kNotAFile));
  if (bytes.error() == EFBIG) return std::unexpected(std::string(kTooLarge));
  return std::unexpected(read_failure(bytes.error()));
}

nlohmann::json int_json(std::int64_t v) {
  if (v >= 0) return nlohmann::json(static_cast<std::uint64_t>(v));
  return nlohmann::json(v);
}

nlohmann::json types_json(const std::vector<CareType>& types) {
  nlohmann::json arr = nlohmann::json::array();
  for (CareType t : types) arr.push_back(std::string(enum_name(t)));
  return arr;
}

template <class T, class F>
nlohmann::json opt_json(const std::optional<T>& v, F&& f) {
  return v ? f(*v) : nlohmann::json(nullptr);
}

nlohmann::json text_json(const std::string& s) { return nlohmann::json(s); }

std::string_view care_type_display(CareType t) {
  switch (t) {
    case CareType::water:
      return "喝水";
    case CareType::eyes:
      return "远眺";
    case CareType::movement:
      return "活动";
  }
  return {};
}

}  // namespace

FileDialogRequest add_backup_file_filter(FileDialogRequest request) {
  request.filterName = "TideMark 备份";
  request.extensions = {"json"};
  return request;
}

nlohmann::json care_event_to_json(const CareEvent& e) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = e.id;
  j["types"] = types_json(e.types);
  j["source"] = std::string(enum_name(e.source));
  j["confirmedByUser"] = e.confirmedByUser;
  j["confirmation"] = opt_json(e.confirmation, text_json);
  j["startTime"] = int_json(e.startTime);
  j["endTime"] = int_json(e.endTime);
  j["durationMs"] = opt_json(e.durationMs, int_json);
  j["amountMl"] = opt_json(e.amountMl, [](std::uint32_t v) { return nlohmann::json(static_cast<std::uint64_t>(v)); });
  j["activityKind"] = opt_json(e.activityKind, text_json);
  j["note"] = opt_json(e.note, text_json);
  j["rewardGranted"] = e.rewardGranted;
  j["createdAt"] = int_json(e.createdAt);
  nlohmann::json revisions = nlohmann::json::array();
  for (const Revision& r : e.revisions) {
    nlohmann::json rj = nlohmann::json::object();
    rj["at"] = int_json(r.at);
    rj["types"] = types_json(r.types);
    rj["startTime"] = int_json(r.startTime);
    rj["endTime"] = int_json(r.endTime);
    revisions.push_back(std::move(rj));
  }
  j["revisions"] = std::move(revisions);
  j["sessionId"] = opt_json(e.sessionId, text_json);
  j["backfill"] = e.backfill;
  return j;
}

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
  using VT = nlohmann::json::value_t;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VT::null:
      return true;
    case VT::boolean:
      return a.get<bool>() == b.get<bool>();
    case VT::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case VT::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case VT::number_float:
      return a.get<double>() == b.get<double>();
    case VT::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case VT::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case VT::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !json_equal(*it, *other)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

std::string care_event_summary_line(const CareEvent& e) {
  std::string label;
  if (!e.types.empty()) {
    for (std::size_t i = 0; i < e.types.size(); ++i) {
      if (i) label += "、";
      label += care_type_display(e.types[i]);
    }
  } else {
    label = "离开·" + (e.activityKind ? *e.activityKind : std::string("未分类"));
  }
  if (e.amountMl) label += " " + std::to_string(*e.amountMl) + "ml";
  std::string when;
  if (const auto lt = local_from_ms(e.startTime)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", lt->date.month, lt->date.day, lt->hour, lt->minute);
    when = buf;
  }
  return label + " · " + when;
}

EventComparison compare_events(const std::vector<CareEvent>& local, const std::vector<CareEvent>& incoming) {
  EventComparison out;
  if (local.empty()) return out;
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(local.size());
  for (std::size_t i = 0; i < local.size(); ++i) first.emplace(local[i].id, i);
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const auto it = first.find(incoming[i].id);
    if (it == first.end()) continue;
    ++out.duplicates;
    if (!json_equal(care_event_to_json(local[it->second]), care_event_to_json(incoming[i]))) {
      out.conflicts.push_back({i, it->second});
    }
  }
  return out;
}

std::expected<ImportPreview, std::vector<std::string>> backup_import_preview(Store& store, PendingImportSlot& pending,
                                                                             std::string_view bytes) {
  if (auto refused = backup_size_problem(bytes)) return std::unexpected(std::vector<std::string>{std::move(*refused)});
  auto payload = validate_backup(bytes);
  if (!payload) return std::unexpected(std::move(payload.error()));
  const BackupData& data = payload->data;
  ImportPreview preview;
  {
    auto doc = store.lock();
    const EventComparison cmp = compare_events(doc->events, data.events);
    preview.duplicateEventCount = cmp.duplicates;
    for (const EventConflict& c : cmp.conflicts) {
      preview.conflicts.push_back(ImportConflict{data.events[c.incoming].id,
                                                 care_event_summary_line(doc->events[c.local]),
                                                 care_event_summary_line(data.events[c.incoming])});
    }
  }
  preview.exportedAt = payload->exportedAt;
  preview.eventCount = data.events.size();
  preview.ledgerCount = data.ledger.size();
  preview.segmentCount = data.segments.size();
  preview.newEventCount = preview.eventCount - preview.duplicateEventCount;
  preview.conflictEventCount = preview.conflicts.size();
  preview.nickname = data.settings.nickname;
  pending.put(std::move(*payload));
  return preview;
}

std::expected<std::string, std::string> export_data_run(Store& store, FileDialog& dialog, std::int64_t now,
                                                        UserWrites* writes) {
  std::string text;
  {
    auto doc = store.lock();
    text = backup_payload_write(*doc, now);
  }
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::save;
  request.title = "导出备份";
  request.suggestedName = "tidemark-backup.json";
  const FileDialogAnswer answer = dialog.ask(add_backup_file_filter(std::move(request)));
  switch (answer.kind) {
    case FileDialogAnswer::Kind::closed:
      return std::unexpected(std::string("保存对话框已关闭"));
    case FileDialogAnswer::Kind::cancelled:
      return std::unexpected(std::string("已取消导出"));
    case FileDialogAnswer::Kind::invalid:
      return std::unexpected(answer.text);
    case FileDialogAnswer::Kind::path:
      break;
  }
  const std::filesystem::path path(answer.text);
  std::string name = path.filename().string();
  if (name.empty() || !valid_utf8(name)) name = "tidemark-backup.json";
  // A quit meanwhile waits for it within its bound, or calls it off.
  const auto write = writes ? writes->begin(name) : nullptr;
  if (auto written = write_file_replacing(path, text, Durability::synced, FolderAtName::refuse, write.get());
      !written) {
    return std::unexpected("写入失败：" + os_error_words_at(written.error(), path));
  }
  return name;
}

std::expected<ImportPreview, std::vector<std::string>> import_preview_run(Store& store, PendingImportSlot& pending,
                                                                          FileDialog& dialog) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::open;
  request.title = "选择要导入的备份";
  const FileDialogAnswer answer = dialog.ask(add_backup_file_filter(std::move(request)));
  switch (answer.kind) {
    case FileDialogAnswer::Kind::closed:
      return std::unexpected(std::vector<std::string>{"选择文件对话框已关闭"});
    case FileDialogAnswer::Kind::cancelled:
      return std::unexpected(std::vector<std::string>{"已取消导入"});
    case FileDialogAnswer::Kind::invalid:
      return std::unexpected(std::vector<std::string>{answer.text});
    case FileDialogAnswer::Kind::path:
      break;
  }
  auto bytes = read_import_file(answer.text);
  if (!bytes) return std::unexpected(std::vector<std::string>{bytes.error()});
  return backup_import_preview(store, pending, *bytes);
}

}  // namespace tide

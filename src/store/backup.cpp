#include "store/backup.h"

#include <algorithm>
#include <memory>

#include "net/url_userinfo.h"
#include "store/file_io.h"
#include "store/json_text.h"

namespace tide {

namespace {

constexpr std::string_view kNotJson = "文件不是有效的 JSON，可能已损坏。";

template <class T>
T record_default() {
  if constexpr (requires { RecordInfo<T>::make_default(); })
    return RecordInfo<T>::make_default();
  else
    return T{};
}

// Backups never carry the AI key, the agent token or a user name and
// password written into an address.
template <class A>
void blank_ai_secrets(A& ai) {
  if constexpr (requires { ai.apiKey; }) ai.apiKey.clear();
  if constexpr (requires { ai.agentToken; }) ai.agentToken.clear();
  for (std::string* address : {&ai.baseUrl, &ai.ollamaUrl, &ai.agentEndpoint}) *address = net::url_without_userinfo(*address);
}

bool is_known_care_type(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return enum_from_name<CareType>(s).has_value();
}

}  // namespace

BackupData default_backup_data() {
  BackupData d;
  d.settings = settings_default();
  d.travel = record_default<TravelState>();
  d.ai = record_default<AiState>();
  d.context = record_default<ContextState>();
  return d;
}

namespace {

// A backup's payload as written, its sections read where they lie in a
// document: the same keys in the same order as BackupPayload's, each written
// as the section it points to. Only the settings are a copy (their secrets
// blanked); the view is written, never read.
template <class M>
std::shared_ptr<const M> lying_in(const M& section) {
  return std::shared_ptr<const M>(std::shared_ptr<const void>(), &section);
}

struct BackupDataView {
  Settings settings;
  std::shared_ptr<const CareState> care;
  std::shared_ptr<const RecordList<CareEvent>> events;
  std::shared_ptr<const std::vector<RewardEntry>> ledger;
  std::shared_ptr<const std::vector<ActivitySegment>> segments;
  std::shared_ptr<const PetState> pet;
  bool onboardingDone = false;
  std::int64_t createdAt = 0;
  std::shared_ptr<const std::vector<Goal>> goals;
  std::shared_ptr<const std::vector<Reflection>> reflections;
  std::shared_ptr<const std::vector<JourneyState>> journeys;
  std::shared_ptr<const std::vector<Discovery>> discoveries;
  std::shared_ptr<const RhythmState> rhythm;
  std::shared_ptr<const std::optional<std::string>> displayCollectionId;
  std::shared_ptr<const std::optional<std::string>> activeJourneyId;
  bool journeyIdentityResolved = false;
  std::shared_ptr<const TravelState> travel;
  std::shared_ptr<const AiState> ai;
  std::shared_ptr<const ContextState> context;
};

struct BackupPayloadView {
  std::uint32_t schema = 3;
  std::string app{kBackupApp};
  std::int64_t exportedAt = 0;
  BackupDataView data;
};

}  // namespace

template <>
struct RecordInfo<BackupDataView> {
  static constexpr std::string_view name = "BackupData";
  static constexpr auto fields = field_list(
      required_field("settings", &BackupDataView::settings), required_field("care", &BackupDataView::care),
      required_field("events", &BackupDataView::events), required_field("ledger", &BackupDataView::ledger),
      required_field("segments", &BackupDataView::segments), required_field("pet", &BackupDataView::pet),
      required_field("onboardingDone", &BackupDataView::onboardingDone),
      required_field("createdAt", &BackupDataView::createdAt), required_field("goals", &BackupDataView::goals),
      required_field("reflections", &BackupDataView::reflections),
      required_field("journeys", &BackupDataView::journeys),
      required_field("discoveries", &BackupDataView::discoveries),
      required_field("rhythm", &BackupDataView::rhythm),
      required_field("displayCollectionId", &BackupDataView::displayCollectionId),
      required_field("activeJourneyId", &BackupDataView::activeJourneyId),
      required_field("journeyIdentityResolved", &BackupDataView::journeyIdentityResolved),
      required_field("travel", &BackupDataView::travel), required_field("ai", &BackupDataView::ai),
      required_field("context", &BackupDataView::context));
};
static_assert(RecordInfo<BackupDataView>::fields.size == RecordInfo<BackupData>::fields.size,
              "the view writes every section a backup carries");

template <>
struct RecordInfo<BackupPayloadView> {
  static constexpr std::string_view name = "BackupPayload";
  static constexpr auto fields = field_list(
      required_field("schema", &BackupPayloadView::schema), required_field("app", &BackupPayloadView::app),
      required_field("exportedAt", &BackupPayloadView::exportedAt), required_field("data", &BackupPayloadView::data));
};

namespace {

// A backup's sections from a document, each as `take` gives it (a copy, or
// the section where it lies); the settings are always a copy, their secrets
// blanked.
template <class Data, class Take>
void fill_backup_sections(Data& d, const StoreData& doc, Take take) {
  d.settings = doc.settings;
  blank_ai_secrets(d.settings.ai);
  d.care = take(doc.care);
  d.events = take(doc.events);
  d.ledger = take(doc.ledger);
  d.segments = take(doc.segments);
  d.pet = take(doc.pet);
  d.onboardingDone = doc.onboardingDone;
  d.createdAt = doc.createdAt;
  d.goals = take(doc.goals);
  d.reflections = take(doc.reflections);
  d.journeys = take(doc.journeys);
  d.discoveries = take(doc.discoveries);
  d.rhythm = take(doc.rhythm);
  d.displayCollectionId = take(doc.displayCollectionId);
  d.activeJourneyId = take(doc.activeJourneyId);
  d.journeyIdentityResolved = doc.journeyIdentityResolved;
  d.travel = take(doc.travel);
  d.ai = take(doc.ai);
  d.context = take(doc.context);
}

}  // namespace

std::string backup_payload_write(const StoreData& doc, std::int64_t now) {
  BackupPayloadView p;
  p.exportedAt = now;
  fill_backup_sections(p.data, doc, [](const auto& section) { return lying_in(section); });
  return write_pretty(p);
}

BackupPayload build_backup_payload(const StoreData& doc, std::int64_t now) {
  BackupPayload p;
  p.schema = 3;
  p.app = std::string(kBackupApp);
  p.exportedAt = now;
  fill_backup_sections(p.data, doc, [](const auto& section) { return section; });
  return p;
}

std::optional<std::string> backup_size_problem(std::string_view bytes) {
  json_detail::TextReader r(bytes);
  std::uint64_t count = 0;
  const bool read = r.count_values(count, kBackupValueCap) && r.end_document();
  // Counting stops at the cap: what lies beyond it is not looked at.
  if (count > kBackupValueCap)
    return "这个文件的条目超过 " + std::to_string(kBackupValueCap / 10'000) + " 万项，不是可以导入的备份";
  if (!read) return std::string(kNotJson);
  return std::nullopt;
}

std::expected<BackupPayload, std::vector<std::string>> validate_backup(std::string_view bytes) {
  std::vector<std::string> problems;
  auto parsed = parse_json_text(bytes);
  if (!parsed) return std::unexpected(std::vector<std::string>{std::string(kNotJson)});
  const nlohmann::json& root = *parsed;

  const bool root_object = root.is_object();
  const auto app = root_object ? root.find("app") : root.end();
  if (!root_object || app == root.end() || !app->is_string() || app->get_ref<const std::string&>() != kBackupApp) {
    problems.push_back("不是 TideMark 的备份文件。");
  }
  if (!root_object) {
    problems.push_back("不支持的备份版本：缺失（当前支持 1、2、3）。");
    problems.push_back("缺少数据内容。");
    return std::unexpected(std::move(problems));
  }

  const auto schema = root.find("schema");
  if (schema == root.end()) {
    problems.push_back("不支持的备份版本：缺失（当前支持 1、2、3）。");
  } else if (!schema->is_number_unsigned() || schema->get<std::uint64_t>() < 1 || schema->get<std::uint64_t>() > 3) {
    problems.push_back("不支持的备份版本：" + compact_json(*schema) + "（当前支持 1、2、3）。");
  }

  const auto data = root.find("data");
  if (data == root.end()) {
    problems.push_back("缺少数据内容。");
    return std::unexpected(std::move(problems));
  }

  const bool data_object = data->is_object();
  auto section = [&](const char* key) -> const nlohmann::json* {
    if (!data_object) return nullptr;
    const auto it = data->find(key);
    return it == data->end() ? nullptr : &*it;
  };
  for (const char* key : {"events", "ledger", "segments"}) {
    const auto* v = section(key);
    if (!v || !v->is_array()) problems.push_back("缺少 " + std::string(key) + " 列表。");
  }
  if (const auto* v = section("settings"); !v || !v->is_object()) problems.push_back("缺少设置内容。");
  if (const auto* v = section("care"); !v || !v->is_object()) problems.push_back("缺少关怀进度内容。");

  if (data_object) {
    if (const auto* events = section("events"); events && events->is_array()) {
      const bool bad = std::any_of(events->begin(), events->end(), [](const nlohmann::json& e) {
        if (!e.is_object()) return true;
        const auto types = e.find("types");
        if (types == e.end() || !types->is_array()) return true;
        if (!std::all_of(types->begin(), types->end(), is_known_care_type)) return true;
        const auto id = e.find("id");
        return id == e.end() || !id->is_string();
      });
      if (bad) problems.push_back("存在结构不完整或类型未知的关怀记录。");
    }
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));

  auto payload = read_value<BackupPayload>(root);
  if (!payload) return std::unexpected(std::vector<std::string>{"备份字段不完整：" + payload.error().message});
  return std::move(*payload);
}

std::filesystem::path backups_folder_for(const std::filesystem::path& dataFile) {
  const std::filesystem::path dir = dataFile.parent_path();
  return dir.empty() ? std::filesystem::path("backups") : dir / "backups";
}

void drop_unfinished_safety_copies(const std::filesystem::path& dataFile) {
  const std::string prefix = "." + std::string(kSafetyCopyPrefix);
  std::error_code ec;
  std::filesystem::directory_iterator it(backups_folder_for(dataFile), ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto json = name.rfind(".json.");
    if (name.starts_with(prefix) && json != std::string::npos && name.size() == json + 6 + 6)
      remove_if_regular(it->path());
  }
}

}  // namespace tide

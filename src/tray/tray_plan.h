#pragma once
// What the tray shows, as pure functions of the snapshot and of what the tray last
// showed: the status title, the tooltip, the menu, and which of them must change.
// Only the shell's indicator touches the desktop.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tide {

enum class TrayQuietState : std::uint8_t { None = 0, Paused = 1, Meeting = 2, Muted = 3, Snoozed = 4 };

struct TrayCareItem {
  bool enabled = false;
  std::uint32_t intervalMin = 0;
  std::int64_t elapsedMs = 0;
};

struct TrayView {
  std::optional<std::string> feedback;
  std::optional<std::string> tripPlace;
  std::vector<std::string> dueTypes;          // "water", "eyes", "movement"
  std::map<std::string, TrayCareItem> items;  // by care type
  std::string mode = "normal";                // the snapshot's care mode
  bool showStatus = true;
  bool paused = false;
  std::string activity;
  // While saving fails, the tooltip says so ("保存失败，未写入：…").
  std::optional<std::string> saveFailure;
};

struct TrayMenuInputs {
  std::uint32_t cupMl = 250;
  std::uint32_t guideSeconds = 5;
  TrayQuietState quiet = TrayQuietState::None;
  bool manualMode = false;
  bool sessionRunning = false;
  bool operator==(const TrayMenuInputs&) const = default;
};

struct TrayInputs {
  TrayView view;
  TrayMenuInputs menu;
  std::int64_t now = 0;
};

struct TrayCache {
  std::string tooltip;
  std::optional<std::string> title;
  std::int64_t titleChangedAt = 0;
  std::uint32_t cupMl = 0;
  std::uint32_t guideSeconds = 0;
  bool present = false;
  bool paused = false;
  bool manualMode = false;
  bool sessionRunning = false;
  bool showStatus = false;
  TrayQuietState quiet = TrayQuietState::None;
};

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool separator() const { return id.empty(); }
};

struct TrayUpdate {
  std::optional<std::string> title;
  std::string tooltip;
  bool setTitle = false;
  bool setTooltip = false;
  bool rebuildMenu = false;
  TrayMenuInputs menu;
};

// Reads the tray's inputs from a snapshot in its JSON form; missing keys read as defaults.
TrayInputs tray_inputs_from_snapshot(const nlohmann::json& snapshot, std::optional<std::string> feedback = {});

std::string format_elapsed_short(std::int64_t ms);
struct CareDue {
  bool due = false;
  std::int64_t elapsedMs = 0;
};
CareDue care_type_due(const std::map<std::string, TrayCareItem>& items, const std::vector<std::string>& dueTypes,
                      const std::string& type);
std::optional<std::string> tray_title_text(const TrayView& view);
std::string tray_tooltip_text(const TrayView& view);
std::vector<TrayMenuItem> tray_menu_plan(const TrayMenuInputs& in);

// The cache as the tray shows it right after being built.
TrayCache tray_cache_at_install(const TrayInputs& in);

// Brings the cache in line and says what the tray must change; nullopt when nothing.
std::optional<TrayUpdate> plan_tray_refresh(TrayCache& cache, const TrayInputs& in, bool force);

}  // namespace tide

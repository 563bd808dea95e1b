#pragma once
// The tick's voice: when a care prompt is raised (the one-time catch-up, the
// break-moment prompt, the plain due prompt), the evening and rhythm notices,
// the expiry of the pending prompt and of the short-lived records, and the
// pet's expression. Plain functions over the runtime and the document, run
// by the tick under both host locks in the order declared here. System
// notifications are only collected; the tick shows them after its locks.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/care.h"
#include "core/care_history.h"
#include "core/notifier.h"
#include "host/runtime.h"
#include "store/store_data.h"

namespace tide {

// Keeps the notifications a tick wants to show until its locks are gone.
class CollectingNotifier : public Notifier {
 public:
  std::expected<void, std::string> show(std::string_view title, std::string_view body) override {
    shown.emplace_back(std::string(title), std::string(body));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

struct PromptTickState {
  int64_t now = 0;
  bool counting = false;
  bool guideActive = false;
  bool mainShown = false;
  bool systemWanted = false;      // the prompt also goes out as a system notification
  bool held = false;              // care prompts are held back this tick
  bool proactiveBlocked = false;  // notices are blocked this tick
  CareMode mode = CareMode::normal;
  // What the care records hold, up to date (none: the records are read).
  const CareHistory* history = nullptr;
};

// Common values and the gate; runs the one-time catch-up prompt when nothing
// holds prompts. Returns whether the document changed.
bool tick_prompt_gate(HostRuntime& rt, StoreData& doc, PromptTickState& st, Notifier& notifier);

struct BreakMomentScore {
  std::string timingCue;
  std::string restHint;
  float openness = 0.0f;
  bool fire = false;
  CareType recommended = CareType::water;
};
// Scores the candidates (non-empty) at the current break moment and keeps
// the wait in moment.momentWaitSince.
BreakMomentScore score_break_moment(MomentState& moment, bool mobile, bool afterSunset, const CareItems& items,
                                    const std::vector<CareType>& candidates, const ContextState& context, int64_t now);

// The care prompt. `itemsBefore` are the care items before this tick's
// drain; `contextOn` says whether the context step ran.
bool tick_care_prompt(HostRuntime& rt, StoreData& doc, const PromptTickState& st, const CareItems& itemsBefore,
                      bool contextOn, Notifier& notifier);

// Evening, high-usage, three-day and focus-streak notices. Sets st.mode.
bool tick_rhythm_notices(HostRuntime& rt, StoreData& doc, PromptTickState& st, Notifier& notifier);

// Drops the celebration, the charge and a pending prompt that is answered or
// no longer wanted.
void tick_expire_prompt(HostRuntime& rt, const StoreData& doc, const PromptTickState& st);

// The pet's expression word from the care mode and the meters.
bool tick_expression(const HostRuntime& rt, StoreData& doc, const PromptTickState& st);

}  // namespace tide

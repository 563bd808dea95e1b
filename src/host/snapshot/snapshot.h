// The page's whole view model. Built from the runtime, the document and the
// clock (snapshot.cpp) and written as compact JSON with every key present,
// in the fixed order declared below (snapshot_format.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/care.h"
#include "core/care_history.h"
#include "core/growth.h"
#include "core/receipts.h"
#include "core/rewards.h"
#include "ai/profile.h"
#include "core/travel/candidates.h"
#include "host/runtime.h"
#include "host/secrets.h"
#include "store/store_data.h"

namespace tide {

// A record list of the document as the snapshot shows it: shared, never
// changed once handed out, so a build does not copy a year of records only
// to write them.
template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;

template <class T>
const SharedList<T>& empty_shared_list() {
  static const SharedList<T> empty = std::make_shared<const std::vector<T>>();
  return empty;
}

struct CareView {
  std::map<CareType, CareStatusItem> items;
  double aggregate = 0.0;
  uint32_t displayPercent = 0;
  uint64_t enabledCount = 0;
  bool counting = false;
  std::string modeLabel;
  std::string mode;
  std::optional<CareType> recommendation;
  std::vector<CareType> dueTypes;
  bool firstRecord = false;
  bool isFull = false;
  std::optional<int64_t> lastCountedAt;
};

struct WaterView {
  uint32_t todayMl = 0;
  uint32_t goalMl = 1700;
};

struct TotalsView {
  int64_t energy = 0;
  int64_t xp = 0;
  int64_t bond = 0;
  uint64_t stage = 0;
  std::string stageName;
  std::optional<int64_t> nextStageXp;
  int64_t todayVitality = 0;
  std::optional<int64_t> nextStageVitality;
};

struct CapabilitiesView {
  std::string notifications = "granted";
  std::string detection = "unsupported";
  bool autostart = false;
  bool tray = true;
};

struct CloudPreviewView {
  std::string id;
  std::string action;  // "water", "gaze", "movement"
  CloudPosition position = CloudPosition::bottomRight;
};

struct CloudView {
  bool active = false;
  CloudPosition position = CloudPosition::bottomRight;
  std::optional<CloudPreviewView> preview;
};

struct UndoView {
  std::string eventId;
  int64_t at = 0;
  std::vector<CareType> types;
  uint32_t from = 0;
  uint32_t to = 0;
  std::string label;
};

struct CollectionItemView {
  std::string id;
  std::string kind;
  std::string title;
  std::string text;
  int64_t at = 0;
  std::optional<std::string> sourceId;
  bool souvenir = false;
};

struct GrowthView {
  std::vector<JourneyView> stageExperiences;
  std::vector<JourneyView> journeys;
  SharedList<CollectionItemView> collection = empty_shared_list<CollectionItemView>();
  std::string nextPreview;
};

struct RhythmView {
  std::vector<RhythmDay> days;
  int64_t weekActiveMs = 0;
  int64_t currentStreakMs = 0;
  uint32_t level = 0;
  std::optional<std::string> eveningHint;
  bool threeDayHigh = false;
};

struct HomeView {
  std::string label;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  double lat = 0;
  double lon = 0;
  std::string source;
};

// The snapshot shows the evaluated candidates as the travel rules give them.
using CandidateView = TravelCandidate;

struct CollectibleView {
  std::string id;
  std::string placeId;
  std::string placeName;
  std::string name;
  std::string family;
  std::string text;
  int64_t firstAt = 0;
  uint32_t visitCount = 0;
};

// A settled trip's receipt: the stored receipt snapshot kept whole, with the
// receipt's own keys and the souvenir's place name added.
struct TripReceiptView {
  uint32_t no = 0;
  std::string tripId;
  std::optional<int64_t> printedAt;
  std::optional<int64_t> tornAt;
  ReceiptSnapshot snapshot;
  std::optional<CollectibleView> collectible;
};

struct TripView {
  std::string id;
  PlaceSnapshot place;
  uint8_t band = 0;
  uint32_t distanceM = 0;
  uint16_t bearingDeg = 0;
  int64_t cost = 0;
  int64_t startedAt = 0;
  int64_t endsAt = 0;
  int64_t durationMs = 0;
  std::string status;
  std::optional<Experience> experience;
  std::optional<CollectibleView> collectible;
  std::optional<TripReceiptView> receipt;
  uint32_t visitNo = 0;
  std::optional<int64_t> todayLeftAtReturn;
  std::optional<int64_t> growthAtReturn;
  std::string originLabel;
  std::optional<RouteInfo> route;
};

struct TravelView {
  bool enabled = false;
  bool desktopReceipt = false;
  bool introSeen = false;
  std::optional<HomeView> home;
  int64_t todayVitality = 0;
  int64_t cumulativeVitality = 0;
  uint64_t stage = 0;
  std::string stageName;
  std::optional<int64_t> nextStageVitality;
  uint32_t maxDistanceM = 0;
  std::string scope;
  std::vector<CandidateView> candidates;
  std::optional<TripView> active;
  SharedList<TripReceiptView> receipts = empty_shared_list<TripReceiptView>();
  SharedList<CollectibleView> collectibles = empty_shared_list<CollectibleView>();
};

struct ReceiptStateView {
  bool active = false;
  bool queued = false;
  std::optional<TripReceiptView> receipt;
  std::optional<DailyReceipt> daily;
  std::optional<WeeklyReceipt> weekly;
  bool offworkPrintedToday = false;
};

// The page shows the AI's summary of recent behaviour as the AI reads it.
using BehaviorProfileView = BehaviorSummary;

struct ContextVectorView {
  float visualLoad = 0;
  float cognitiveLoad = 0;
  float bodyLoad = 0;
  float windowOpenness = 0;
  float rhythmDrift = 0;
};

struct ContextBaselineView {
  uint32_t sampleDays = 0;
  std::optional<uint8_t> typicalOffworkHour;
  float medianUnbrokenMin = 0;
  float normalSwitchPer10m = 0;
  float avgSlotActiveMin = 0;
};

struct ContextViewRec {
  bool enabled = false;
  ContextVectorView vector;
  ContextBaselineView baseline;
  std::string timingCue;
  std::string restHint;
  bool mobileMode = false;
  bool afterSunset = false;
  std::optional<std::string> policyReason;
  uint32_t feedbackSamples = 0;
};

struct AiView {
  bool ready = false;
  std::string provider;
  BehaviorProfileView behaviorProfile;
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;     // neither dismissed nor applied
  std::optional<AmbientCopyCache> ambientCache;  // only today's
  std::optional<int64_t> lastMemoryRefreshAt;
  std::optional<std::string> lastError;
  ContextViewRec contextView;
};

struct Snapshot {
  uint64_t version = 0;
  Settings settings;
  // The built-in city the trimmed userCity names, the one the local weather
  // is asked for; none when userCity is blank or names no city.
  std::optional<std::string> userCityMatch;
  CareView care;
  WaterView water;
  ActivityState activity = ActivityState::unknown;
  RuntimeState runtime;
  SharedList<CareEvent> events = empty_shared_list<CareEvent>();
  SharedList<ActivitySegment> segments = empty_shared_list<ActivitySegment>();
  TotalsView totals;
  PetState pet;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  CapabilitiesView capabilities;
  std::optional<CareCharge> charge;
  std::optional<Celebration> celebration;
  std::optional<CarePrompt> prompt;
  CloudView cloud;
  std::optional<UndoView> undo;
  bool onboardingDone = false;
  std::string appVersion = "1.0.1";
  int64_t now = 0;
  SharedList<Goal> goals = empty_shared_list<Goal>();
  std::vector<GoalNudge> goalNudges;
  SharedList<Reflection> reflections = empty_shared_list<Reflection>();
  GrowthView growth;
  RhythmView rhythm;
  BackupInfo backup;
  uint32_t schema = 3;
  std::optional<std::string> displayCollectionId;
  std::optional<std::string> activeJourneyId;
  bool journeyIdentityResolved = true;
  TravelView travel;
  ReceiptStateView receipt;
  AiView ai;
};

// The compact JSON text of the snapshot.
std::string write_snapshot(const Snapshot& snapshot);

// Writes snapshots as write_snapshot does, byte for byte, block by block,
// and remembers when each top-level block's text last changed (a revision
// from one counter), so that a page holding an earlier snapshot can be sent
// only what changed since, without the whole text being put together
// (megabytes with a year of records). The record lists (events, segments,
// goals, reflections) are kept record by record: a change writes only the
// records that changed, and a page that holds the list is sent the changed
// stretch (a splice) instead of the list. The travel and growth views, which
// carry the receipts and the collection, are kept field by field, and a page
// is sent only their changed fields. The events say what changed them
// (record_list.h), and only that stretch is compared and written; the other
// lists and the fields are compared, so no change can leave a stale text behind.
// Not thread-safe: the host uses it under the runtime lock.
class SnapshotText {
 public:
  // Takes the snapshot's blocks and answers the whole text.
  std::string write(const Snapshot& snapshot);
  // Takes the snapshot's blocks only.
  void take(const Snapshot& snapshot);
  // The document's record list as this writer keeps it, brought up to date
  // (only the changed stretch is copied and written): a snapshot that shares
  // it is taken without the list being compared again.
  // The events are taken by what changed since the list was taken last
  // (record_list.h): unchanged, they are not read at all.
  SharedList<CareEvent> keep(const RecordList<CareEvent>& list);
  SharedList<ActivitySegment> keep(const std::vector<ActivitySegment>& list);
  SharedList<Goal> keep(const std::vector<Goal>& list);
  SharedList<Reflection> keep(const std::vector<Reflection>& list);
  // Whether the events kept last are in the order of their start times
  // (then a day's events are found by a search, not a scan).
  bool events_in_time_order() const { return events_.valid && events_.descents == 0; }
  // The whole text of the snapshot taken last; without `lists`, the record
  // lists are written empty (for a page that shows none of them).
  std::string text(bool lists = true) const;
  // The revisions of the blocks taken last, in key order (equal revisions:
  // byte-equal texts).
  std::vector<uint64_t> revisions() const;
  // The block revisions of the first take of the snapshot numbered
  // `version`, when it is one of the last ones taken (a snapshot read without
  // an emission keeps the number of the one before; what changed since the
  // first take covers what changed since any later one).
  std::optional<std::vector<uint64_t>> revisions_of(uint64_t version) const;
  // The payload of "tide://snapshot-patch" (and of a command's reply to a
  // page that holds a snapshot) for a page that holds the snapshot numbered
  // `base` whose block revisions were `held`, every key optional but base:
  //   {"base":N,
  //    "blocks":{key: whole value, ...},        the other changed blocks
  //    "fields":{key: {field: value, ...}},     changed fields of a view
  //    "splices":{key: [front, back, [records]]}} a list's changed stretch:
  //                                           keep `front` records at its
  //                                           front and `back` at its back,
  //                                           the records between
  // in the snapshot's key order. Applied to what the page holds (blocks
  // replaced, fields replaced, splices put in place), it gives the snapshot
  // taken last; so it does to a page that holds a later take of the same
  // number (a snapshot read without an emission). Without `lists` the record
  // lists are left out (a page sent them empty keeps them so).
  std::string patch(uint64_t base, const std::vector<uint64_t>& held, bool lists = true) const;

  // A list kept record by record, with the changes that led to it.
  struct ListText {
    struct Splice {
      uint64_t before = 0;  // the list's revision before the change, and after
      uint64_t after = 0;
      std::size_t lengthBefore = 0;
      std::size_t prefix = 0;  // records kept at the front, and at the back
      std::size_t suffix = 0;
    };
    std::vector<std::string> items;  // each record's text
    std::size_t bytes = 0;
    // Of a list kept in time order (the events by start): how many records
    // start before the one ahead of them.
    std::size_t descents = 0;
    bool valid = false;
    uint64_t revision = 0;
    std::deque<Splice> history;
    mutable std::string text;  // the whole list, put together when asked
    mutable bool textValid = false;
    const std::string& whole() const;
  };
  template <class T>
  struct List : ListText {
    // The records the texts were written from; copied before a change while
    // a snapshot still shares them.
    std::shared_ptr<std::vector<T>> value = std::make_shared<std::vector<T>>();
    // The revision of the document's list that `value` holds (0: none known).
    uint64_t source = 0;
  };
  // A view kept field by field: each field's `"key":value` and revision.
  struct FieldTexts {
    std::vector<std::string> texts;
    std::vector<uint64_t> revisions;
    // A shared list's field: the list its text was written from (held, so
    // that no other list can take its place).
    std::vector<std::shared_ptr<const void>> shared;
  };

  // The travel receipts and collectibles, and the growth collection, as the
  // views show them: derived again only when the document records they come
  // from changed, and then shared, so an unchanged view is not written again.
  struct TravelLists {
    SharedList<TripReceiptView> receipts;
    SharedList<CollectibleView> collectibles;
  };
  template <class F>
  TravelLists travel_lists(const std::vector<Trip>& trips, const std::vector<Collectible>& collectibles, F&& derive) {
    if (!travelKept_ || trips_ != trips || collectibles_ != collectibles) {
      travelLists_ = derive();
      trips_ = trips;
      collectibles_ = collectibles;
      travelKept_ = true;
    }
    return travelLists_;
  }
  template <class F>
  SharedList<CollectionItemView> collection(const std::vector<Discovery>& discoveries, F&& derive) {
    if (!collection_ || discoveries_ != discoveries) {
      collection_ = derive();
      discoveries_ = discoveries;
    }
    return collection_;
  }

 private:
  struct Taken {
    std::string_view key;
    const std::string* text = nullptr;   // a block kept whole
    const ListText* list = nullptr;      // a list kept record by record
    const FieldTexts* fields = nullptr;  // a view kept field by field
    uint64_t revision = 0;
    const std::string& block() const { return list ? list->whole() : *text; }
  };
  List<CareEvent> events_;
  List<ActivitySegment> segments_;
  List<Goal> goals_;
  List<Reflection> reflections_;
  std::vector<FieldTexts> fields_;  // by block index, for the views kept field by field
  std::vector<Taken> taken_;
  std::vector<std::string> texts_;  // of the blocks kept whole
  std::string scratch_;
  uint64_t nextRevision_ = 1;
  struct Taking {
    uint64_t version = 0;
    std::vector<uint64_t> revisions;
  };
  std::deque<Taking> recent_;
  bool travelKept_ = false;
  std::vector<Trip> trips_;
  std::vector<Collectible> collectibles_;
  TravelLists travelLists_;
  std::vector<Discovery> discoveries_;
  SharedList<CollectionItemView> collection_;
};

// A command whose page holds the snapshot numbered `held`: the emission
// that answers it writes `patch` (what changed since) instead of the whole.
// Without `lists` the page shows none of the record lists: what it is sent
// leaves them empty. `page` names the window whose page asked (none: the
// harness, a test).
struct ReplyBase {
  std::optional<uint64_t> held;
  bool lists = true;
  std::string page;
  std::optional<std::string> patch;
};

// What a shown window's page holds: the snapshot numbered `version`, sent to
// the page load `page` (ShellPort::page_serial), with these block revisions.
struct PageHeld {
  uint64_t page = 0;
  uint64_t version = 0;
  std::vector<uint64_t> revisions;
};

// Things the builder needs from outside the document and the runtime.
// The last city name looked up and what it found: the lookup reads the whole
// city table, and the name changes only when the user edits it.
struct CityNameMemo {
  std::string text;  // trimmed; empty before the first lookup
  std::optional<std::string> city;
};

struct SnapshotEnv {
  int64_t now = 0;
  bool mainShown = false;
  bool autostart = false;  // the launch-at-login answer (a failed query is false)
  // False: only what the tray and the cloud read (the version, now, care,
  // pet, settings, runtime, prompt, cloud and the active trip's place) is
  // filled. Such a snapshot is never written or sent.
  bool full = true;
  // The ledger's sums kept between builds (under the runtime lock); without
  // it the ledger is summed on every build.
  LedgerTally* tally = nullptr;
  // The writer the snapshot is to be taken by (under the runtime lock): the
  // snapshot shares the record lists it keeps. Without it they are copied.
  SnapshotText* text = nullptr;
  // What the care records hold, kept between builds (under the runtime
  // lock); without it the records are read on every build.
  CareHistory* history = nullptr;
  // The user's city as last looked up (under the runtime lock); without it
  // the name is looked up on every build.
  CityNameMemo* cityName = nullptr;
};

// Builds the snapshot; the caller holds the runtime lock and then the
// document lock. Normalises the document in place (journey identity, the
// highest growth stage, journey unlocks).
Snapshot build_snapshot(const HostRuntime& rt, StoreData& doc, const SnapshotEnv& env);

std::string_view pet_line_for_pose(std::string_view pose);
bool evening_hour_reached(int64_t t, uint8_t hour, uint8_t cutoff);

}  // namespace tide

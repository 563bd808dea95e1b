#pragma once
// What the travel feature keeps between runs: home, trips, vitality spends,
// candidate places, souvenirs, the highest stage reached and its settings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/record.h"

namespace tide {

struct TravelSettings {
  bool enabled = true;
  bool desktopReceipt = true;
  bool sound = false;
  bool introSeen = false;
  std::string scope = "local";
  friend bool operator==(const TravelSettings&, const TravelSettings&) = default;
};

struct HomeFix {
  std::string label;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  double lat = 0.0;
  double lon = 0.0;
  std::string source;
  int64_t updatedAt = 0;
  friend bool operator==(const HomeFix&, const HomeFix&) = default;
};

struct PlaceSnapshot {
  std::string provider;
  std::string providerId;
  std::string name;
  std::string category;
  double lat = 0.0;
  double lon = 0.0;
  std::optional<std::string> admin;
  std::optional<std::string> country;
  friend bool operator==(const PlaceSnapshot&, const PlaceSnapshot&) = default;
};

struct VitalitySpend {
  std::string id;
  std::string tripId;
  int64_t amount = 0;
  int64_t at = 0;
  std::optional<int64_t> refundedAt;
  friend bool operator==(const VitalitySpend&, const VitalitySpend&) = default;
};

struct Collectible {
  std::string id;
  std::string placeId;
  std::string name;
  std::string family;
  std::string text;
  int64_t firstAt = 0;
  uint32_t visitCount = 0;
  friend bool operator==(const Collectible&, const Collectible&) = default;
};

struct Experience {
  std::vector<std::string> lines;
  std::string templateVersion;
  std::string inputs;
  friend bool operator==(const Experience&, const Experience&) = default;
};

struct ReceiptSnapshot {
  std::vector<std::string> lines;
  PlaceSnapshot place;
  uint32_t distanceM = 0;
  uint16_t bearingDeg = 0;
  int64_t cost = 0;
  int64_t todayLeft = 0;
  int64_t growth = 0;
  int64_t startedAt = 0;
  int64_t endsAt = 0;
  std::string originLabel;
  std::string originSource;
  std::vector<std::string> experience;
  std::optional<Collectible> collectible;
  uint32_t visitNo = 0;
  uint8_t band = 0;
  int64_t durationMs = 0;
  std::optional<std::string> weather;
  friend bool operator==(const ReceiptSnapshot&, const ReceiptSnapshot&) = default;
};

struct Receipt {
  uint32_t no = 0;
  std::optional<int64_t> printedAt;
  std::optional<int64_t> tornAt;
  ReceiptSnapshot snapshot;
  friend bool operator==(const Receipt&, const Receipt&) = default;
};

struct RoutePoint {
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const RoutePoint&, const RoutePoint&) = default;
};

struct RouteLandmark {
  std::string name;
  std::string category;
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const RouteLandmark&, const RouteLandmark&) = default;
};

struct RouteInfo {
  std::string provider;
  uint32_t distanceM = 0;
  uint32_t durationS = 0;
  std::vector<RoutePoint> points;
  std::vector<RouteLandmark> landmarks;
  friend bool operator==(const RouteInfo&, const RouteInfo&) = default;
};

struct Trip {
  std::string id;
  PlaceSnapshot place;
  std::optional<HomeFix> origin;
  uint32_t distanceM = 0;
  uint16_t bearingDeg = 0;
  uint8_t band = 0;
  int64_t startedAt = 0;
  int64_t endsAt = 0;
  int64_t cost = 0;
  std::string status;
  std::optional<int64_t> canceledAt;
  std::optional<Experience> experience;
  std::optional<Collectible> collectible;
  std::optional<Receipt> receipt;
  std::optional<int64_t> todayLeftAtReturn;
  std::optional<int64_t> growthAtReturn;
  uint32_t visitNo = 0;
  std::optional<RouteInfo> route;
  std::optional<std::string> weather;
  friend bool operator==(const Trip&, const Trip&) = default;
};

struct TravelState {
  std::optional<HomeFix> home;
  std::optional<Trip> active;
  std::vector<Trip> trips;
  std::vector<VitalitySpend> spends;
  std::vector<PlaceSnapshot> candidates;
  std::vector<Collectible> collectibles;
  uint64_t maxStage = 0;
  uint32_t nextReceiptNo = 0;
  TravelSettings settings;
  friend bool operator==(const TravelState&, const TravelState&) = default;
};

inline TravelSettings default_travel_settings() { return TravelSettings{}; }
inline TravelState default_travel_state() { return TravelState{}; }

template <>
struct RecordInfo<TravelSettings> {
  static constexpr std::string_view name = "TravelSettings";
  static constexpr auto fields = field_list(defaulted_field("enabled", &TravelSettings::enabled),
                                            defaulted_field("desktopReceipt", &TravelSettings::desktopReceipt),
                                            defaulted_field("sound", &TravelSettings::sound),
                                            defaulted_field("introSeen", &TravelSettings::introSeen),
                                            defaulted_field("scope", &TravelSettings::scope));
};

template <>
struct RecordInfo<HomeFix> {
  static constexpr std::string_view name = "HomeFix";
  static constexpr auto fields =
      field_list(defaulted_field("label", &HomeFix::label), defaulted_field("city", &HomeFix::city),
                 defaulted_field("region", &HomeFix::region), defaulted_field("country", &HomeFix::country),
                 defaulted_field("lat", &HomeFix::lat), defaulted_field("lon", &HomeFix::lon),
                 defaulted_field("source", &HomeFix::source), defaulted_field("updatedAt", &HomeFix::updatedAt));
};

template <>
struct RecordInfo<PlaceSnapshot> {
  static constexpr std::string_view name = "PlaceSnapshot";
  static constexpr auto fields = field_list(
      defaulted_field("provider", &PlaceSnapshot::provider), defaulted_field("providerId", &PlaceSnapshot::providerId),
      defaulted_field("name", &PlaceSnapshot::name), defaulted_field("category", &PlaceSnapshot::category),
      defaulted_field("lat", &PlaceSnapshot::lat), defaulted_field("lon", &PlaceSnapshot::lon),
      defaulted_field("admin", &PlaceSnapshot::admin), defaulted_field("country", &PlaceSnapshot::country));
};

template <>
struct RecordInfo<VitalitySpend> {
  static constexpr std::string_view name = "VitalitySpend";
  static constexpr auto fields =
      field_list(defaulted_field("id", &VitalitySpend::id), defaulted_field("tripId", &VitalitySpend::tripId),
                 defaulted_field("amount", &VitalitySpend::amount), defaulted_field("at", &VitalitySpend::at),
                 defaulted_field("refundedAt", &VitalitySpend::refundedAt));
};

template <>
struct RecordInfo<Collectible> {
  static constexpr std::string_view name = "Collectible";
  static constexpr auto fields =
      field_list(defaulted_field("id", &Collectible::id), defaulted_field("placeId", &Collectible::placeId),
                 defaulted_field("name", &Collectible::name), defaulted_field("family", &Collectible::family),
                 defaulted_field("text", &Collectible::text), defaulted_field("firstAt", &Collectible::firstAt),
                 defaulted_field("visitCount", &Collectible::visitCount));
};

template <>
struct RecordInfo<Experience> {
  static constexpr std::string_view name = "Experience";
  static constexpr auto fields = field_list(defaulted_field("lines", &Experience::lines),
                                            defaulted_field("templateVersion", &Experience::templateVersion),
                                            defaulted_field("inputs", &Experience::inputs));
};

template <>
struct RecordInfo<ReceiptSnapshot> {
  static constexpr std::string_view name = "ReceiptSnapshot";
  static constexpr auto fields = field_list(
      defaulted_field("lines", &ReceiptSnapshot::lines), defaulted_field("place", &ReceiptSnapshot::place),
      defaulted_field("distanceM", &ReceiptSnapshot::distanceM),
      defaulted_field("bearingDeg", &ReceiptSnapshot::bearingDeg), defaulted_field("cost", &ReceiptSnapshot::cost),
      defaulted_field("todayLeft", &ReceiptSnapshot::todayLeft), defaulted_field("growth", &ReceiptSnapshot::growth),
      defaulted_field("startedAt", &ReceiptSnapshot::startedAt), defaulted_field("endsAt", &ReceiptSnapshot::endsAt),
      defaulted_field("originLabel", &ReceiptSnapshot::originLabel),
      defaulted_field("originSource", &ReceiptSnapshot::originSource),
      defaulted_field("experience", &ReceiptSnapshot::experience),
      defaulted_field("collectible", &ReceiptSnapshot::collectible),
      defaulted_field("visitNo", &ReceiptSnapshot::visitNo), defaulted_field("band", &ReceiptSnapshot::band),
      defaulted_field("durationMs", &ReceiptSnapshot::durationMs),
      defaulted_field("weather", &ReceiptSnapshot::weather));
};

template <>
struct RecordInfo<Receipt> {
  static constexpr std::string_view name = "Receipt";
  static constexpr auto fields =
      field_list(defaulted_field("no", &Receipt::no), defaulted_field("printedAt", &Receipt::printedAt),
                 defaulted_field("tornAt", &Receipt::tornAt), defaulted_field("snapshot", &Receipt::snapshot));
};

template <>
struct RecordInfo<RoutePoint> {
  static constexpr std::string_view name = "RoutePoint";
  static constexpr auto fields =
      field_list(defaulted_field("lat", &RoutePoint::lat), defaulted_field("lon", &RoutePoint::lon));
};

template <>
struct RecordInfo<RouteLandmark> {
  static constexpr std::string_view name = "RouteLandmark";
  static constexpr auto fields =
      field_list(defaulted_field("name", &RouteLandmark::name), defaulted_field("category", &RouteLandmark::category),
                 defaulted_field("lat", &RouteLandmark::lat), defaulted_field("lon", &RouteLandmark::lon));
};

template <>
struct RecordInfo<RouteInfo> {
  static constexpr std::string_view name = "RouteInfo";
  static constexpr auto fields =
      field_list(defaulted_field("provider", &RouteInfo::provider), defaulted_field("distanceM", &RouteInfo::distanceM),
                 defaulted_field("durationS", &RouteInfo::durationS), defaulted_field("points", &RouteInfo::points),
                 defaulted_field("landmarks", &RouteInfo::landmarks));
};

template <>
struct RecordInfo<Trip> {
  static constexpr std::string_view name = "Trip";
  static constexpr auto fields =
      field_list(defaulted_field("id", &Trip::id), defaulted_field("place", &Trip::place),
                 defaulted_field("origin", &Trip::origin), defaulted_field("distanceM", &Trip::distanceM),
                 defaulted_field("bearingDeg", &Trip::bearingDeg), defaulted_field("band", &Trip::band),
                 defaulted_field("startedAt", &Trip::startedAt), defaulted_field("endsAt", &Trip::endsAt),
                 defaulted_field("cost", &Trip::cost), defaulted_field("status", &Trip::status),
                 defaulted_field("canceledAt", &Trip::canceledAt), defaulted_field("experience", &Trip::experience),
                 defaulted_field("collectible", &Trip::collectible), defaulted_field("receipt", &Trip::receipt),
                 defaulted_field("todayLeftAtReturn", &Trip::todayLeftAtReturn),
                 defaulted_field("growthAtReturn", &Trip::growthAtReturn), defaulted_field("visitNo", &Trip::visitNo),
                 defaulted_field("route", &Trip::route), defaulted_field("weather", &Trip::weather));
};

template <>
struct RecordInfo<TravelState> {
  static constexpr std::string_view name = "TravelState";
  static constexpr auto fields = field_list(
      defaulted_field("home", &TravelState::home), defaulted_field("active", &TravelState::active),
      defaulted_field("trips", &TravelState::trips), defaulted_field("spends", &TravelState::spends),
      defaulted_field("candidates", &TravelState::candidates),
      defaulted_field("collectibles", &TravelState::collectibles), defaulted_field("maxStage", &TravelState::maxStage),
      defaulted_field("nextReceiptNo", &TravelState::nextReceiptNo),
      defaulted_field("settings", &TravelState::settings));
};

}  // namespace tide

// Compiled once, in travel_records_instances.cpp.
TIDE_RECORD_EXTERN(tide::TravelSettings);
TIDE_RECORD_EXTERN(tide::HomeFix);
TIDE_RECORD_EXTERN(tide::PlaceSnapshot);
TIDE_RECORD_EXTERN(tide::VitalitySpend);
TIDE_RECORD_EXTERN(tide::Collectible);
TIDE_RECORD_EXTERN(tide::Experience);
TIDE_RECORD_EXTERN(tide::ReceiptSnapshot);
TIDE_RECORD_EXTERN(tide::Receipt);
TIDE_RECORD_EXTERN(tide::RoutePoint);
TIDE_RECORD_EXTERN(tide::RouteLandmark);
TIDE_RECORD_EXTERN(tide::RouteInfo);
TIDE_RECORD_EXTERN(tide::Trip);
TIDE_RECORD_EXTERN(tide::TravelState);

#include "core/places/names.h"

#include <unicode/ustring.h>

#include "core/places/utf8.h"
#include "core/text.h"
#include "store/record.h"

namespace tide {

namespace {

// Whether lower-casing can change nothing but ASCII letters: every scalar is
// ASCII or a CJK character (no case mappings from U+2E80 to U+9FFF, in the
// CJK compatibility block or the full-width punctuation before U+FF21).
bool simple_case(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next_scalar(s, i);
    if (c < 0x80) continue;
    if (c >= 0x2E80 && c <= 0x9FFF) continue;
    if (c >= 0xF900 && c <= 0xFAFF) continue;
    if (c >= 0xFF00 && c <= 0xFF20) continue;
    return false;
  }
  return true;
}

std::string lower_case(std::string_view s) {
  if (simple_case(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t n16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &n16, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(s);
  std::u16string in(static_cast<std::size_t>(n16), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(in.data(), n16, nullptr, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return std::string(s);
  err = U_ZERO_ERROR;
  const int32_t need = u_strToLower(nullptr, 0, in.data(), n16, "", &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(s);
  std::u16string lowered(static_cast<std::size_t>(need), u'\0');
  err = U_ZERO_ERROR;
  const int32_t nl = u_strToLower(lowered.data(), need, in.data(), n16, "", &err);
  if (U_FAILURE(err)) return std::string(s);
  int32_t n8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &n8, lowered.data(), nl, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::string(s);
  std::string out(static_cast<std::size_t>(n8), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), n8, nullptr, lowered.data(), nl, &err);
  if (U_FAILURE(err)) return std::string(s);
  return out;
}

constexpr std::string_view kSuffixes[] = {"特别行政区", "自治州", "地区", "盟", "市"};

}  // namespace

std::string normalise_region_name(std::string_view text) {
  const std::string lowered = lower_case(trim_unicode(text));
  std::string key;
  key.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size();) {
    const std::size_t from = i;
    const char32_t c = next_scalar(lowered, i);
    if (!is_unicode_white_space(c)) key.append(lowered, from, i - from);
  }
  for (std::string_view suffix : kSuffixes) {
    if (key.ends_with(suffix)) {
      key.resize(key.size() - suffix.size());
      break;
    }
  }
  return key;
}

std::optional<CityHit> match_city_name_in(const std::vector<City>& table, std::string_view text) {
  const std::string query = normalise_region_name(text);
  if (query.empty()) return std::nullopt;
  const bool partialOk = count_scalars(query) >= 2;
  const City* best = nullptr;
  int bestScore = 0;
  for (const auto& city : table) {
    int score = 0;
    bool partial = false;
    auto consider = [&](std::string_view name) {
      const std::string key = normalise_region_name(name);
      if (key == query) return true;
      if (partialOk && key.find(query) != std::string::npos) partial = true;
      return false;
    };
    if (consider(city.name)) {
      score = 2;
    } else {
      for (const auto& alias : city.aliases) {
        if (consider(alias)) {
          score = 2;
          break;
        }
      }
    }
    if (score == 0 && partial) score = 1;
    if (score == 0) continue;
    const bool better =
        !best || score > bestScore ||
        (score == bestScore &&
         (city.priority > best->priority || (city.priority == best->priority && city.population > best->population)));
    if (better) {
      best = &city;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  return CityHit{best->name, best->lat, best->lon};
}

std::optional<CityHit> match_city_name(std::string_view text) { return match_city_name_in(city_table(), text); }

bool is_municipality(const std::optional<std::string>& region) {
  if (!region) return false;
  return *region == "北京市" || *region == "天津市" || *region == "上海市" || *region == "重庆市";
}

std::string home_location_json(const HomeFix& home) {
  // HomeFix's own record writes exactly these keys in this order.
  return write_compact(home);
}

}  // namespace tide

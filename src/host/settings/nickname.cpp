#include "host/settings/nickname.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace tide {

size_t visible_char_count(std::string_view text) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) return static_cast<size_t>(u.countChar32());
  it->setText(u);
  size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::expected<std::string, std::string> checked_nickname(std::string_view name) {
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  int32_t b = 0;
  int32_t e = u.length();
  while (b < e && u_isUWhiteSpace(u.char32At(b))) b = u.moveIndex32(b, 1);
  while (e > b && u_isUWhiteSpace(u.char32At(u.moveIndex32(e, -1)))) e = u.moveIndex32(e, -1);
  std::string trimmed;
  u.tempSubStringBetween(b, e).toUTF8String(trimmed);
  if (trimmed.empty()) return std::string(kDefaultNickname);
  const size_t count = visible_char_count(trimmed);
  if (count > kNicknameMaxVisible)
    return std::unexpected("昵称最多 " + std::to_string(kNicknameMaxVisible) + " 个可见字符，当前 " +
                           std::to_string(count) + " 个");
  return trimmed;
}

}  // namespace tide

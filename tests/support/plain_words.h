// Whether a sentence a user reads is free of a library's English: outside
// the 「…」 that quote a name the user gave, the only Latin words allowed
// are this program's own product words.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tide::test {

// The Latin words of `text` (outside 「…」) that are not product words.
inline std::string foreign_words(std::string_view text) {
  static const std::set<std::string, std::less<>> kAllowed{"AI",  "API", "Key",   "Agent", "ACP",  "Ollama", "MiB",
                                                           "GiB", "SHA", "HTTPS", "https", "http", "JSON"};
  std::string out;
  std::string word;
  int quoted = 0;
  auto flush = [&] {
    if (!word.empty() && !kAllowed.contains(word)) out += (out.empty() ? "" : " ") + word;
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("「")) ++quoted;
    if (text.substr(i).starts_with("」") && quoted > 0) --quoted;
    const char c = text[i];
    if (quoted == 0 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace tide::test

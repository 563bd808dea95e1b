#include "core/receipt_texts.h"

#include <algorithm>

namespace tide {

std::string format_duration_zh(int64_t ms) {
  const int64_t minutes = ms < 0 ? 0 : ms / 60'000;
  if (ms < 3'600'000) return std::to_string(minutes) + " 分钟";
  const int64_t hours = minutes / 60;
  const int64_t rest = minutes % 60;
  if (rest != 0) {
    return std::to_string(hours) + " 小时 " + std::to_string(rest) + " 分";
  }
  return std::to_string(hours) + " 小时";
}

void push_unique_line(std::vector<std::string>& lines, std::string line) {
  if (lines.size() >= 3) return;
  if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
  lines.push_back(std::move(line));
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace tide

#pragma once
// Where care reminders become system notifications. The desktop implements
// it; tests record what would have been shown.

#include <expected>
#include <string>
#include <string_view>

namespace tide {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; the error text when the desktop refused it.
  virtual std::expected<void, std::string> show(std::string_view title, std::string_view body) = 0;
};

}  // namespace tide

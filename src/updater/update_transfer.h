// One GET for the updater: libcurl with redirects only to https, a
// streamed body, and a stop looked at least every 100 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tide {

struct UpdateTransfer {
  std::string url;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds totalTimeout{0};         // 0: none
  std::optional<std::chrono::seconds> lowSpeedTime;  // under 1 byte/s for this long ends it
  // Once the final response's headers are known (before its first body
  // byte, or at the end of an empty body); false ends the transfer.
  std::function<bool(long status, std::optional<uint64_t> length)> onHeaders;
  // Each piece of the body; false ends the transfer.
  std::function<bool(std::string_view piece)> onBody;
  // Looked at before every wait; true ends the transfer as `stopped`.
  std::function<bool()> stopped;
};

struct TransferOutcome {
  enum class Kind : unsigned char { done, failed, aborted, stopped } kind = Kind::failed;
  bool headersSeen = false;  // onHeaders was called
  std::string detail;        // a failure in a few Chinese words (libcurl's own went to standard error)
};

TransferOutcome run_update_transfer(const UpdateTransfer& t);

}  // namespace tide

#include "shell/invoke_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tide {

namespace {
constexpr char kZ85[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    for (int d = 4; d >= 0; --d) {
      group[d] = kZ85[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::expected<std::string, std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("entropy source failed: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return z85_encode(raw);
}

}  // namespace tide

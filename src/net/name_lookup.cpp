/*
 * Turns a host name into the texts of its addresses, with a time limit and a stop flag. Literal
 * addresses are answered directly, then the fixed names, and only then the system's resolver on a
 * detached thread. That thread and the waiting caller share a Pending, guarded by its mutex and
 * kept alive by whichever of them lets go last.
 */
#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tide::net {

namespace {

struct Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<std::string> addresses;
};

std::string bare_host(const std::string& host) {
  // A URL puts an IPv6 address in brackets, which inet_pton does not accept. An empty pair "[]" is
  // left as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::vector<std::string> system_look_up(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address several times, once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  std::vector<std::string> out;
  // A resolver error gives an empty list, which look_up_addresses reports as notFound.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &raw) != 0) return out;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(raw, &::freeaddrinfo);
  for (const addrinfo* a = list.get(); a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    const void* where = nullptr;
    if (a->ai_family == AF_INET) where = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) where = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (where && ::inet_ntop(a->ai_family, where, text, sizeof text)) out.emplace_back(text);
  }
  return out;
}

}  // namespace

bool is_address_literal(const std::string& hostIn) {
  const std::string host = bare_host(hostIn);
  // Sized for IPv6; the four bytes of an IPv4 address fit as well.
  unsigned char probe[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), probe) == 1 || ::inet_pton(AF_INET6, host.c_str(), probe) == 1;
}

std::expected<std::vector<std::string>, LookupFailure> look_up_addresses(const std::string& hostIn,
                                                                         const std::string& port,
                                                                         const std::vector<std::string>& fixedNames,
                                                                         std::chrono::milliseconds limit,
                                                                         const std::atomic<bool>* stop) {
  const std::string host = bare_host(hostIn);
  if (is_address_literal(host)) return std::vector<std::string>{host};
  const std::string prefix = host + ":" + port + ":";
  for (const std::string& entry : fixedNames) {
    // An entry needs at least one character after the prefix; the name is compared without regard
    // to case, and the first match wins.
    if (entry.size() <= prefix.size() || strncasecmp(entry.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    std::vector<std::string> out;
    std::string rest = entry.substr(prefix.size());
    // For "A,,B" the rounds start at 0, 2 and 3: A is taken, the empty piece skipped, and B taken
    // up to the end; start then becomes 5 and the loop stops.
    for (std::size_t start = 0; start <= rest.size();) {
      const std::size_t comma = std::min(rest.find(',', start), rest.size());
      if (comma > start) out.push_back(bare_host(rest.substr(start, comma - start)));
      start = comma + 1;
    }
    return out;
  }

  // getaddrinfo cannot be interrupted: the look-up owns its state and may
  // finish after this request has given up on it.
  auto pending = std::make_shared<Pending>();
  std::thread([pending, host, port] {
    // The slow call runs without the mutex, so the caller can keep checking its flag and deadline.
    std::vector<std::string> found = system_look_up(host, port);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->addresses = std::move(found);
    pending->done = true;
    pending->done_cv.notify_all();
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(pending->mutex);
  // A finished result wins over a stop or a timeout seen in the same round.
  while (!pending->done) {
    if (stop && stop->load()) return std::unexpected(LookupFailure::stopped);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::unexpected(LookupFailure::timedOut);
    // Setting the stop flag wakes nobody, so the wait is cut into slices of at most 100 ms; the
    // last one is shorter, to meet the deadline.
    pending->done_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
  }
  if (pending->addresses.empty()) return std::unexpected(LookupFailure::notFound);
  // The worker has made its last write once done is set, so the list can be moved out.
  return std::move(pending->addresses);
}

}  // namespace tide::net

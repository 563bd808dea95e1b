// One look-up of every address a host name leads to, for the home-network
// rule: the addresses are judged together, then the connection is pinned to
// them so no second look-up can lead elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace tide::net {

// True for an IPv4 or IPv6 address written as a host (brackets allowed).
bool is_address_literal(const std::string& host);

enum class LookupFailure : unsigned char { notFound, timedOut, stopped };

// The addresses as text (IPv6 without brackets). An address written as the
// host is its own answer; `fixedNames` ("name:port:address[,address…]")
// answer before the system's resolver. The system look-up runs on its own
// thread, so the wait ends with `limit` or the stop flag.
std::expected<std::vector<std::string>, LookupFailure> look_up_addresses(const std::string& host,
                                                                         const std::string& port,
                                                                         const std::vector<std::string>& fixedNames,
                                                                         std::chrono::milliseconds limit,
                                                                         const std::atomic<bool>* stop);

}  // namespace tide::net

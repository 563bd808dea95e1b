// The program's one client for outside services (AI providers, place and
// weather services). Every request goes through one libcurl share, so
// connections, DNS answers and TLS sessions are reused across threads.
// Only http and https; no redirects (a 3xx is an answer like any other);
// the address rule of url_check.h; a loopback host never goes through a
// proxy; every request bounds its connect and total time and its body, and
// ends within about 100 ms once its stop flag is set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tide::net {

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::optional<std::string> body;                           // sent with POST
  std::string userAgent;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds totalTimeout{30000};
  std::size_t bodyCap = std::size_t{1} << 20;
  std::optional<std::chrono::seconds> maxConnectionAge;  // idle connections older than this are not reused
  const std::atomic<bool>* stop = nullptr;               // set: the request ends as `stopped`
  // Plain http is also accepted beyond this machine, as long as the request
  // sends no Authorization header and the address no user name or password
  // (a secret only ever travels over https or to this machine), and only
  // when every address the name leads to is on the home network: the name
  // is looked up once, the transfer pinned to the addresses checked, and
  // each socket checked again as it opens.
  bool homeNetworkHttp = false;
};

struct Response {
  long status = 0;
  std::string contentType;  // the Content-Type header, empty when none
  std::string body;         // raw bytes
};

enum class FailureKind : unsigned char {
  refused,       // the address rule refused the URL; nothing was sent
  invalid,       // the request could not be built or sent (bad URL, bad header, TLS, …)
  notConnected,  // no connection could be made (name lookup or connect failed)
  timedOut,      // the time ran out before the reply's headers arrived
  unreadable,    // the reply began but its body could not be read (cut off, over the cap, time ran out)
  stopped,       // the stop flag ended it
};

// Why the address rule refused a request.
enum class Refusal : unsigned char {
  none,
  plainHttp,           // plain http beyond this machine, not asked for or with an Authorization header
  userinfo,            // plain http beyond this machine with a user name or password in the address
  outsideHomeNetwork,  // plain http to a name that leads beyond the home network
};

struct Failure {
  FailureKind kind = FailureKind::invalid;
  std::string detail;    // a short English description (libcurl's words); never a header or body
  bool overCap = false;  // unreadable because the body passed the cap
  std::string reason;    // the same in a few Chinese words, for a sentence a user reads
  Refusal refusal = Refusal::none;
};

// The few Chinese words a user reads for a failed transfer (by libcurl's
// code; `headersSeen`: the reply had begun). The library's own words go to
// standard error, marked "[tide] ".
std::string transfer_failure_reason(int curlCode, bool headersSeen, std::string_view detail);

using Outcome = std::expected<Response, Failure>;

class Client {
 public:
  Client();
  // `fixedNames`: "name:port:address" answers given without asking the
  // system's resolver (a stand-in for a home network's name service).
  explicit Client(std::vector<std::string> fixedNames);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Blocks the calling thread until the exchange ends; safe from any thread.
  Outcome perform(const Request& request);

 private:
  struct Share;
  std::unique_ptr<Share> share_;
  std::vector<std::string> fixedNames_;
};

// The process's client, built on first use (libcurl's global set-up once).
Client& shared_client();

// libcurl's process-wide set-up, once (shared with the telemetry sender).
void curl_global_once();

}  // namespace tide::net

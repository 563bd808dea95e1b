/*
 * Carries out one blocking HTTP exchange per call over libcurl. Client::perform first judges the
 * URL, method and headers, looks up and pins the name for a plain-http home-network request, then
 * configures an easy handle and lets drive_transfer run it. The curl callbacks record into a
 * Transfer on the caller's stack, and classify reads those marks to turn a curl code into a
 * Failure. Calls on one Client share only the curl share handle, whose locks live in
 * Client::Share, and the fixed names, which perform only reads.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <cstring>
#include <mutex>

#include "net/curl_drive.h"
#include "net/name_lookup.h"
#include "net/url_check.h"

namespace tide::net {

// curl_global_init has to come before other libcurl use; call_once makes threads that arrive
// together wait until the first has finished it.
void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls lock and unlock with this object as user pointer, so it must stay at one address
// while the handle lives; the Client holds it through a unique_ptr. One mutex per kind of data
// lets a DNS access and a TLS session access go on side by side.
struct Client::Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using StringList = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's list of the lines; nothing when memory ran out.
std::optional<StringList> string_list(const std::vector<std::string>& lines) {
  StringList list;
  for (const std::string& line : lines) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    // On failure the nodes appended so far still belong to list and are freed here.
    if (!head) return std::nullopt;
    (void)list.release();  // the same head, or the first node of an empty list
    list.reset(head);
  }
  // No lines give a null list inside a filled optional, which is success; callers test the
  // optional for memory and the inner pointer for content.
  return list;
}

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool overCap = false;
  bool headersSeen = false;
  bool addressRefused = false;  // a home-network request met an address beyond it
};

// Plain http without a secret beyond this machine: besides the pinned
// look-up, a socket is opened only for a home-network address, the very
// address curl then connects to.
curl_socket_t open_home_network_socket(void* user, curlsocktype, curl_sockaddr* address) {
  // curl reports a refused socket merely as a failed connect; the mark lets classify tell the two
  // apart.
  if (!is_home_network_address(&address->addr)) {
    static_cast<Transfer*>(user)->addressRefused = true;
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the connection from being inherited by a program this process starts.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  // A body of exactly cap bytes passes. With a cap of 1048576 and 1040000 bytes held, a chunk of
  // 16000 would make 1056000, so the whole chunk is dropped and the transfer ends.
  if (t->body.size() + len > t->cap) {
    t->overCap = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, len);
  return len;
}

// The content is ignored; the first header line, the status line included, is enough to show that
// a reply began. Returning less than the full size would abort the transfer.
size_t on_header(char*, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->headersSeen = true;
  return size * n;
}

// A header line may carry no control character, so nothing can be injected.
bool clean_header_part(const std::string& s) {
  // Read as unsigned, bytes from 0x80 up, such as UTF-8 text, pass; as signed char they could be
  // negative and fail the test. A tab is refused too.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A failure found before anything was sent; its reason is general.
Failure fail(FailureKind kind, std::string detail) {
  std::string reason = kind == FailureKind::stopped ? "已停止" : "请求无法发出";
  return Failure{kind, std::move(detail), false, std::move(reason)};
}

// Turns a failed transfer into a Failure. The marks left by the callbacks are tested before the
// curl code, since that code alone would show a refused address as a failed connect and a full
// body as a write error.
Failure classify(CURLcode rc, const Transfer& t, const char* errbuf) {
  std::string detail = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  // Both conditions count: when one address was refused but another connected, a later error is
  // not put down to the refusal.
  if (t.addressRefused && rc == CURLE_COULDNT_CONNECT)
    return Failure{FailureKind::refused, "the name leads beyond the home network", false, "地址不在本机或家庭网络内",
                   Refusal::outsideHomeNetwork};
  if (t.overCap) return Failure{FailureKind::unreadable, "reply body over the size limit", true, "回复超过大小上限"};
  std::string reason = transfer_failure_reason(rc, t.headersSeen, detail);
  // The default for codes not listed below: before any header the request failed, afterwards the
  // reply did.
  FailureKind kind = t.headersSeen ? FailureKind::unreadable : FailureKind::invalid;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      kind = FailureKind::notConnected;
      break;
    // One code covers running out of connect time and of total time, so headersSeen decides
    // whether a reply had begun.
    case CURLE_OPERATION_TIMEDOUT:
      kind = t.headersSeen ? FailureKind::unreadable : FailureKind::timedOut;
      break;
    default:
      break;
  }
  return Failure{kind, std::move(detail), false, std::move(reason)};
}

}  // namespace

std::string transfer_failure_reason(int curlCode, bool headersSeen, std::string_view detail) {
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "[tide] transfer failed: %.*s\n", static_cast<int>(detail.size()), detail.data());
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "无法解析地址";
    case CURLE_COULDNT_CONNECT:
      return "连接被拒绝";
    case CURLE_OPERATION_TIMEDOUT:
      return "等待超时";  // also after the headers: the reply fell silent
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "证书不受信任";
    case CURLE_SSL_CONNECT_ERROR:
      return "安全连接没有建立";
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "地址被重定向到了不允许的位置";
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return "回复无法读取";
    default:
      break;
  }
  // Codes without a wording of their own are told apart only by whether the reply had begun.
  return headersSeen ? "回复无法读取" : "网络请求没有完成";
}

Client::Client() : Client(std::vector<std::string>{}) {}

Client::Client(std::vector<std::string> fixedNames)
    : share_(std::make_unique<Share>()), fixedNames_(std::move(fixedNames)) {
  curl_global_once();
  share_->handle = curl_share_init();
  // Without a share handle the client still works: perform then leaves out CURLOPT_SHARE and
  // nothing is reused between calls.
  if (!share_->handle) return;
  // The lock callbacks and their user pointer are in place before a transfer can attach to the
  // share.
  curl_share_setopt(share_->handle, CURLSHOPT_LOCKFUNC, &Share::lock);
  curl_share_setopt(share_->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
  curl_share_setopt(share_->handle, CURLSHOPT_USERDATA, share_.get());
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// The handle goes first, while share_ still holds the mutexes its callbacks use. No perform call
// may still be running on this client.
Client::~Client() {
  if (share_->handle) curl_share_cleanup(share_->handle);
}

// Checks run from cheap to costly, and nothing reaches the network before the URL, method, headers
// and stop flag have passed. An HTTP error status is still a Response; a Failure means that no
// complete reply was obtained.
Outcome Client::perform(const Request& req) {
  const UrlCheck check = check_outside_url(req.url);
  if (check.verdict == UrlVerdict::unparsable) return std::unexpected(fail(FailureKind::invalid, check.detail));
  // Header names are case-insensitive, so "authorization" counts as well.
  const bool authorization = std::any_of(req.headers.begin(), req.headers.end(), [](const auto& h) {
    return strcasecmp(h.first.c_str(), "Authorization") == 0;
  });
  // A refused verdict is lifted only when all of these hold: the URL qualifies, the caller asked
  // for it, and neither an Authorization header nor user info would travel in the clear.
  const bool homeNetwork = check.verdict == UrlVerdict::refused && check.homeNetworkHttp && req.homeNetworkHttp &&
                           !authorization && !check.userinfo;
  if (check.verdict == UrlVerdict::refused && !homeNetwork) {
    Failure f = fail(FailureKind::refused, "only https, or http to this machine");
    f.refusal = check.homeNetworkHttp && check.userinfo ? Refusal::userinfo : Refusal::plainHttp;
    return std::unexpected(std::move(f));
  }
  // The comparison is exact, so lower-case "get" is refused.
  if (req.method != "GET" && req.method != "POST")
    return std::unexpected(fail(FailureKind::invalid, "unsupported method"));
  for (const auto& [name, value] : req.headers)
    if (name.empty() || !clean_header_part(name) || !clean_header_part(value))
      return std::unexpected(fail(FailureKind::invalid, "header value contains a control character"));
  if (!clean_header_part(req.userAgent))
    return std::unexpected(fail(FailureKind::invalid, "user agent contains a control character"));
  if (req.stop && req.stop->load()) return std::unexpected(fail(FailureKind::stopped, "stopped"));

  // The home network is judged by every address the name leads to, looked
  // up once; the transfer is then pinned to those addresses.
  std::vector<std::string> pinned;
  if (homeNetwork) {
    // The look-up has its own allowance of connectTimeout, ahead of libcurl's timers: with the
    // defaults up to 5 s here, then up to 30 s for the transfer.
    auto found = look_up_addresses(check.host, check.port, fixedNames_, req.connectTimeout, req.stop);
    if (!found) {
      switch (found.error()) {
        case LookupFailure::stopped:
          return std::unexpected(fail(FailureKind::stopped, "stopped"));
        case LookupFailure::timedOut:
          return std::unexpected(Failure{FailureKind::timedOut, "name look-up timed out", false, "等待超时"});
        case LookupFailure::notFound:
          return std::unexpected(Failure{FailureKind::notConnected, "could not resolve host", false, "无法解析地址"});
      }
    }
    // One address outside the home network refuses the whole name, even if the others are inside.
    if (!std::all_of(found->begin(), found->end(), [](const std::string& a) { return is_home_network_address(a); }))
      return std::unexpected(Failure{FailureKind::refused, "the name leads beyond the home network", false,
                                     "地址不在本机或家庭网络内", Refusal::outsideHomeNetwork});
    // A literal address needs no pin, as there is no name left to resolve. For a host box on port
    // 80 with an IPv4 address A and an IPv6 address B the entry reads box:80:A,[B]; the brackets
    // keep B's colons apart from the separators.
    if (!is_address_literal(check.host)) {
      std::string entry = check.host + ":" + check.port + ":";
      for (std::size_t i = 0; i < found->size(); ++i) {
        const std::string& a = (*found)[i];
        entry += (i ? "," : "") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
      }
      pinned.push_back(std::move(entry));
    }
  }

  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(fail(FailureKind::invalid, "out of memory"));
  CURL* c = easy.get();
  Transfer t;
  t.cap = req.bodyCap;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::vector<std::string> headerLines;
  for (const auto& [name, value] : req.headers) headerLines.push_back(name + ": " + value);
  // libcurl keeps only the pointers to these lists, so both must live until the transfer has
  // ended.
  auto headers = string_list(headerLines);
  auto resolve = string_list(pinned);
  if (!headers || !resolve) return std::unexpected(fail(FailureKind::invalid, "out of memory"));

  if (share_->handle) curl_easy_setopt(c, CURLOPT_SHARE, share_->handle);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for timeouts, which would not work in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The address checks above cover req.url alone; a followed redirect would lead to a place they
  // never saw.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy cannot reach this machine or the home network on the user's behalf.
  if (check.loopback || homeNetwork) curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (homeNetwork) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_home_network_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  }
  if (*resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve->get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.totalTimeout.count()));
  if (req.maxConnectionAge) curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, static_cast<long>(req.maxConnectionAge->count()));
  if (!req.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, req.userAgent.c_str());
  if (*headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers->get());
  if (req.method == "POST") {
    // The size is set explicitly, so a body may contain zero bytes. CURLOPT_POSTFIELDS does not
    // copy, so it points into the request's own body, which outlives the transfer, and not into b.
    // A POST without a body sends length 0; the empty string, unlike a null pointer, stops curl
    // from asking a read callback for data.
    const std::string& b = req.body ? *req.body : std::string();
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body ? req.body->c_str() : "");
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  // Our own loop instead of curl_easy_perform: it looks at the stop flag at
  // least every 100 ms, also while the peer is silent.
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK)
    return std::unexpected(fail(FailureKind::invalid, "could not start the request"));
  const DriveResult run = drive_transfer(multi.get(), c, [&] { return req.stop && req.stop->load(); });
  const bool stopped = run.stopped, finished = run.finished;
  const CURLcode rc = run.rc;
  // The order matters: a stopped run is usually not finished either, and an unfinished run still
  // carries CURLE_OK in rc.
  if (stopped) return std::unexpected(fail(FailureKind::stopped, "stopped"));
  if (!finished) return std::unexpected(fail(FailureKind::invalid, "the request did not finish"));
  if (rc != CURLE_OK) return std::unexpected(classify(rc, t, errbuf));

  Response r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  char* type = nullptr;
  // The string belongs to the easy handle, so it is copied before the handle is cleaned up on
  // return.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
  r.body = std::move(t.body);
  return r;
}

Client& shared_client() {
  // Never destroyed: requests on other threads may outlive static destruction at exit.
  static Client* client = new Client;
  return *client;
}

}  // namespace tide::net

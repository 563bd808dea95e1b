// A small real HTTP/1.1 server on 127.0.0.1 for tests of outside services.
// It records every request and answers with a fixed status and body, or, in
// silent mode, reads the request and never answers. Answers can also be set
// per path (the request target without its query), with a delay before the
// headers or before the body, a body cut short, and keep-alive connections.
// Each connection is served on its own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tide::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};                          // before the status line
  std::chrono::milliseconds bodyDelay{0};                      // after the headers, before the body
  std::optional<std::size_t> cutAfter{};                       // send only this many body bytes, then close
  bool silent = false;                                         // never answer
  std::vector<std::pair<std::string, std::string>> headers{};  // extra response headers
  bool noLength = false;                    // no Content-Length: the body ends when the connection closes
  std::optional<std::size_t> stallAfter{};  // send this many body bytes, then nothing until the server stops
};

class LocalHttpServer {
 public:
  explicit LocalHttpServer(int status = 200, std::string body = "{}", bool silent = false) {
    fallback_.status = status;
    fallback_.body = std::move(body);
    fallback_.silent = silent;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not inherited by programs the test starts
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(fd_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The answer for requests whose path (target without query) is `path`.
  void answer(const std::string& path, HttpAnswer a) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(a);
  }
  // Answers used once each, in order, by the next requests on `path`
  // (before its lasting answer).
  void answer_once(const std::string& path, HttpAnswer a) {
    std::lock_guard lock(mutex_);
    once_[path].push_back(std::move(a));
  }
  // The answer for every other path.
  void answer_all(HttpAnswer a) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(a);
  }
  void set_keep_alive(bool on) { keepAlive_ = on; }
  // Connections accepted so far.
  std::size_t connections() const { return connections_.load(); }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until at least n requests arrived or the timeout passed.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The head and the body go out as two writes: without this the body
      // waits for the client's delayed acknowledgement (about 40 ms).
      const int nodelay = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
      ++connections_;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, c] {
        connection(c);
        ::close(c);
      });
    }
  }

  // Sleeps in small steps; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds d) const {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_;
  }

  void connection(int c) {
    std::string data;
    for (;;) {
      std::optional<HttpRequest> r = read_request(c, data);
      if (!r) return;
      HttpAnswer a;
      {
        std::lock_guard lock(mutex_);
        const std::string path = r->target.substr(0, r->target.find('?'));
        auto it = routes_.find(path);
        a = it == routes_.end() ? fallback_ : it->second;
        if (auto q = once_.find(path); q != once_.end() && !q->second.empty()) {
          a = std::move(q->second.front());
          q->second.pop_front();
        }
        requests_.push_back(std::move(*r));
        cv_.notify_all();
      }
      if (a.silent) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
      }
      if (!pause(a.delay)) return;
      const bool keep = keepAlive_.load() && !a.cutAfter && !a.noLength && !a.stallAfter;
      std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.contentType +
                         "\r\nAccess-Control-Allow-Origin: *\r\n";
      if (!a.noLength) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
      for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
      head += std::string("Connection: ") + (keep ? "keep-alive" : "close") + "\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      if (!pause(a.bodyDelay)) return;
      const std::size_t n = a.cutAfter ? std::min(*a.cutAfter, a.body.size()) : a.body.size();
      if (a.stallAfter) {
        ::send(c, a.body.data(), std::min(*a.stallAfter, a.body.size()), MSG_NOSIGNAL);
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
      }
      ::send(c, a.body.data(), n, MSG_NOSIGNAL);
      if (!keep) return;
    }
  }

  // One request from the connection; none when it closes or the server stops.
  std::optional<HttpRequest> read_request(int c, std::string& data) {
    char buf[4096];
    std::size_t headerEnd = data.find("\r\n\r\n");
    std::size_t want = headerEnd == std::string::npos ? 0 : headerEnd + 4 + content_length(data.substr(0, headerEnd));
    while (headerEnd == std::string::npos || data.size() < want) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) {
        if (stop_) return std::nullopt;
        continue;
      }
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      data.append(buf, static_cast<std::size_t>(n));
      if (headerEnd == std::string::npos) {
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) want = headerEnd + 4 + content_length(data.substr(0, headerEnd));
      }
    }
    HttpRequest r = parse(data.substr(0, want), headerEnd);
    data.erase(0, want);
    return r;
  }

  static std::size_t content_length(const std::string& head) {
    auto r = parse(head + "\r\n\r\n", head.size());
    auto it = r.headers.find("content-length");
    return it == r.headers.end() ? 0 : std::stoul(it->second);
  }
  static HttpRequest parse(const std::string& data, std::size_t headerEnd) {
    HttpRequest r;
    std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 + 1);
    r.method = first.substr(0, sp1);
    r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers[name] = value;
      }
      pos = end + 2;
    }
    r.body = data.substr(std::min(data.size(), headerEnd + 4));
    return r;
  }

  int fd_ = -1;
  int port_ = 0;
  HttpAnswer fallback_;
  std::map<std::string, HttpAnswer> routes_;
  std::map<std::string, std::deque<HttpAnswer>> once_;
  std::atomic<bool> keepAlive_{false};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<HttpRequest> requests_;
};

// A port on 127.0.0.1 that nothing listens on: bound, read back and closed.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string closed_base() { return "http://127.0.0.1:" + std::to_string(closed_port()); }

}  // namespace tide::test

// One transfer driven on its own multi handle instead of curl_easy_perform,
// so that a stop request is seen at least every 100 ms, also while the peer
// is silent.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>

namespace tide::net {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct DriveResult {
  bool stopped = false;   // `stopped` said yes before the transfer ended
  bool finished = false;  // curl reported the transfer done; `rc` is its code
  CURLcode rc = CURLE_OK;
};

// `easy` must already be added to `multi`; it is removed again before this
// returns, whatever the outcome.
DriveResult drive_transfer(CURLM* multi, CURL* easy, const std::function<bool()>& stopped);

}  // namespace tide::net

#include "updater/update_transfer.h"

#include <curl/curl.h>

#include <memory>

#include "net/curl_drive.h"
#include "net/http_client.h"
#include "updater/updater.h"

namespace tide {

namespace {

struct State {
  const UpdateTransfer* t = nullptr;
  CURL* easy = nullptr;
  bool headersSeen = false;
  bool aborted = false;

  bool headers() {
    if (headersSeen) return true;
    headersSeen = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    std::optional<uint64_t> len;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      len = static_cast<uint64_t>(length);
    if (t->onHeaders && !t->onHeaders(status, len)) {
      aborted = true;
      return false;
    }
    return true;
  }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<State*>(user);
  const size_t len = size * n;
  if (!s->headers()) return 0;
  if (s->t->onBody && !s->t->onBody(std::string_view(data, len))) {
    s->aborted = true;
    return 0;
  }
  return len;
}

}  // namespace

TransferOutcome run_update_transfer(const UpdateTransfer& t) {
  net::curl_global_once();
  TransferOutcome out;
  net::EasyHandle easy(curl_easy_init());
  net::MultiHandle multi(curl_multi_init());
  if (!easy || !multi) {
    out.detail = "内存不足";
    return out;
  }
  CURL* c = easy.get();
  State st;
  st.t = &t;
  st.easy = c;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUpdateUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectTimeout.count()));
  if (t.totalTimeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.totalTimeout.count()));
  if (t.lowSpeedTime) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.lowSpeedTime->count()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
    out.detail = "请求无法发出";
    return out;
  }
  const net::DriveResult run = net::drive_transfer(multi.get(), c, t.stopped);
  const bool stopped = run.stopped, finished = run.finished;
  const CURLcode rc = run.rc;
  if (finished && rc == CURLE_OK && !st.aborted) st.headers();  // an empty body
  out.headersSeen = st.headersSeen;
  if (stopped) {
    out.kind = TransferOutcome::Kind::stopped;
  } else if (st.aborted) {
    out.kind = TransferOutcome::Kind::aborted;
  } else if (!finished) {
    out.detail = "网络请求没有完成";
  } else if (rc != CURLE_OK) {
    // A few Chinese words for the user; libcurl's own go to standard error.
    out.detail = net::transfer_failure_reason(
        rc, st.headersSeen, *errbuf ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(rc)));
  } else {
    out.kind = TransferOutcome::Kind::done;
  }
  return out;
}

}  // namespace tide

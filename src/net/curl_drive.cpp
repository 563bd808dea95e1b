/*
 * Alternates curl's non-blocking work with a look at the stop callback and a wait of at most 100
 * ms, then collects the result and detaches the handle.
 */
#include "net/curl_drive.h"

namespace tide::net {

DriveResult drive_transfer(CURLM* multi, CURL* easy, const std::function<bool()>& stopped) {
  DriveResult out;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (!running) break;
    if (stopped && stopped()) {
      out.stopped = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  int queued = 0;
  // Without a done message for this handle, after a stop or a multi error, finished stays false
  // and rc stays CURLE_OK, so callers must test finished before rc.
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      out.rc = msg->data.result;
      out.finished = true;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return out;
}

}  // namespace tide::net

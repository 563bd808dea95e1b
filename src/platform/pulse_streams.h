#pragma once
// Sound-server streams (PulseAudio, or PipeWire through its PulseAudio
// protocol): is anything playing or recording right now. The connection is
// our own, never starts a server, and every question waits at most 200 ms.
// The server tells of every change to its streams; the answer is asked for
// again only after such news.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tide {

struct SoundStreams {
  bool playing = false;    // an uncorked playback stream
  bool recording = false;  // an uncorked recording stream from a real input (not a monitor or level meter)
};

class PulseStreams {
 public:
  // `server` as in $PULSE_SERVER; none lets the library find the user's server.
  explicit PulseStreams(std::optional<std::string> server);
  ~PulseStreams();
  PulseStreams(const PulseStreams&) = delete;
  PulseStreams& operator=(const PulseStreams&) = delete;

  // None when no sound server answers in time.
  std::optional<SoundStreams> streams();

 private:
  struct Session;
  Session* session();
  // Drops the session and holds off the next attempt; none.
  Session* failed(std::chrono::steady_clock::time_point now);

  std::optional<std::string> server_;
  std::unique_ptr<Session> session_;
  std::chrono::steady_clock::time_point retryAt_{};
  std::chrono::steady_clock::duration retryAfter_ = std::chrono::seconds(30);
};

}  // namespace tide

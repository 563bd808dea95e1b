// A backend that answers from a script and keeps what it was asked.
#pragma once

#include <deque>
#include <mutex>

#include "ai/client.h"

namespace tide::test {

class FakeBackend : public AiBackend {
 public:
  AiReply ask(const AiRequest& r) override {
    std::lock_guard lock(mutex_);
    asked.push_back(r);
    if (replies.empty()) return std::unexpected("连不上服务");
    AiReply next = replies.front();
    if (replies.size() > 1) replies.pop_front();
    return next;
  }
  std::deque<AiReply> replies;
  std::vector<AiRequest> asked;

 private:
  std::mutex mutex_;
};

// Backends whose OpenAI-compatible route is the fake.
inline std::shared_ptr<AiBackends> backends_with(std::shared_ptr<FakeBackend> fake) {
  auto b = default_ai_backends();
  b->set(AiRoute::openaiCompatible, fake);
  return b;
}

inline AiSettings ready_settings() {
  AiSettings s;
  s.enabled = true;
  s.provider = AiProvider::openaiCompatible;
  s.apiKey = "sk-secret";
  return s;
}

}  // namespace tide::test

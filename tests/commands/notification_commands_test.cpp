// request_notifications through the dispatcher: the reply and the snapshot carry what the
// desktop's notification service answered.
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "host/task_pool.h"
#include "host/test_host.h"

namespace tide {
namespace {

using nlohmann::json;

constexpr int64_t kNoon = 1'764'849'600'000;

TEST(NotificationCommands, AnswerWhatTheServiceSaid) {
  for (const std::string state : {"granted", "unsupported"}) {
    test::TestHost t{kNoon, default_store_data(kNoon)};
    TaskPool pool(1);
    t.shell.set_notification_state(state);
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "null"};
    ASSERT_TRUE(d.invoke(Call{"request_notifications", json::object(), false, {}}, [&](CommandReply r) { got = r; }));
    pool.drain();
    EXPECT_TRUE(got.ok) << state;
    EXPECT_EQ(json::parse(got.json), state);
    CommandReply snap{false, "null"};
    ASSERT_TRUE(d.invoke(Call{"get_snapshot", json::object(), false, {}}, [&](CommandReply r) { snap = r; }));
    pool.drain();
    EXPECT_EQ(json::parse(snap.json)["capabilities"]["notifications"], state);
  }
}

}  // namespace
}  // namespace tide

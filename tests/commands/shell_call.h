#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "commands/dispatcher.h"
#include "testing/fake_shell.h"
#include "host/task_pool.h"

namespace tide::test {

// Runs one command against a fake desktop and hands back its reply.
inline CommandReply call_with_shell(FakeShell& shell, TaskPool& pool, const std::string& name, nlohmann::json payload) {
  CommandEnv env;
  env.app = &shell;
  Dispatcher d(env, pool);
  CommandReply got;
  EXPECT_TRUE(d.invoke(Call{name, std::move(payload), false, {}}, [&](CommandReply r) { got = r; }));
  pool.drain();  // a command that runs as a task answers there
  return got;
}

}  // namespace tide::test

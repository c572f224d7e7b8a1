/*
 * Checks the switchable debug log, which LogSwallowed writes to stderr as the program name, the
 * place and the exception message. Also checks ScopeGuard and FlagScope, which undo a step
 * whenever a scope is left.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/scope_guard.h"

namespace quovera::platform {
namespace {

// What one trap writes, with the log off and on.
TEST(DebugLogTest, WritesWhatATrapSwallowedOnlyWhenOn) {
  const struct {
    const char* name;
    bool on;
    const char* expected;
  } cases[] = {
      {"off", false, ""},
      {"on", true, "quovera: timer_Timer: no host\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDebugLog(c.on);
    EXPECT_EQ(DebugLogEnabled(), c.on);
    testing::internal::CaptureStderr();
    try {
      throw std::runtime_error("no host");
    } catch (const std::exception& e) {
      LogSwallowed("timer_Timer", e);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  // The switch outlives this test, so it is set back to off for the tests that follow.
  SetDebugLog(false);
}

TEST(ScopeGuardTest, RunsOnEveryWayOutUnlessDismissed) {
  int runs = 0;
  try {
    ScopeGuard guard([&] { ++runs; });
    throw std::runtime_error("failed");
  } catch (const std::exception&) {
  }
  {
    ScopeGuard guard([&] { ++runs; });
  }
  {
    ScopeGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  // Two runs: the guard left by the throw and the guard left by the closing brace. The dismissed
  // guard never ran.
  EXPECT_EQ(runs, 2);

  bool busy = true;
  {
    FlagScope scope(busy, false);
    EXPECT_FALSE(busy);
  }
  EXPECT_TRUE(busy);  // given back, not cleared
}

}  // namespace
}  // namespace quovera::platform

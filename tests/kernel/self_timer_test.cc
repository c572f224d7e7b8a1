/*
 * Tests SelfTimer, a repeating timer driven by an EventLoop on a ManualClock, so every tick falls
 * on an exact millisecond. The fixture's Record hooks on_timer to log the clock time and the
 * elapsed seconds each tick reports. Tests change Interval and Enabled at known times, advance the
 * loop and compare the logs. They cover the idle state before an interval is set, how each change
 * restarts or stops the countdown, and that a destroyed timer is never called again, whether it is
 * destroyed from outside, by its own handler, or by another timer's handler.
 */
#include "kernel/self_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace quovera::kernel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class SelfTimerTest : public ::testing::Test {
 protected:
  // Records every tick of `timer` with the clock's time and the elapsed
  // seconds it reports.
  void Record(SelfTimer& timer) {
    // The handler captures this, so ticks land in the fixture's logs: clock times in milliseconds,
    // elapsed time in seconds.
    timer.on_timer = [this](double elapsed) {
      ticks_.push_back(clock_.NowMs());
      elapsed_.push_back(elapsed);
    };
  }

  platform::ManualClock clock_;
  // Members are built in declaration order, so clock_ must come before loop_, which is constructed
  // from it.
  platform::EventLoop loop_{clock_, true};
  std::vector<std::int64_t> ticks_;
  std::vector<double> elapsed_;
};

TEST_F(SelfTimerTest, NewTimerIsEnabledButIdleUntilItGetsAnInterval) {
  SelfTimer timer(loop_);
  Record(timer);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 0);
  timer.SetEnabled(true);
  // With interval 0 nothing is scheduled, even though SetEnabled(true) asks for a start. A
  // ForegroundTimerCount of 0 shows that the loop holds no timer for it.
  loop_.AdvanceBy(10'000);
  EXPECT_THAT(ticks_, IsEmpty());
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(loop_.ForegroundTimerCount(), 0u);
}

TEST_F(SelfTimerTest, TicksEveryIntervalAndReportsSecondsSinceTheFirstTick) {
  SelfTimer timer(loop_);
  Record(timer);
  timer.SetInterval(100);
  EXPECT_TRUE(timer.Running());
  loop_.AdvanceBy(350);
  EXPECT_THAT(ticks_, ElementsAre(100, 200, 300));
  // The first tick reports 0.0 and later ticks count from it: ticks at 100, 200 and 300 ms give
  // 0.0, 0.1 and 0.2 seconds.
  EXPECT_THAT(elapsed_, ElementsAre(0.0, 0.1, 0.2));

  // Another interval forgets the first tick: counting starts over.
  ticks_.clear();
  elapsed_.clear();
  timer.SetInterval(1234);  // at 350
  loop_.AdvanceBy(3 * 1234);
  // Set at 350, the first tick lands at 350 + 1234 = 1584, then every 1234 ms at 2818 and 4052.
  // Elapsed time restarts at 0.0 from 1584.
  EXPECT_THAT(ticks_, ElementsAre(1584, 2818, 4052));
  EXPECT_THAT(elapsed_, ElementsAre(0.0, 1.234, 2.468));
}

// A timer of interval 100 started at 0 gets one change at 150; the ticks up
// to 550 show what the change did.
TEST_F(SelfTimerTest, ChangesToARunningTimer) {
  struct Case {
    const char* name;
    std::function<void(SelfTimer&)> change;
    std::vector<std::int64_t> ticks;
    std::int32_t interval;
    bool running;
  };
  // Ticks are offsets from each case's start. A new interval, or Enabled set to true, restarts the
  // countdown at 150: interval 300 gives 450, and re-enabling at 100 gives 250, 350, 450 and 550.
  // A negative interval is ignored, so the ticks stay on the 100 grid.
  const Case cases[] = {
      {"Interval 0 stops it", [](SelfTimer& t) { t.SetInterval(0); }, {100}, 0, false},
      {"a negative Interval keeps the old one and its countdown",
       [](SelfTimer& t) { t.SetInterval(-5); },
       {100, 200, 300, 400, 500},
       100,
       true},
      {"a new Interval restarts from the change",
       [](SelfTimer& t) { t.SetInterval(300); },
       {100, 450},
       300,
       true},
      {"Enabled true restarts the full countdown",
       [](SelfTimer& t) { t.SetEnabled(true); },
       {100, 250, 350, 450, 550},
       100,
       true},
      {"Enabled false stops it", [](SelfTimer& t) { t.SetEnabled(false); }, {100}, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ticks_.clear();
    // The clock is shared by all cases and keeps advancing, so each case subtracts its start time
    // before comparing.
    const std::int64_t start = clock_.NowMs();
    SelfTimer timer(loop_);
    Record(timer);
    timer.SetInterval(100);
    loop_.AdvanceBy(150);
    c.change(timer);
    loop_.AdvanceBy(400);
    for (std::int64_t& t : ticks_) t -= start;
    EXPECT_THAT(ticks_, ElementsAreArray(c.ticks));
    EXPECT_EQ(timer.Interval(), c.interval);
    EXPECT_EQ(timer.Running(), c.running);
  }
}

TEST_F(SelfTimerTest, StoppedTimerStartsAgainWhenEnabled) {
  SelfTimer timer(loop_);
  Record(timer);
  timer.SetEnabled(false);
  timer.SetInterval(100);  // stored, not started
  loop_.AdvanceBy(500);
  EXPECT_THAT(ticks_, IsEmpty());
  timer.SetEnabled(true);  // at 500
  loop_.AdvanceBy(250);
  // Enabling at 500 starts a full interval from then, giving ticks at 600 and 700 by 750.
  EXPECT_THAT(ticks_, ElementsAre(600, 700));
}

TEST_F(SelfTimerTest, DestroyedTimerNeverTicksAgain) {
  // From outside, between two ticks.
  auto timer = std::make_unique<SelfTimer>(loop_);
  Record(*timer);
  timer->SetInterval(100);
  loop_.AdvanceBy(150);
  timer.reset();
  loop_.AdvanceBy(1000);
  EXPECT_THAT(ticks_, ElementsAre(100));
  EXPECT_EQ(loop_.ForegroundTimerCount(), 0u);
}

TEST_F(SelfTimerTest, TimerDestroyedByItsOwnHandlerNeverTicksAgain) {
  auto timer = std::make_unique<SelfTimer>(loop_);
  int ticks = 0;
  timer->on_timer = [&](double) {
    ++ticks;
    // Resetting the owning pointer destroys the timer inside its own tick. The test then requires
    // exactly one call and no loop timer left behind.
    timer.reset();
  };
  timer->SetInterval(100);
  loop_.AdvanceBy(1000);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(loop_.ForegroundTimerCount(), 0u);
}

TEST_F(SelfTimerTest, TimerDestroyedWhileItsTickIsDueNeverGetsIt) {
  // Both are due at 100; the first one's handler destroys the second.
  auto second = std::make_unique<SelfTimer>(loop_);
  SelfTimer first(loop_);
  first.on_timer = [&](double) { second.reset(); };
  int second_ticks = 0;
  second->on_timer = [&](double) { ++second_ticks; };
  // first is started before second; the test relies on this for first's handler to run at 100
  // while second's tick is already due.
  first.SetInterval(100);
  second->SetInterval(100);
  loop_.AdvanceBy(1000);
  EXPECT_EQ(second_ticks, 0);
}

TEST_F(SelfTimerTest, RestartsWithinTheIntervalGiveOneTick) {
  // The plug-in's pattern: Interval and Enabled on every event, and a
  // handler that switches the timer off.
  SelfTimer timer(loop_);
  timer.on_timer = [&](double) {
    ticks_.push_back(clock_.NowMs());
    timer.SetEnabled(false);
  };
  // Each pass restarts the 200 ms countdown, at 0, 50 and 100. Only the last restart fires, at
  // 300, and the handler's SetEnabled(false) keeps it from repeating.
  for (int i = 0; i < 3; ++i) {
    timer.SetInterval(200);
    timer.SetEnabled(true);
    loop_.AdvanceBy(50);
  }
  loop_.AdvanceBy(5'000);
  EXPECT_THAT(ticks_, ElementsAre(300));
  EXPECT_FALSE(timer.Running());
}

}  // namespace
}  // namespace quovera::kernel

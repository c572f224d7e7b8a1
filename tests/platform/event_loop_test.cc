#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace quovera::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kUnixEpochDay = 25569;  // 1970-01-01
constexpr std::int64_t kHourMs = 3600000;
// A bound far beyond any run of these tests; RunUntil stops there instead of
// running for ever on a manual clock.
constexpr std::int64_t kLimitMs = 1000000;

// Aborts the test program if the test that made it is still running after
// a generous real time, so that a loop waiting for a wake-up that never
// comes fails instead of hanging.
class Reaper {
 public:
  Reaper()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return disarmed_; })) {
            std::fprintf(stderr, "Reaper: the event loop test did not finish; aborting.\n");
            std::abort();
          }
        }) {}
  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  std::thread thread_;
};

struct Tick {
  TimerId id;
  std::int64_t now_ms;
  friend bool operator==(const Tick&, const Tick&) = default;
};

std::ostream& operator<<(std::ostream& out, const Tick& tick) {
  return out << "{timer " << tick.id << " at " << tick.now_ms << "}";
}

class EventLoopTest : public testing::Test {
 protected:
  TimerProc Recorder() {
    return [this](TimerId id, std::int64_t now_ms) { ticks_.push_back({id, now_ms}); };
  }

  ManualClock clock_;
  EventLoop loop_{clock_, false};
  std::vector<Tick> ticks_;
};

// ---------------------------------------------------------------- clocks

TEST(ManualClockTest, DateMovesWithMillisecondsAndSetNowJumpsIt) {
  ManualClock clock(Date{45292.0});
  EXPECT_EQ(clock.NowMs(), 0);
  EXPECT_EQ(clock.Now(), Date{45292.0});

  clock.Skip(kHourMs * 6);
  EXPECT_EQ(clock.NowMs(), kHourMs * 6);
  EXPECT_DOUBLE_EQ(clock.Now().serial, 45292.25);

  clock.SetNow(Date{40000.5});
  EXPECT_EQ(clock.NowMs(), kHourMs * 6) << "SetNow moves the date only";
  EXPECT_EQ(clock.Now(), Date{40000.5});
  clock.Skip(kHourMs * 12);
  EXPECT_DOUBLE_EQ(clock.Now().serial, 40001.0);
}

TEST(SystemClockTest, SkipMovesMillisecondsAndFixedDate) {
  const Date start{45292.0};
  SystemClock clock(start);
  const std::int64_t before_ms = clock.NowMs();
  EXPECT_GE(clock.Now().serial, start.serial);

  clock.Skip(kHourMs * 24 * 3);
  EXPECT_GE(clock.NowMs() - before_ms, kHourMs * 24 * 3);
  EXPECT_GE(clock.Now().serial, start.serial + 3);
  // Only the few real milliseconds of this test come on top.
  EXPECT_LT(clock.Now().serial, start.serial + 3 + 1.0 / 24);
  EXPECT_FALSE(clock.IsManual());
}

// Now() without a fixed start is the machine's local time: checked against
// the UTC time read around it, shifted by the zone's offset.
TEST(SystemClockTest, NowIsLocalTimeAsDayNumber) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> saved_tz =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* tz;
    double offset_hours;  // POSIX zone names count west of UTC as positive
  };
  for (const Case& c : {Case{"UTC0", 0}, Case{"EST5", -5}, Case{"XST-9:30", 9.5}}) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    SystemClock clock;
    clock.Skip(kHourMs);
    const auto unix_ms = [] {
      using namespace std::chrono;
      return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    const std::int64_t before = unix_ms();
    const double now = clock.Now().serial;
    const std::int64_t after = unix_ms();
    const double shift = (c.offset_hours + 1) / 24;  // zone plus the skipped hour
    const double slack = 1e-9;
    EXPECT_GE(now, kUnixEpochDay + before / kMsPerDay + shift - slack);
    EXPECT_LE(now, kUnixEpochDay + after / kMsPerDay + shift + slack);
  }
  if (saved_tz) {
    setenv("TZ", saved_tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// ---------------------------------------------------------------- timers

TEST_F(EventLoopTest, DueTimersFireInDueOrderWithTiesById) {
  const TimerId a = loop_.SetTimer(30, Recorder());
  const TimerId b = loop_.SetTimer(20, Recorder());
  const TimerId c = loop_.SetTimer(20, Recorder());
  const TimerId d = loop_.SetTimer(10, Recorder());
  loop_.AdvanceBy(60);
  EXPECT_EQ(ticks_, (std::vector<Tick>{{d, 10},
                                       {b, 20},
                                       {c, 20},
                                       {d, 20},
                                       {a, 30},
                                       {d, 30},
                                       {b, 40},
                                       {c, 40},
                                       {d, 40},
                                       {d, 50},
                                       {a, 60},
                                       {b, 60},
                                       {c, 60},
                                       {d, 60}}));
  EXPECT_EQ(clock_.NowMs(), 60);
}

// Like a Windows timer: ticks that were missed come as one, and the next is
// an interval after the late one.
TEST(EventLoopLateTest, LateTimerFiresOnceAndRestartsItsInterval) {
  for (bool nested_loop : {false, true}) {
    SCOPED_TRACE(nested_loop ? "RunUntil" : "RunPending");
    ManualClock clock;
    EventLoop loop(clock, false);
    std::vector<Tick> ticks;
    const TimerId id = loop.SetTimer(10, [&](TimerId tick_id, std::int64_t now_ms) {
      ticks.push_back({tick_id, now_ms});
    });
    clock.Skip(35);
    if (nested_loop) {
      EXPECT_TRUE(loop.RunUntil([&] { return ticks.size() == 2; }, kLimitMs));
    } else {
      EXPECT_TRUE(loop.RunPending());
      EXPECT_FALSE(loop.RunPending());
      clock.Skip(9);
      EXPECT_FALSE(loop.RunPending());
      clock.Skip(1);
      EXPECT_TRUE(loop.RunPending());
    }
    EXPECT_EQ(ticks, (std::vector<Tick>{{id, 35}, {id, 45}}));
  }
}

TEST_F(EventLoopTest, IntervalBelowOneMillisecondIsOne) {
  loop_.SetTimer(0, Recorder());
  loop_.AdvanceBy(0);
  EXPECT_TRUE(ticks_.empty());
  EXPECT_TRUE(loop_.RunUntil([&] { return ticks_.size() == 3; }, kLimitMs));
  EXPECT_EQ(ticks_, (std::vector<Tick>{{1, 1}, {1, 2}, {1, 3}}));
}

TEST_F(EventLoopTest, IdsAreNeverReused) {
  const TimerId first = loop_.SetTimer(10, Recorder());
  EXPECT_TRUE(loop_.KillTimer(first));
  EXPECT_FALSE(loop_.KillTimer(first));
  EXPECT_FALSE(loop_.KillTimer(12345));
  const TimerId second = loop_.SetTimer(10, Recorder());
  EXPECT_NE(first, second);
  loop_.AdvanceBy(10);
  EXPECT_EQ(ticks_, (std::vector<Tick>{{second, 10}}));
}

// Every way of driving the loop, for the cases below.
enum class Driver { kAdvanceBy, kRunPending, kRunUntil };

void Drive(Driver driver, EventLoop& loop, ManualClock& clock, std::int64_t ms) {
  switch (driver) {
    case Driver::kAdvanceBy:
      loop.AdvanceBy(ms);
      break;
    case Driver::kRunPending:
      clock.Skip(ms);
      loop.RunPending();
      break;
    case Driver::kRunUntil:
      // A tick due exactly at the limit is past it; one more ms lets it run.
      loop.RunUntil([] { return false; }, ms + 1);
      break;
  }
}

// Three timers all due at 10 ms; the first one's tick kills `victim`. A
// killed timer never ticks again, even when it was already due in the same
// pass.
TEST(EventLoopKillTest, KilledDuringATickNeverTicksAgain) {
  struct Case {
    const char* name;
    int victim;                 // index into the three timers
    std::vector<int> expected;  // indexes of the timers that tick, in order
  };
  const std::vector<Case> cases = {
      {"itself", 0, {0, 1, 2, 1, 2}},
      {"a timer also due", 1, {0, 2, 0, 2}},
      {"the last timer due", 2, {0, 1, 0, 1}},
  };
  for (Driver driver : {Driver::kAdvanceBy, Driver::kRunPending, Driver::kRunUntil}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", driver " + std::to_string(static_cast<int>(driver)));
      ManualClock clock;
      EventLoop loop(clock, false);
      std::vector<TimerId> ids;
      std::vector<int> order;
      bool killed = false;
      for (int i = 0; i < 3; ++i) {
        ids.push_back(loop.SetTimer(10, [&, i](TimerId, std::int64_t) {
          order.push_back(i);
          if (i == 0 && !killed) {
            killed = true;
            EXPECT_TRUE(loop.KillTimer(ids[c.victim]));
          }
        }));
      }
      Drive(driver, loop, clock, 10);
      Drive(driver, loop, clock, 10);
      EXPECT_EQ(order, c.expected);
    }
  }
}

// A timer's proc runs a nested loop (a modal window) in which the same timer
// keeps ticking and finally kills itself while the outer tick is still on
// the stack.
TEST_F(EventLoopTest, TimerTicksInsideItsOwnNestedLoopAndMayKillItselfThere) {
  int depth = 0;
  int max_depth = 0;
  TimerId id = 0;
  id = loop_.SetTimer(100, [&](TimerId tick_id, std::int64_t now_ms) {
    ticks_.push_back({tick_id, now_ms});
    ++depth;
    max_depth = std::max(max_depth, depth);
    if (ticks_.size() == 1) {
      EXPECT_TRUE(loop_.RunUntil([&] { return ticks_.size() == 3; }, kLimitMs));
    } else if (ticks_.size() == 3) {
      EXPECT_TRUE(loop_.KillTimer(id));
    }
    --depth;
  });
  EXPECT_FALSE(loop_.RunUntil([] { return false; }, kLimitMs))
      << "nothing is left once the timer is gone";
  EXPECT_EQ(ticks_, (std::vector<Tick>{{id, 100}, {id, 200}, {id, 300}}));
  EXPECT_EQ(max_depth, 2);
  EXPECT_EQ(clock_.NowMs(), 300) << "no skipping once nothing is left";
}

TEST_F(EventLoopTest, TimerSetDuringATickWaitsForItsInterval) {
  std::vector<std::string> events;
  loop_.SetTimer(10, [&](TimerId id, std::int64_t now_ms) {
    events.push_back("outer@" + std::to_string(now_ms));
    loop_.KillTimer(id);
    loop_.SetTimer(5, [&](TimerId, std::int64_t inner_ms) {
      events.push_back("inner@" + std::to_string(inner_ms));
    });
  });
  clock_.Skip(10);
  EXPECT_TRUE(loop_.RunPending());
  EXPECT_EQ(events, (std::vector<std::string>{"outer@10"}));
  loop_.AdvanceBy(10);
  EXPECT_EQ(events, (std::vector<std::string>{"outer@10", "inner@15", "inner@20"}));
}

// ---------------------------------------------------------------- tasks

TEST_F(EventLoopTest, RunPendingRunsTasksQueuedBeforeItInOrder) {
  std::vector<int> order;
  loop_.Post([&] { order.push_back(1); });
  loop_.Post([&] {
    order.push_back(2);
    loop_.Post([&] { order.push_back(4); });
  });
  loop_.Post([&] { order.push_back(3); });
  EXPECT_TRUE(loop_.RunPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(loop_.RunPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(loop_.RunPending());
}

TEST_F(EventLoopTest, RunUntilStopsAsSoonAsDoneLeavingTheRestQueued) {
  int ran = 0;
  for (int i = 0; i < 5; ++i) loop_.Post([&] { ++ran; });
  EXPECT_TRUE(loop_.RunUntil([&] { return ran == 2; }, kLimitMs));
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(loop_.RunPending());
  EXPECT_EQ(ran, 5);
}

TEST_F(EventLoopTest, TasksPostedByTicksRunBeforeTheNextTick) {
  std::vector<std::string> events;
  loop_.SetTimer(100, [&](TimerId, std::int64_t now_ms) {
    events.push_back("tick@" + std::to_string(now_ms));
    loop_.Post([&] { events.push_back("task@" + std::to_string(clock_.NowMs())); });
  });
  loop_.AdvanceBy(250);
  EXPECT_EQ(events, (std::vector<std::string>{"tick@100", "task@100", "tick@200", "task@200"}));
  EXPECT_EQ(clock_.NowMs(), 250);
}

TEST_F(EventLoopTest, NestedLoopInATaskKeepsTimersTicking) {
  std::vector<std::string> events;
  loop_.SetTimer(50, Recorder());
  loop_.Post([&] {
    events.push_back("modal open");
    EXPECT_TRUE(loop_.RunUntil([&] { return ticks_.size() == 2; }, kLimitMs));
    events.push_back("modal closed@" + std::to_string(clock_.NowMs()));
  });
  loop_.Post([&] { events.push_back("after"); });
  EXPECT_TRUE(loop_.RunUntil([&] { return events.size() == 3; }, kLimitMs));
  // The task queued behind the modal one ran inside the nested loop.
  EXPECT_EQ(events, (std::vector<std::string>{"modal open", "after", "modal closed@100"}));
}

// ---------------------------------------------------------------- RunUntil limits

TEST_F(EventLoopTest, RunUntilWithNothingToDoReturnsAtOnce) {
  EXPECT_FALSE(loop_.RunUntil([] { return false; }));
  EXPECT_EQ(clock_.NowMs(), 0);
}

TEST(EventLoopLimitTest, RunUntilNeverSkipsPastItsLimit) {
  struct Case {
    std::int64_t interval;
    std::int64_t max_ms;
    std::size_t ticks;
  };
  for (const Case& c : {Case{300, 1000, 3}, Case{2000, 1000, 0}, Case{1, 5, 4}}) {
    SCOPED_TRACE("interval " + std::to_string(c.interval));
    ManualClock clock;
    clock.Skip(7);  // the limit counts from the call, not from 0
    EventLoop loop(clock, false);
    std::size_t ticks = 0;
    loop.SetTimer(
        c.interval, [&](TimerId, std::int64_t) { ++ticks; }, EventLoop::TimerKind::kBackground);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, c.max_ms));
    EXPECT_EQ(clock.NowMs(), 7 + c.max_ms);
    EXPECT_EQ(ticks, c.ticks);
  }
}

// ---------------------------------------------------------------- Settle

TEST_F(EventLoopTest, SettleWaitsForForegroundTimersOnly) {
  std::vector<std::string> events;
  loop_.SetTimer(
      100,
      [&](TimerId, std::int64_t now_ms) {
        events.push_back("background@" + std::to_string(now_ms));
      },
      EventLoop::TimerKind::kBackground);
  loop_.SetTimer(250, [&](TimerId id, std::int64_t now_ms) {
    events.push_back("foreground@" + std::to_string(now_ms));
    loop_.KillTimer(id);
    loop_.Post([&] { events.push_back("task"); });
  });
  EXPECT_EQ(loop_.ForegroundTimerCount(), 1u);
  EXPECT_TRUE(loop_.Settle(kLimitMs));
  EXPECT_EQ(events, (std::vector<std::string>{"background@100", "background@200", "foreground@250",
                                              "task"}));
  EXPECT_EQ(loop_.ForegroundTimerCount(), 0u);

  // Already settled: background timers alone do not keep it running.
  EXPECT_TRUE(loop_.Settle(kLimitMs));
  EXPECT_EQ(clock_.NowMs(), 250);
}

TEST_F(EventLoopTest, SettleGivesUpAtItsLimitWhileAForegroundTimerLives) {
  loop_.SetTimer(100, Recorder());
  EXPECT_FALSE(loop_.Settle(450));
  EXPECT_EQ(clock_.NowMs(), 450);
  EXPECT_EQ(ticks_.size(), 4u);
}

// ---------------------------------------------------------------- threads

TEST(EventLoopThreadTest, PostsFromManyThreadsArriveInOrderPerThread) {
  Reaper reaper;
  ManualClock clock;
  EventLoop loop(clock, false);
  constexpr int kThreads = 4;
  constexpr int kPosts = 2000;
  std::vector<std::vector<int>> received(kThreads);
  int total = 0;
  for (int t = 0; t < kThreads; ++t) loop.BeginOutsideWork();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        loop.Post([&, t, i] {
          received[t].push_back(i);
          ++total;
        });
      }
      loop.EndOutsideWork();
    });
  }
  EXPECT_TRUE(loop.RunUntil([&] { return total == kThreads * kPosts; }));
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(received[t][i], i);
  }
  EXPECT_EQ(clock.NowMs(), 0);
}

// While outside work is under way the loop waits for it instead of skipping
// to the next timer, and its end (with or without a posted result) lets the
// loop go on.
TEST(EventLoopThreadTest, OutsideWorkHoldsBackSkippingUntilItEnds) {
  for (bool post_result : {true, false}) {
    SCOPED_TRACE(post_result ? "posts a result" : "only ends");
    Reaper reaper;
    ManualClock clock;
    EventLoop loop(clock, false);
    std::vector<std::string> events;
    loop.SetTimer(100, [&](TimerId id, std::int64_t now_ms) {
      events.push_back("tick@" + std::to_string(now_ms));
      loop.KillTimer(id);
    });
    loop.BeginOutsideWork();
    std::mutex started_mutex;
    std::condition_variable started_cv;
    bool started = false;
    std::thread worker([&] {
      // Finishes only once the loop has had its chance to skip ahead.
      {
        std::unique_lock lock(started_mutex);
        started_cv.wait(lock, [&] { return started; });
      }
      if (post_result) {
        loop.Post([&] { events.push_back("result@" + std::to_string(clock.NowMs())); });
      }
      loop.EndOutsideWork();
    });
    loop.Post([&] {
      {
        std::lock_guard lock(started_mutex);
        started = true;
      }
      started_cv.notify_all();
    });
    EXPECT_TRUE(
        loop.RunUntil([&] { return !events.empty() && events.back().starts_with("tick"); }));
    worker.join();
    if (post_result) {
      EXPECT_EQ(events, (std::vector<std::string>{"result@0", "tick@100"}));
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"tick@100"}));
    }
  }
}

TEST(EventLoopThreadTest, PostWakesALoopWaitingInRealTimeForATimer) {
  Reaper reaper;
  SystemClock clock(Date{45292.0});
  EventLoop loop(clock, false);
  bool timer_ticked = false;
  loop.SetTimer(kHourMs, [&](TimerId, std::int64_t) { timer_ticked = true; });
  bool posted_ran = false;
  std::thread poster([&] { loop.Post([&] { posted_ran = true; }); });
  EXPECT_TRUE(loop.RunUntil([&] { return posted_ran; }));
  poster.join();
  EXPECT_FALSE(timer_ticked);
}

// On the system clock, skip_idle moves time straight to the next timer; the
// plain loop waits for it in real time (here only a millisecond).
TEST(EventLoopSystemClockTest, SkipIdleJumpsToTheNextTimer) {
  struct Case {
    bool skip_idle;
    std::int64_t interval;
  };
  for (const Case& c : {Case{true, 24 * kHourMs}, Case{false, 1}}) {
    SCOPED_TRACE(c.skip_idle ? "skip idle" : "real time");
    Reaper reaper;
    const Date start{45292.0};
    SystemClock clock(start);
    EventLoop loop(clock, c.skip_idle);
    const std::int64_t set_at = clock.NowMs();
    std::int64_t ticked_at = -1;
    loop.SetTimer(c.interval, [&](TimerId id, std::int64_t now_ms) {
      ticked_at = now_ms;
      loop.KillTimer(id);
    });
    EXPECT_TRUE(loop.RunUntil([&] { return ticked_at >= 0; }));
    EXPECT_GE(ticked_at - set_at, c.interval);
    EXPECT_GE(clock.Now().serial - start.serial, c.interval / kMsPerDay - 1e-9);
  }
}

}  // namespace
}  // namespace quovera::platform

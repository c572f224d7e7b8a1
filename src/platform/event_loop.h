// The one event loop of the user-interface thread: timers by id, posted
// tasks, and nested runs for modal windows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace quovera::platform {

using TimerId = std::uint32_t;

// Called on the loop thread with the timer's id and the clock's NowMs() at
// the tick, like a thread timer's callback with the system time.
using TimerProc = std::function<void(TimerId id, std::int64_t now_ms)>;
using Task = std::function<void()>;

class EventLoop {
 public:
  // Background timers (the host's application timer) tick like the others
  // but never keep Settle() from returning.
  enum class TimerKind { kForeground, kBackground };

  // `clock` must outlive the loop. With `skip_idle`, or with a manual clock,
  // the loop never waits for time to pass: when nothing but timers is pending
  // and no outside work is under way, it moves the clock straight to the
  // next due timer.
  EventLoop(Clock& clock, bool skip_idle);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Clock& clock() const { return clock_; }

  // Starts a periodic timer that first fires `interval_ms` from now (at
  // least 1 ms). Ids are never reused. REQUIRES: loop thread.
  TimerId SetTimer(std::int64_t interval_ms, TimerProc proc,
                   TimerKind kind = TimerKind::kForeground);

  // Stops a timer; no tick reaches it afterwards, even one already due.
  // Returns false for an unknown id. REQUIRES: loop thread.
  bool KillTimer(TimerId id);

  // Queues a task to run on the loop thread. Thread-safe.
  void Post(Task task);

  // Outside work (a page load on another thread) in progress: while any is,
  // the loop waits in real time for its result instead of skipping ahead.
  // Thread-safe.
  void BeginOutsideWork();
  void EndOutsideWork();

  // Runs tasks and timers until `done()` returns true; may be called from
  // inside a task or a tick (a modal window's loop). Returns false, without
  // waiting, when `done()` is false and nothing could ever make it true:
  // no task, no foreground or background timer, no outside work. Also
  // returns false once `max_ms` of clock time have passed (0: no limit).
  bool RunUntil(const std::function<bool()>& done, std::int64_t max_ms = 0);

  // Runs until no task is queued, no outside work is under way and no
  // foreground timer is left, or `max_ms` of clock time have passed.
  // Returns true when everything settled.
  bool Settle(std::int64_t max_ms);

  // Moves the clock forward by `ms`, firing every timer due on the way in
  // time order (tests).
  void AdvanceBy(std::int64_t ms);

  // Runs the queued tasks and the timers due now; true when anything ran.
  bool RunPending();

  std::size_t ForegroundTimerCount() const;

 private:
  struct Timer {
    std::int64_t interval_ms;
    std::int64_t due_ms;
    TimerProc proc;
    TimerKind kind;
  };

  bool RunOneTask();
  bool FireOneDueTimer();
  bool NextDue(std::int64_t* due) const;
  void WaitForTaskUntil(std::int64_t due_ms, bool has_due);

  Clock& clock_;
  bool skip_idle_;
  std::map<TimerId, Timer> timers_;
  TimerId next_id_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::atomic<int> outside_work_{0};
};

}  // namespace quovera::platform

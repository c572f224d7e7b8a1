#include "platform/event_loop.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace quovera::platform {

EventLoop::EventLoop(Clock& clock, bool skip_idle) : clock_(clock), skip_idle_(skip_idle) {}

// Tasks still queued are dropped: nobody is left to run them.
EventLoop::~EventLoop() = default;

TimerId EventLoop::SetTimer(std::int64_t interval_ms, TimerProc proc, TimerKind kind) {
  const std::int64_t interval = std::max<std::int64_t>(interval_ms, 1);
  const TimerId id = next_id_++;
  timers_.emplace(id, Timer{interval, clock_.NowMs() + interval, std::move(proc), kind});
  return id;
}

bool EventLoop::KillTimer(TimerId id) { return timers_.erase(id) > 0; }

void EventLoop::Post(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void EventLoop::BeginOutsideWork() { ++outside_work_; }

void EventLoop::EndOutsideWork() {
  --outside_work_;
  // Taking the lock orders this with a loop that has just checked the count
  // under it and is about to wait, so the wake-up cannot slip in between.
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

bool EventLoop::RunOneTask() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Run outside the lock: the task may post, or run a nested loop.
  if (task) task();
  return true;
}

bool EventLoop::FireOneDueTimer() {
  const std::int64_t now = clock_.NowMs();
  auto first = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The map is ordered by id, so keeping the first of equal due times
    // breaks ties by id.
    if (it->second.due_ms <= now &&
        (first == timers_.end() || it->second.due_ms < first->second.due_ms)) {
      first = it;
    }
  }
  if (first == timers_.end()) return false;
  const TimerId id = first->first;
  // Rescheduled before the call, the way a thread timer is reset when its
  // tick is taken from the queue: a tick that comes late moves the next one,
  // missed ticks are not made up, and a nested loop inside the proc sees the
  // timer as not due until its next interval has passed. The proc is copied
  // because it may kill its own timer (or set others) while it runs.
  first->second.due_ms = now + first->second.interval_ms;
  TimerProc proc = first->second.proc;
  if (proc) proc(id, now);
  return true;
}

bool EventLoop::NextDue(std::int64_t* due) const {
  bool found = false;
  for (const auto& [id, timer] : timers_) {
    if (!found || timer.due_ms < *due) {
      *due = timer.due_ms;
      found = true;
    }
  }
  return found;
}

void EventLoop::WaitForTaskUntil(std::int64_t due_ms, bool has_due) {
  std::unique_lock lock(mutex_);
  // Waiting on outside work ends when the work does, so the loop can go back
  // to skipping ahead.
  const bool on_outside_work = outside_work_ > 0;
  auto woken = [&] { return !tasks_.empty() || (on_outside_work && outside_work_ <= 0); };
  if (!has_due) {
    wake_.wait(lock, woken);
    return;
  }
  const std::int64_t wait_ms = std::max<std::int64_t>(due_ms - clock_.NowMs(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  wake_.wait_until(lock, deadline, woken);
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::int64_t max_ms) {
  const bool limited = max_ms > 0;
  const std::int64_t limit = clock_.NowMs() + max_ms;
  while (true) {
    if (done()) return true;
    const std::int64_t now = clock_.NowMs();
    if (limited && now >= limit) return false;
    if (RunOneTask()) continue;
    if (FireOneDueTimer()) continue;

    std::int64_t due = 0;
    const bool has_timer = NextDue(&due);
    if (outside_work_ > 0) {
      // A manual clock does not move while we wait, so only a task or the
      // end of the work can wake us.
      if (clock_.IsManual()) {
        WaitForTaskUntil(0, false);
      } else if (has_timer || limited) {
        const std::int64_t until = !has_timer ? limit : (limited ? std::min(due, limit) : due);
        WaitForTaskUntil(until, true);
      } else {
        WaitForTaskUntil(0, false);
      }
      continue;
    }
    if (!has_timer) return false;  // nothing could ever make done() true
    if (limited && due > limit) {
      // The next tick lies past the limit: time runs out first.
      if (clock_.IsManual() || skip_idle_) {
        clock_.Skip(limit - now);
        return false;
      }
      WaitForTaskUntil(limit, true);
      continue;
    }
    if (clock_.IsManual() || skip_idle_) {
      if (due > now) clock_.Skip(due - now);
      continue;
    }
    WaitForTaskUntil(due, true);
  }
}

bool EventLoop::Settle(std::int64_t max_ms) {
  return RunUntil(
      [this] {
        if (outside_work_ > 0 || ForegroundTimerCount() > 0) return false;
        std::lock_guard lock(mutex_);
        return tasks_.empty();
      },
      max_ms);
}

void EventLoop::AdvanceBy(std::int64_t ms) {
  const std::int64_t target = clock_.NowMs() + ms;
  while (true) {
    if (RunOneTask()) continue;
    std::int64_t due = 0;
    if (!NextDue(&due) || due > target) break;
    const std::int64_t now = clock_.NowMs();
    if (due > now) clock_.Skip(due - now);
    FireOneDueTimer();
  }
  const std::int64_t now = clock_.NowMs();
  if (target > now) clock_.Skip(target - now);
}

bool EventLoop::RunPending() {
  bool ran = false;
  // Only the tasks queued now: a task that posts another must not keep this
  // call from returning.
  std::size_t queued;
  {
    std::lock_guard lock(mutex_);
    queued = tasks_.size();
  }
  for (std::size_t i = 0; i < queued && RunOneTask(); ++i) ran = true;

  // Each timer due now ticks once, in due order. The set is fixed first;
  // a timer killed by an earlier tick is skipped.
  const std::int64_t now = clock_.NowMs();
  std::vector<std::pair<std::int64_t, TimerId>> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.due_ms <= now) due.emplace_back(timer.due_ms, id);
  }
  std::sort(due.begin(), due.end());
  for (const auto& [due_ms, id] : due) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.due_ms > now) continue;
    const std::int64_t tick_ms = clock_.NowMs();
    it->second.due_ms = tick_ms + it->second.interval_ms;
    TimerProc proc = it->second.proc;
    if (proc) proc(id, tick_ms);
    ran = true;
  }
  return ran;
}

std::size_t EventLoop::ForegroundTimerCount() const {
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(),
                    [](const auto& entry) { return entry.second.kind == TimerKind::kForeground; }));
}

}  // namespace quovera::platform

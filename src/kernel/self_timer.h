// A timer object on the user-interface thread's event loop. Its ticks
// reach only this object and never after it stopped or was destroyed; the
// loop's callback table takes the place of a code thunk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/event_loop.h"

namespace quovera::kernel {

class SelfTimer {
 public:
  // Created enabled, with interval 0, so nothing runs yet. `loop` must
  // outlive the timer.
  explicit SelfTimer(platform::EventLoop& loop) : loop_(loop) {}
  ~SelfTimer() { Stop(); }
  SelfTimer(const SelfTimer&) = delete;
  SelfTimer& operator=(const SelfTimer&) = delete;

  bool Enabled() const { return enabled_; }
  // Stores the value, stops and starts again when enabled with a non-zero
  // interval: writing true to a running timer restarts its countdown.
  void SetEnabled(bool enabled);

  std::int32_t Interval() const { return interval_; }
  // Forgets the first tick's time. 1 or more: stop, store, start when
  // enabled. 0: stop and store. Negative: nothing else changes.
  void SetInterval(std::int32_t interval_ms);

  bool Running() const { return timer_id_ != 0; }

  // The Timer event: seconds, to four decimals, since the first tick after
  // the last Interval assignment; the first tick reports 0. The handler may
  // destroy the timer.
  std::function<void(double elapsed_seconds)> on_timer;

 private:
  void Start();
  void Stop();
  void Tick(std::int64_t now_ms);

  platform::EventLoop& loop_;
  bool enabled_ = true;
  std::int32_t interval_ = 0;
  std::optional<std::int64_t> start_ms_;
  platform::TimerId timer_id_ = 0;
};

}  // namespace quovera::kernel

/*
 * Every setter stops the loop timer and restarts it through Start. Start registers a callback only
 * when none is registered, the timer is enabled and the interval is non-zero.
 */
#include "kernel/self_timer.h"

#include <cmath>

namespace quovera::kernel {

void SelfTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Stop();
  Start();
}

void SelfTimer::SetInterval(std::int32_t interval_ms) {
  start_ms_.reset();
  if (interval_ms >= 1) {
    Stop();
    interval_ = interval_ms;
    Start();
  } else if (interval_ms == 0) {
    Stop();
    interval_ = 0;
  }
}

void SelfTimer::Start() {
  if (timer_id_ != 0 || !enabled_ || interval_ == 0) return;
  timer_id_ =
      loop_.SetTimer(interval_, [this](platform::TimerId, std::int64_t now_ms) { Tick(now_ms); });
}

void SelfTimer::Stop() {
  if (timer_id_ == 0) return;
  loop_.KillTimer(timer_id_);
  timer_id_ = 0;
}

void SelfTimer::Tick(std::int64_t now_ms) {
  double elapsed = 0;
  if (!start_ms_) {
    start_ms_ = now_ms;
  } else {
    // Milliseconds become seconds rounded to four decimals: 1234.56 ms gives round(12345.6) =
    // 12346, then 12346 / 10000 = 1.2346 s.
    elapsed = std::round(static_cast<double>(now_ms - *start_ms_) * 10.0) / 10000.0;
  }
  // The handler may destroy this timer: nothing of it is touched after.
  auto handler = on_timer;
  if (handler) handler(elapsed);
}

}  // namespace quovera::kernel

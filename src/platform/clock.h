// Where "now" comes from: timers run on the clock's milliseconds and every
// date the system takes as the present comes from its Now().
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/variant.h"

namespace quovera::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds on a monotonic scale; timers are scheduled on it.
  virtual std::int64_t NowMs() const = 0;

  // The present local date and time as a day number with fraction. Moves in
  // step with NowMs().
  virtual Date Now() const = 0;

  // Moves the clock forward by `ms` without waiting: the event loop skips
  // idle time this way, tests advance time this way.
  virtual void Skip(std::int64_t ms) = 0;

  // True when time moves only through Skip: the event loop never waits on it.
  virtual bool IsManual() const = 0;
};

// Wall-clock time. Now() is the local time of the machine, or starts at
// `fixed_start` when one is given (a reproducible run) and moves on from
// there with the monotonic clock.
class SystemClock : public Clock {
 public:
  SystemClock();
  explicit SystemClock(Date fixed_start);
  std::int64_t NowMs() const override;
  Date Now() const override;
  void Skip(std::int64_t ms) override;
  bool IsManual() const override { return false; }

 private:
  std::int64_t RawMs() const;
  bool fixed_ = false;
  Date start_date_;
  std::int64_t start_ms_ = 0;
  std::int64_t skipped_ms_ = 0;
};

// A clock that stands still until told to move (tests).
class ManualClock : public Clock {
 public:
  explicit ManualClock(Date start = Date{45292.0});
  std::int64_t NowMs() const override { return ms_; }
  Date Now() const override;
  void Skip(std::int64_t ms) override { ms_ += ms; }
  bool IsManual() const override { return true; }
  void SetNow(Date now);  // jumps the date; NowMs keeps counting on

 private:
  Date start_;
  std::int64_t base_ms_ = 0;
  std::int64_t ms_ = 0;
};

}  // namespace quovera::platform

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/date.h"

namespace quovera::platform {
namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr std::int64_t kMsPerSecond = 1000;

// Day number of a calendar day (days since 30 December 1899).
double DayNumber(int year, unsigned month, unsigned day) {
  return MakeDate(year, static_cast<int>(month), static_cast<int>(day)).serial;
}

// Floor division, so that instants before 1970 still split into a whole
// second and a non-negative remainder.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The local date and time of the machine at `epoch_ms` (ms since 1970 UTC).
Date LocalDate(std::int64_t epoch_ms) {
  const std::int64_t seconds = FloorDiv(epoch_ms, kMsPerSecond);
  const std::int64_t rest_ms = epoch_ms - seconds * kMsPerSecond;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    // No local time for this instant: fall back to UTC, which is what the
    // machine would show with no time zone configured.
    gmtime_r(&t, &local);
  }
  const double day = DayNumber(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday));
  // tm_sec may be 60 on a leap second; it still belongs to the same day.
  const std::int64_t ms_of_day =
      (static_cast<std::int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) *
          kMsPerSecond +
      rest_ms;
  return Date{day + static_cast<double>(ms_of_day) / kMsPerDay};
}

// The skipped amount of a SystemClock: written on the loop thread, read by any.
std::int64_t ReadSkipped(const std::int64_t& skipped_ms) {
  // The member is not const; only the reading method is.
  return std::atomic_ref<std::int64_t>(const_cast<std::int64_t&>(skipped_ms)).load();
}

}  // namespace

SystemClock::SystemClock() : start_ms_(RawMs()) {}

SystemClock::SystemClock(Date fixed_start)
    : fixed_(true), start_date_(fixed_start), start_ms_(RawMs()) {}

std::int64_t SystemClock::RawMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::NowMs() const { return RawMs() + ReadSkipped(skipped_ms_); }

Date SystemClock::Now() const {
  if (fixed_) {
    const std::int64_t elapsed = RawMs() - start_ms_ + ReadSkipped(skipped_ms_);
    return Date{start_date_.serial + static_cast<double>(elapsed) / kMsPerDay};
  }
  using namespace std::chrono;
  const std::int64_t epoch_ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return LocalDate(epoch_ms + ReadSkipped(skipped_ms_));
}

// The loop thread skips while other threads (page loads) may read the time,
// so the skipped amount is written atomically.
void SystemClock::Skip(std::int64_t ms) { std::atomic_ref<std::int64_t>(skipped_ms_) += ms; }

ManualClock::ManualClock(Date start) : start_(start) {}

Date ManualClock::Now() const {
  return Date{start_.serial + static_cast<double>(ms_ - base_ms_) / kMsPerDay};
}

void ManualClock::SetNow(Date now) {
  start_ = now;
  base_ms_ = ms_;
}

}  // namespace quovera::platform

// Clean-up that runs on every way out of a scope, thrown exceptions
// included: give back the cursor, restore a flag, close a store.
#pragma once

#include <utility>

namespace quovera::platform {

template <typename Callback>
class ScopeGuard {
 public:
  explicit ScopeGuard(Callback callback) : callback_(std::move(callback)) {}
  ~ScopeGuard() {
    if (armed_) callback_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The clean-up will not run.
  void Dismiss() { armed_ = false; }

 private:
  Callback callback_;
  bool armed_ = true;
};

// Sets `flag` to `value` for the scope and gives it back its former value
// on the way out.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace quovera::platform

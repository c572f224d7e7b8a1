// The cost of a ticker's holdings, summed while the host replays the
// ticker's transactions into the plug-in object's holdings callbacks.
#pragma once

#include <memory>

#include "host/api/host_api.h"
#include "platform/variant.h"

namespace quovera::analytics {

class HoldingsCost {
 public:
  // `sink` is the plug-in object: the host calls its OnCBAddHoldings and
  // OnCBSubtractHoldings by name, and those call Add and Subtract here.
  explicit HoldingsCost(std::weak_ptr<platform::Dispatch> sink = {}) : sink_(std::move(sink)) {}
  void set_sink(std::weak_ptr<platform::Dispatch> sink) { sink_ = std::move(sink); }

  // Replays the ticker's holdings up to `until` and answers their cost.
  double Replay(const host::TickerPtr& ticker, platform::Date until);

  // The two callbacks: a lot bought (its transaction's "Total"; a return of
  // capital its "Price"), shares of a lot sold (the lot's price per share).
  // Throw platform::DispatchError ("Object required") for a wrong object.
  void Add(const platform::Variant& transaction);
  void Subtract(const platform::Variant& lot, const platform::Variant& shares);

  double cost() const { return cost_; }

 private:
  std::weak_ptr<platform::Dispatch> sink_;
  double cost_ = 0;
};

}  // namespace quovera::analytics

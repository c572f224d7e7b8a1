// "Update Funds": every configured ticker's page is loaded in turn, its
// values are read and stored, a day is written into its local history, and
// at the end the stored quotes are applied to the host's tickers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analytics/refresh.h"
#include "kernel/plugin_context.h"
#include "kernel/self_timer.h"
#include "ui/form2.h"

namespace quovera::features {

// The time-out of a whole cycle gives each of `tickers` rows this much.
std::int32_t TimeoutAllowancePerTicker(long tickers);

class UpdateCycle {
 public:
  // `state` names what the plug-in object owns: the stores, the holdings
  // cost and the plug-in database connection, which the cycle opens.
  UpdateCycle(const kernel::PluginContext& context, const analytics::RefreshState& state)
      : context_(context), state_(state) {}
  ~UpdateCycle();
  UpdateCycle(const UpdateCycle&) = delete;
  UpdateCycle& operator=(const UpdateCycle&) = delete;

  // The command. Opens the plug-in database and its two configuration
  // tables, arms the time-out, loads every configured page, applies the
  // stored quotes, and shows "Tickers have been updated." unless the
  // time-out fired or something failed. Always closes what it opened and
  // gives the cursor back. A progress line tells the user what happens to
  // each configured page: the values as stored, or why one was not; a page
  // that failed (not loaded, moved, a bad address, cut by the time-out, its
  // reading stopped) is also reported as an error, and the next page goes
  // on. A day is written into the local history only for a page that was
  // read and whose "Last Trade", where configured, was read too.
  void RunUpdateCycle();

 private:
  void UpdateAllTickers();
  // A progress line for each ticker of the document that no configured
  // page serves: its quote is left as it was.
  void ReportTickersWithoutAPage();
  void Form2_DocumentComplete(const std::string& url);
  void form2_NavigateError(const std::string& url, int status_code);
  void timer2_Timer();
  // A configured page that gave nothing: a progress line, and an error
  // report so that the command can say the update failed in part.
  void PageFailed(const std::string& cause);
  bool TimedOut() const { return !timer2_ || !timer2_->Enabled(); }

  const kernel::PluginContext& context_;
  analytics::RefreshState state_;
  storage::Recordset tickers_, values_;
  std::unique_ptr<kernel::SelfTimer> timer2_;
  std::unique_ptr<ui::Form2> form2_;
  bool page_pending_ = false;
  platform::Cursor saved_cursor_ = platform::Cursor::kDefault;
  std::string ticker_, site_;
  platform::BrowserEngine engine_ = platform::BrowserEngine::kCurl;  // the page's

  // Whether the current page was read, with the day of its values known.
  bool page_read_ = false;
  // What the progress summary counts: pages read, pages that failed, pages
  // without values to read.
  int loaded_ = 0, failed_ = 0, skipped_ = 0;
};

}  // namespace quovera::features

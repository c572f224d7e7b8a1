/*
 * Runs one update pass over the configured tickers. RunUpdateCycle opens the plug-in database and
 * its "tickers" and "tickervalues" tables, and starts a self-timer sized by the ticker count.
 * UpdateAllTickers then loads each row's page in a modal Form2 window. The window callbacks
 * (Form2_DocumentComplete, form2_NavigateError) and the timer tick (timer2_Timer) each end that
 * modal wait by unloading the window, and they share page_pending_, page_read_, ticker_, site_ and
 * engine_ with the loop. The counters loaded_, failed_ and skipped_ feed the closing summary, and
 * a null timer2_ is how the loop and RunUpdateCycle learn that the time-out fired.
 */
#include "features/update_cycle.h"

#include <cctype>
#include <functional>
#include <set>

#include "analytics/refresh.h"
#include "kernel/files.h"
#include "pages/page_extraction.h"
#include "platform/debug_log.h"
#include "platform/scope_guard.h"
#include "platform/text.h"
#include "storage/history_writer.h"
#include "storage/page_engines.h"
#include "storage/safe_table_name.h"

namespace quovera::features {
namespace {

using platform::Variant;

// Null and empty variants both give "", so a missing ticker or site field becomes an empty string
// without calling ToText.
std::string Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? std::string() : v.ToText();
}

// Turns a navigation status into the cause shown in progress lines: the three platform codes get
// words, and any other value is treated as a server answer, so 404 gives "the server answered
// 404".
std::string Describe(int status) {
  switch (status) {
    case platform::kNavigationFailed:
      return "the page could not be loaded";
    case platform::kBodyTooLarge:
      return "the page is too large";
    case platform::kBadAddress:
      return "the address is not one a browser can load";
    default:
      return "the server answered " + std::to_string(status);
  }
}

}  // namespace

// Share of the whole-cycle interval given to each ticker, stepping down as the list grows: 3
// tickers give 3 × 30000 = 90000, 8 give 8 × 15000 = 120000, and 12 give 12 × 10000 = 120000.
std::int32_t TimeoutAllowancePerTicker(long tickers) {
  if (tickers < 5) return 30000;
  if (tickers <= 8) return 15000;
  return 10000;
}

// Releases the window before the timer; form2_ is normally already gone, because RunUpdateCycle's
// guard resets it.
UpdateCycle::~UpdateCycle() {
  form2_.reset();
  timer2_.reset();
}

void UpdateCycle::RunUpdateCycle() {
  // The previous cursor is kept in saved_cursor_ so that both the guard and timer2_Timer can put
  // it back.
  saved_cursor_ = context_.ui().SetCursor(platform::Cursor::kWait);
  // Clean-up on every way out: the cursor, the window, the store.
  platform::ScopeGuard clean_up([this] {
    context_.ui().SetCursor(saved_cursor_);
    form2_.reset();
    // These pointers in state_ name tickers_ and values_, so they are cleared before those
    // recordsets close.
    state_.tickers = nullptr;
    state_.values = nullptr;
    tickers_.Close();
    values_.Close();
    state_.database.reset();
  });
  // Counters restart at zero on each run; both the summary and the stopped-after line read them.
  loaded_ = failed_ = skipped_ = 0;
  bool completed = false;
  try {
    state_.database = storage::Database::Open(kernel::PluginDatabasePath(context_));
    tickers_ = state_.database->OpenTable("tickers");
    values_ = state_.database->OpenTable("tickervalues");
    // RefreshPortfolios reaches the configuration tables through these pointers.
    state_.tickers = &tickers_;
    state_.values = &values_;

    const long rows = tickers_.RecordCount();
    timer2_ = std::make_unique<kernel::SelfTimer>(context_.loop());
    timer2_->on_timer = [this](double) { timer2_Timer(); };
    // Whole-cycle time-out: the row count times the per-ticker allowance, e.g. 4 rows × 30000 =
    // 120000.
    timer2_->SetInterval(static_cast<std::int32_t>(rows * TimeoutAllowancePerTicker(rows)));
    timer2_->SetEnabled(true);

    UpdateAllTickers();
    ReportTickersWithoutAPage();
    analytics::RefreshPortfolios(context_, state_, analytics::RefreshMode::kApplyQuotes, "");
    const std::string summary =
        "Updated " + std::to_string(loaded_) + " of " + std::to_string(rows) + " configured pages" +
        (failed_ ? ", " + std::to_string(failed_) + " failed" : std::string()) +
        (skipped_ ? ", " + std::to_string(skipped_) + " without values to read" : std::string()) +
        ".";
    // timer2_ is null only after timer2_Timer ran. The summary still shows what was done, and the
    // throw skips the success message; the catch then adds the stopped-after line, because the
    // database is open.
    if (!timer2_) {
      context_.ui().ShowProgress(summary);
      throw platform::DispatchError("the update timed out");
    }
    timer2_->SetEnabled(false);
    completed = true;
    context_.ui().ShowProgress(summary);
    context_.ui().ShowMessage("Tickers have been updated.");
  } catch (const std::exception& e) {
    platform::LogSwallowed("RunUpdateCycle", e);
    // A failure before the database opened shows no stopped-after line, and after a finished run
    // `completed` blocks it.
    if (!completed && state_.database) {
      context_.ui().ShowProgress("The update stopped after " + std::to_string(loaded_) + " pages.");
    }
  }
}

// The line names the current ticker_ and site_, so this must be called while they still describe
// the failing page.
void UpdateCycle::PageFailed(const std::string& cause) {
  ++failed_;
  const std::string line = ticker_ + "  " + site_ + "  " + cause;
  context_.ui().ShowProgress(line);
  context_.ui().ReportError(line);
}

void UpdateCycle::UpdateAllTickers() {
  try {
    tickers_.MoveFirst();
    // TimedOut is checked before each page, so no new window opens after the time-out.
    while (!tickers_.IsEOF() && !TimedOut()) {
      ticker_ = Text(tickers_.Field("ticker"));
      site_ = Text(tickers_.Field("downloadsite"));
      // A ticker row with no matching (ticker, site) row in tickervalues has nothing to read, so
      // it counts as skipped, not failed.
      if (!values_.Seek({Variant(ticker_), Variant(site_)})) {
        ++skipped_;
        context_.ui().ShowProgress(ticker_ + "  " + site_ + "  skipped: no values configured");
        tickers_.MoveNext();
        continue;
      }
      // page_pending_ marks the page as awaiting its callback; whichever of completion, navigation
      // error or time-out comes first clears it, and later completions are then ignored.
      page_pending_ = true;
      page_read_ = false;
      // The engine remembered in the database for this ticker and site goes through
      // EngineForUpdate before the browser is made.
      engine_ = storage::EngineForUpdate(
          context_.services.engines, storage::RememberedEngine(*state_.database, ticker_, site_));
      form2_ = std::make_unique<ui::Form2>(context_.loop(), context_.services.new_browser(engine_));
      form2_->DocumentComplete = [this](const std::string& url) { Form2_DocumentComplete(url); };
      form2_->NavigateError = [this](const std::string& url, int status) {
        form2_NavigateError(url, status);
      };
      // Navigate is tried a second time before the address is given up.
      if (!form2_->Navigate(site_) && !form2_->Navigate(site_)) {
        // One bad address costs its own ticker only.
        page_pending_ = false;
        PageFailed("abandoned: the address \"" + site_ + "\" is not one a browser can load");
        form2_.reset();
        tickers_.MoveNext();
        continue;
      }
      // ShowModal returns once the window is unloaded, by a callback, the timer tick or an
      // exception handler.
      form2_->ShowModal();
      // A page still pending after the time-out got no callback, so it is the time-out that failed
      // it.
      if (page_pending_ && TimedOut()) {
        page_pending_ = false;
        PageFailed("not read: the update timed out while the page loaded");
      }

      // The day goes into the history only when this page gave its values
      // and, where one is configured, the day they belong to.
      if (page_read_) {
        // The day's figures are read back from the ticker row, with its Price used as the close.
        storage::DayValues day = {tickers_.Field("Open"), tickers_.Field("High"),
                                  tickers_.Field("Low"), tickers_.Field("Price"),
                                  tickers_.Field("Volume")};
        const Variant last_trade = tickers_.Field("Last Trade");
        // A missing Last Trade passes serial 0, which SaveLocalHistoryDay replaces with the
        // current time.
        const platform::Date date =
            last_trade.IsNull() || last_trade.IsEmpty() ? platform::Date{0} : last_trade.ToDate();
        storage::SaveLocalHistoryDay(context_, state_.database, storage::SafeTableName(ticker_),
                                     day, date);
      }
      tickers_.MoveNext();
    }
    // What the time-out left unread is named, one line a page.
    for (; !tickers_.IsEOF(); tickers_.MoveNext()) {
      ticker_ = Text(tickers_.Field("ticker"));
      site_ = Text(tickers_.Field("downloadsite"));
      if (!values_.Seek({Variant(ticker_), Variant(site_)})) continue;
      PageFailed("not loaded: the update timed out before this page");
    }
  } catch (const std::exception& e) {
    platform::LogSwallowed("UpdateAllTickers", e);
    // Unloading ends any modal wait the exception left open.
    if (form2_) form2_->Unload();
  }
}

void UpdateCycle::ReportTickersWithoutAPage() {
  try {
    std::set<std::string> configured;
    for (tickers_.MoveFirst(); !tickers_.IsEOF(); tickers_.MoveNext()) {
      // Keys are upper-cased, so a ticker configured as "abc" serves the host symbol "ABC".
      configured.insert(platform::AsciiUpper(Text(tickers_.Field("ticker"))));
    }
    std::set<std::string> reported;
    std::function<void(const host::FolderPtr&)> walk = [&](const host::FolderPtr& folder) {
      for (const host::TickerPtr& ticker : folder->Tickers()) {
        const std::string symbol = Text(ticker->GetProperty("Symbol"));
        const std::string key = platform::AsciiUpper(symbol);
        // A symbol that sits in several folders is reported once, through the reported set.
        if (configured.count(key) != 0 || !reported.insert(key).second) continue;
        context_.ui().ShowProgress(symbol + "  not updated: no page is configured for it");
      }
      // Subfolders are walked recursively, so tickers at any depth are checked.
      for (const host::FolderPtr& sub : folder->Folders()) walk(sub);
    };
    for (const host::FolderPtr& portfolio : context_.ActiveDocument()->Folders()) walk(portfolio);
  } catch (const std::exception& e) {
    platform::LogSwallowed("ReportTickersWithoutAPage", e);
  }
}

void UpdateCycle::Form2_DocumentComplete(const std::string& url) {
  // Only the first completion of a pending page is read; once the page has ended, later
  // completions do nothing.
  if (!page_pending_) return;
  // The comparison ignores case, so a server that only changes the case of the address still
  // counts as the configured page.
  if (platform::AsciiUpper(url) != platform::AsciiUpper(site_)) {
    // The page moved elsewhere: its values would be read from a page
    // nobody configured, so it is abandoned like a failed load and the
    // cycle goes on.
    page_pending_ = false;
    PageFailed("abandoned: the page moved to " + url);
    form2_->Unload();
    return;
  }
  page_pending_ = false;
  if (tickers_.IsEOF() || values_.IsEOF()) return;  // the time-out ends the window
  auto document = form2_->Document();
  pages::ExtractionResult result;
  if (document) {
    result = pages::ReadConfiguredValues(*document, tickers_, values_);
  } else {
    result.error = "the page has no document";
  }
  if (result.timed_out) {  // nothing of the page was stored
    PageFailed(std::string("abandoned: ") + pages::kReadingTimedOut);
    form2_->Unload();
    return;
  }
  std::string read;
  bool day_known = true;
  // Builds the progress text value by value, e.g. Price with its stored value, then Volume with
  // its outcome and ("n/a"); the raw text is added only for number and date failures.
  for (const pages::ExtractedValue& value : result.values) {
    // A price the page did not give leaves nothing new for the day.
    if (value.value_type == "Price" && !value.stored) day_known = false;
    if (!read.empty()) read += ", ";
    read += value.value_type + " ";
    if (value.stored) {
      read += pages::FormatStoredValue(value.value, context_.decimal_separator);
      continue;
    }
    // A value whose outcome is kNoPageDay also leaves the day unknown, so no history day is
    // written for the page.
    if (value.outcome == pages::ValueOutcome::kNoPageDay) day_known = false;
    read += pages::DescribeOutcome(value.outcome);
    if (value.outcome == pages::ValueOutcome::kNotANumber ||
        value.outcome == pages::ValueOutcome::kNotADate) {
      read += " (\"" + value.text + "\")";
    }
  }
  // A page read as less than its markup says so: values in its tables
  // were not to be found.
  if (document && !document->Simplified().empty()) {
    read += std::string(read.empty() ? "" : "; ") + document->Simplified();
  }
  // The engine is named only when it is not curl.
  if (engine_ != platform::BrowserEngine::kCurl) {
    read += std::string(read.empty() ? "" : "; ") + "read with " +
            std::string(platform::EngineName(engine_));
  }
  const std::string line = ticker_ + "  " + site_ + "  " + (read.empty() ? "no value" : read);
  // UpdateAllTickers writes the history day only when this is true: no error, and the day is
  // known.
  page_read_ = day_known && result.error.empty();
  if (!result.error.empty()) {
    context_.ui().ShowMessage("Error read data for Ticker " + ticker_ + " : " + result.error);
    // On error, the text read so far goes into the failure line ahead of the cause.
    PageFailed(read + (read.empty() ? "" : "; ") + "stopped: " + result.error);
  } else {
    ++loaded_;
    context_.ui().ShowProgress(line);
  }
  // Unloading ends ShowModal in UpdateAllTickers, whichever way the page went.
  form2_->Unload();
}

void UpdateCycle::form2_NavigateError(const std::string&, int status_code) {
  page_pending_ = false;
  // form2_ may already be gone, and then the cause is empty.
  const std::string cause = form2_ ? form2_->ErrorCause() : std::string();
  std::string detail = cause;
  if (engine_ != platform::BrowserEngine::kCurl) {
    // Which engine failed tells the user where to look.
    detail = std::string(platform::EngineName(engine_)) + (cause.empty() ? "" : ": " + cause);
  }
  // With curl, status 404 and no cause, this gives "abandoned: the server answered 404"; another
  // engine adds its name, and any cause, in parentheses.
  PageFailed("abandoned: " + Describe(status_code) + (detail.empty() ? "" : " (" + detail + ")"));
  if (form2_) form2_->Unload();
}

// Fires when the whole-cycle interval runs out: it restores the cursor, tells the user, and
// unloads the window so that ShowModal returns.
void UpdateCycle::timer2_Timer() {
  try {
    context_.ui().SetCursor(saved_cursor_);
    context_.ui().ShowMessage("There is a Time-out in the Update process !");
    // Disabled before the unload, so TimedOut already holds even if the unload throws.
    timer2_->SetEnabled(false);
    if (form2_) form2_->Unload();
  } catch (const std::exception& e) {
    platform::LogSwallowed("UpdateCycle::timer2_Timer", e);
  }
  timer2_.reset();  // this tick's own timer; nothing of it is used after
}

}  // namespace quovera::features

// What the system shows the user and asks of them: message boxes, Yes/No
// questions, the wait cursor and the small dialogs of the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"
#include "platform/window.h"

namespace quovera::platform {
class EventLoop;
}

namespace quovera::platform {

// A question the user could not be asked (no terminal and no standing
// answer). Commands let it end them with its message.
class NoAnswerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Cursor { kDefault, kWait };

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A plain message box with an OK button. Returns when the user has seen it.
  virtual void ShowMessage(std::string_view text) = 0;

  // One line of progress of a long command (a ticker updated, a page
  // abandoned), shown as it happens.
  virtual void ShowProgress(std::string_view line) = 0;

  // How far a long computation is: `done` of `total` steps ("days"). Shown
  // only where a person watches a long run; the default shows nothing.
  virtual void ShowWorkDone(std::string_view what, long done, long total) {
    (void)what, (void)done, (void)total;
  }

  // A failure worth knowing that must not stop the work (a history day the
  // database refused): written to the error output, no box to click away.
  virtual void ReportError(std::string_view text) = 0;

  // A question with Yes and No buttons; true for Yes.
  // Throws NoAnswerError when there is nobody to answer.
  virtual bool AskYesNo(std::string_view question) = 0;

  // Sets the cursor and returns the one it replaces, for restoring later.
  virtual Cursor SetCursor(Cursor cursor) = 0;

  // A file-open dialog; nullopt when cancelled.
  virtual std::optional<std::string> AskFileName(std::string_view title,
                                                 std::string_view filter) = 0;

  // A data-link dialog: a connection string; nullopt when cancelled.
  virtual std::optional<std::string> AskConnectionString(std::string_view title) = 0;

  // A choice from a list: the zero-based index; nullopt when cancelled.
  virtual std::optional<std::size_t> AskChoice(std::string_view title,
                                               const std::vector<std::string>& items) = 0;

  // A date picker starting at `initial`; nullopt when cancelled.
  virtual std::optional<Date> AskDate(std::string_view prompt, Date initial) = 0;

  // Shows `window` modally and lets the person work in it; returns when it
  // is closed. While the window works on its own, `loop` runs.
  virtual void ShowWindow(Window& window, EventLoop& loop) = 0;

  // A line of text starting at `initial`; nullopt when cancelled.
  virtual std::optional<std::string> AskText(std::string_view prompt, std::string_view initial) = 0;
};

}  // namespace quovera::platform

// A user interface that plays a script (tests): every message, question and
// dialog is recorded in order, and the answers come from a queue filled
// beforehand.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_interface.h"

namespace quovera::platform {

class ScriptedUserInterface : public UserInterface {
 public:
  enum class Kind {
    kMessage,
    kQuestion,
    kFileName,
    kConnectionString,
    kChoice,
    kDate,
    kText,
    kCursor,
    kError,
    kProgress,
    kWindow
  };

  // One interaction: the message or the question, the title of a dialog, the
  // prompt of a date or text; for kCursor "Wait" or "Default".
  struct Entry {
    Kind kind;
    std::string text;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Answers, used in the order queued. A question whose next answer is of
  // another kind, or that finds none, throws NoAnswerError naming it.
  void QueueYesNo(bool yes);
  void QueueFileName(std::optional<std::string> file_name);
  void QueueConnectionString(std::optional<std::string> connection_string);
  void QueueChoice(std::optional<std::size_t> index);
  void QueueDate(std::optional<Date> date);
  void QueueText(std::optional<std::string> text);
  // What the person does in the next window shown; without one queued a
  // window cannot be shown.
  void QueueWindow(std::function<void(Window&, EventLoop&)> actions);

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<std::string> messages() const;
  std::vector<std::string> errors() const;  // the texts of the kError entries
  std::vector<std::string> progress()
      const;  // the lines of the kProgress entries  // the texts of the kMessage entries
  std::size_t pending_answers() const { return answers_.size(); }
  Cursor cursor() const { return cursor_; }

  // Forgets the recorded entries; queued answers stay.
  void Clear();

  // Called after a message is recorded, while the "message box" is up.
  std::function<void()> on_message;

  void ShowMessage(std::string_view text) override;
  void ReportError(std::string_view text) override;
  void ShowProgress(std::string_view line) override;
  bool AskYesNo(std::string_view question) override;
  Cursor SetCursor(Cursor cursor) override;
  std::optional<std::string> AskFileName(std::string_view title, std::string_view filter) override;
  std::optional<std::string> AskConnectionString(std::string_view title) override;
  // Throws std::out_of_range when the queued index is not one of `items`.
  std::optional<std::size_t> AskChoice(std::string_view title,
                                       const std::vector<std::string>& items) override;
  std::optional<Date> AskDate(std::string_view prompt, Date initial) override;
  std::optional<std::string> AskText(std::string_view prompt, std::string_view initial) override;
  void ShowWindow(Window& window, EventLoop& loop) override;

 private:
  struct Answer {
    Kind kind = Kind::kQuestion;
    bool yes = false;
    std::optional<std::string> text;
    std::optional<std::size_t> index;
    std::optional<Date> date;
  };

  // Records the interaction, then takes the next answer, which must be of
  // `kind`.
  Answer Take(Kind kind, std::string_view text);

  std::vector<Entry> entries_;
  std::deque<Answer> answers_;
  std::deque<std::function<void(Window&, EventLoop&)>> windows_;
  Cursor cursor_ = Cursor::kDefault;
};

}  // namespace quovera::platform

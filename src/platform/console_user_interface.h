// The user interface of the command-line shell: messages go to a stream,
// questions are asked on the terminal, or answered by a standing answer
// (--yes / --no), or cannot be asked at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_editor.h"
#include "platform/user_interface.h"

namespace quovera::platform {

class ConsoleUserInterface : public UserInterface {
 public:
  // `interactive`: somebody reads `out` and types on `in`. `standing_answer`
  // answers every yes/no question without asking. `in` and `out` must
  // outlive this object.
  ConsoleUserInterface(std::istream& in, std::ostream& out, bool interactive,
                       std::optional<bool> standing_answer);

  // Prints the text as it is, on a line of its own.
  void ShowMessage(std::string_view text) override;
  void ReportError(std::string_view text) override;
  void ShowProgress(std::string_view line) override;
  // On a terminal (standard error is one), once the work has lasted a
  // second: one line rewritten in place, "what: done of total", ended when
  // done reaches total. Elsewhere nothing.
  void ShowWorkDone(std::string_view what, long done, long total) override;

  // The standing answer (echoed after the question), else the typed one:
  // y, yes, n or no in any case, asked again for anything else. Throws
  // NoAnswerError without a terminal, or at the end of the input.
  bool AskYesNo(std::string_view question) override;

  Cursor SetCursor(Cursor cursor) override;  // remembered only

  // The dialogs read one line each; without a terminal they throw
  // NoAnswerError. An empty line or the end of the input cancels, except
  // where an initial value is offered: there an empty line keeps it.
  std::optional<std::string> AskFileName(std::string_view title, std::string_view filter) override;
  std::optional<std::string> AskConnectionString(std::string_view title) override;
  // Items are listed from 1; the answer is the number of one of them.
  std::optional<std::size_t> AskChoice(std::string_view title,
                                       const std::vector<std::string>& items) override;
  // A day as yyyy-mm-dd (at midnight); empty keeps `initial`.
  std::optional<Date> AskDate(std::string_view prompt, Date initial) override;
  // Empty keeps `initial`.
  std::optional<std::string> AskText(std::string_view prompt, std::string_view initial) override;

  // What to do in the window with this caption instead of asking: type the
  // fields, click the button, wait, then type the fields of `after` (edits
  // made once the click's work is done). The window's output fields are
  // printed after each step.
  struct WindowScript {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string click;
    std::vector<std::pair<std::string, std::string>> after;
  };
  void SetWindowScript(std::string caption, WindowScript script);

  // Reads the answers with `reader` instead of from `in` (line editing on a
  // terminal).
  void SetLineReader(LineReader reader) { line_reader_ = std::move(reader); }
  // Answers the next file, connection-string or text dialog titled `title`
  // with `answer` instead of asking (once), as a command-line option does.
  void SetDialogAnswer(std::string title, std::string answer);

  // With a script: as the script says. Interactive: asks for each field
  // (an empty line keeps it), offers the buttons, prints the outputs, until
  // an empty choice closes the window. Otherwise throws NoAnswerError.
  void ShowWindow(Window& window, EventLoop& loop) override;

  // How many failures ReportError has reported, so that a command can end
  // with a status that says some part of it failed.
  int errors_reported() const { return errors_reported_; }

  // The text of the last message box, empty before any.
  const std::string& last_message() const { return last_message_; }

  // The output fields of a window as last printed (label, value), empty
  // before any window has printed them.
  const std::vector<std::pair<std::string, std::string>>& last_window_outputs() const {
    return last_window_outputs_;
  }

 private:
  // Prints `prompt`, reads a line without its line end and surrounding
  // blanks; nullopt at the end of the input.
  std::optional<std::string> ReadLine(std::string_view prompt);
  // Throws NoAnswerError unless there is a terminal to ask `what` on.
  void RequireTerminal(std::string_view what, std::string_view title) const;

  std::istream& in_;
  std::ostream& out_;
  std::ostream* err_ = &std::cerr;
  std::vector<std::pair<std::string, WindowScript>> window_scripts_;
  LineReader line_reader_;
  std::vector<std::pair<std::string, std::string>> dialog_answers_;
  // The answer set for the dialog titled `title`, taken out of the list.
  std::optional<std::string> TakeDialogAnswer(std::string_view title);
  bool interactive_;
  std::optional<bool> standing_answer_;
  Cursor cursor_ = Cursor::kDefault;
  int errors_reported_ = 0;
  std::string last_message_;
  std::vector<std::pair<std::string, std::string>> last_window_outputs_;
  // The work ShowWorkDone follows: when it began, whether a line is shown.
  std::chrono::steady_clock::time_point work_started_, work_written_;
  bool work_shown_ = false;
  bool work_running_ = false;
};

}  // namespace quovera::platform

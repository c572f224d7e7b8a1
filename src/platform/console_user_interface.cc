/*
 * Carries out user interaction on text streams: messages and prompts go to out_, errors and a
 * progress line go to err_, and answers come from in_ or from line_reader_ when one is set.
 * Questions first look for pre-set answers: a standing yes/no answer, dialog answers queued by
 * title and window scripts queued by caption, each queued one used once. Without one, a question
 * needs interactive_ and otherwise throws NoAnswerError. Button work in a window runs on the
 * EventLoop, waited on with a time limit.
 */
#include "platform/console_user_interface.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <utility>

#include "platform/date.h"
#include "platform/event_loop.h"
#include "platform/text.h"

namespace quovera::platform {
namespace {

// The whole text must be the number: "12" gives 12, while "12a", " 12", "+12" or an out-of-range
// value give false.
bool ReadNumber(std::string_view text, int* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && ptr == end;
}

// "yyyy-mm-dd" of the day a day number falls on (its time dropped).
std::string FormatDay(Date date) { return FormatIsoDate(Date{std::floor(date.serial)}); }

// A day typed as yyyy-mm-dd, nothing around it; nullopt when the text is no
// such day.
std::optional<Date> ParseDay(std::string_view text) {
  // Exactly ten characters, so partial or padded text is refused before ParseIsoDate sees it.
  if (text.size() != 10) return std::nullopt;
  return ParseIsoDate(text);
}

}  // namespace

ConsoleUserInterface::ConsoleUserInterface(std::istream& in, std::ostream& out, bool interactive,
                                           std::optional<bool> standing_answer)
    : in_(in), out_(out), interactive_(interactive), standing_answer_(standing_answer) {}

void ConsoleUserInterface::ShowMessage(std::string_view text) {
  // The text is kept in last_message_ as well as printed.
  last_message_ = text;
  out_ << text << '\n' << std::flush;
}

void ConsoleUserInterface::ShowProgress(std::string_view line) {
  out_ << line << '\n' << std::flush;
}

void ConsoleUserInterface::ShowWorkDone(std::string_view what, long done, long total) {
  // Drawn only when err_ is std::cerr and standard error is a terminal, since the line is
  // rewritten with \r. A run begins at the first call after the last finished one. Example: calls
  // at 0.5 s, 1.2 s, 1.25 s and 1.35 s draw at 1.2 s and 1.35 s. Once drawn, the finishing call
  // always draws and ends the line; a run that finishes within a second draws nothing.
  if (err_ != &std::cerr || isatty(STDERR_FILENO) == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!work_running_) {
    work_running_ = true;
    work_shown_ = false;
    work_started_ = now;
  }
  const bool finished = done >= total;
  // Shown once the work has lasted a second, then at most ten times a second.
  const bool due = work_shown_ ? now - work_written_ >= std::chrono::milliseconds(100) || finished
                               : now - work_started_ >= std::chrono::seconds(1);
  if (due) {
    work_shown_ = true;
    work_written_ = now;
    *err_ << '\r' << what << ": " << done << " of " << total << (finished ? "\n" : "")
          << std::flush;
  }
  if (finished) work_running_ = false;
}

void ConsoleUserInterface::ReportError(std::string_view text) {
  ++errors_reported_;
  // out_ is flushed first, so the error follows any output already written.
  out_ << std::flush;
  *err_ << "quovera: " << text << '\n' << std::flush;
}

std::optional<std::string> ConsoleUserInterface::ReadLine(std::string_view prompt) {
  // With line_reader_ set, it shows the prompt itself and in_ is not read. Answers come back with
  // blanks and line ends trimmed; nullopt means end of input.
  if (line_reader_) {
    out_ << std::flush;
    const std::optional<std::string> line = line_reader_(prompt);
    if (!line) return std::nullopt;
    return std::string(Trim(*line, kBlanksAndLineEnds));
  }
  out_ << prompt << std::flush;
  std::string line;
  if (!std::getline(in_, line)) {
    // The end of the input ends the prompt line too. The stream is reset so
    // that a terminal (Ctrl-D) can still answer the next question.
    out_ << '\n' << std::flush;
    in_.clear();
    return std::nullopt;
  }
  return std::string(Trim(line, kBlanksAndLineEnds));
}

void ConsoleUserInterface::RequireTerminal(std::string_view what, std::string_view title) const {
  // Throws NoAnswerError unless interactive_.
  if (interactive_) return;
  throw NoAnswerError("Cannot ask for " + std::string(what) + " (\"" + std::string(title) +
                      "\") without a terminal");
}

bool ConsoleUserInterface::AskYesNo(std::string_view question) {
  // A standing answer is echoed after the question and returned without reading.
  if (standing_answer_) {
    out_ << question << (*standing_answer_ ? " -> Yes" : " -> No") << '\n' << std::flush;
    return *standing_answer_;
  }
  if (!interactive_) {
    throw NoAnswerError("No answer to the question \"" + std::string(question) +
                        "\"; run with --yes or --no");
  }
  std::string prompt = std::string(question) + " [y/n] ";
  while (true) {
    const std::optional<std::string> line = ReadLine(prompt);
    if (!line) throw NoAnswerError("No answer to the question \"" + std::string(question) + "\"");
    // Case is ignored, so "Y" and "NO" count; any other answer asks again, and end of input
    // throws.
    const std::string answer = AsciiLower(*line);
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    prompt = "Please answer y or n. [y/n] ";
  }
}

// Returns the cursor set before.
Cursor ConsoleUserInterface::SetCursor(Cursor cursor) { return std::exchange(cursor_, cursor); }

void ConsoleUserInterface::SetDialogAnswer(std::string title, std::string answer) {
  // Several answers under one title are taken in the order given.
  dialog_answers_.emplace_back(std::move(title), std::move(answer));
}

std::optional<std::string> ConsoleUserInterface::TakeDialogAnswer(std::string_view title) {
  // The first answer queued under the title is removed and returned.
  for (auto it = dialog_answers_.begin(); it != dialog_answers_.end(); ++it) {
    if (it->first != title) continue;
    std::string answer = std::move(it->second);
    dialog_answers_.erase(it);
    return answer;
  }
  return std::nullopt;
}

std::optional<std::string> ConsoleUserInterface::AskFileName(std::string_view title,
                                                             std::string_view filter) {
  if (auto answer = TakeDialogAnswer(title)) return answer;
  RequireTerminal("a file name", title);
  std::string prompt(title);
  if (!filter.empty()) prompt += " (" + std::string(filter) + ")";
  std::optional<std::string> line = ReadLine(prompt + ": ");
  // An empty line or end of input cancels with nullopt; the filter only appears in the prompt.
  if (!line || line->empty()) return std::nullopt;
  return line;
}

std::optional<std::string> ConsoleUserInterface::AskConnectionString(std::string_view title) {
  if (auto answer = TakeDialogAnswer(title)) return answer;
  RequireTerminal("a connection string", title);
  std::optional<std::string> line = ReadLine(std::string(title) + ": ");
  if (!line || line->empty()) return std::nullopt;
  return line;
}

std::optional<std::size_t> ConsoleUserInterface::AskChoice(std::string_view title,
                                                           const std::vector<std::string>& items) {
  // The list is printed before an empty list is detected, so the title still shows.
  RequireTerminal("a choice", title);
  out_ << title << '\n';
  for (std::size_t i = 0; i < items.size(); ++i) out_ << "  " << i + 1 << ". " << items[i] << '\n';
  if (items.empty()) {
    out_ << "  (nothing to choose from)\n" << std::flush;
    return std::nullopt;
  }
  const std::string prompt = "Number (1-" + std::to_string(items.size()) + ", empty to cancel): ";
  while (true) {
    const std::optional<std::string> line = ReadLine(prompt);
    if (!line || line->empty()) return std::nullopt;
    int number = 0;
    // Numbers are 1-based: with three items "2" returns 1, while "0", "4" or "x" ask again and an
    // empty line cancels.
    if (ReadNumber(*line, &number) && number >= 1 &&
        static_cast<std::size_t>(number) <= items.size()) {
      return static_cast<std::size_t>(number - 1);
    }
    out_ << "Please enter a number from 1 to " << items.size() << ".\n";
  }
}

std::optional<Date> ConsoleUserInterface::AskDate(std::string_view prompt, Date initial) {
  RequireTerminal("a date", prompt);
  const std::string full =
      std::string(prompt) + " [yyyy-mm-dd, empty for " + FormatDay(initial) + "]: ";
  while (true) {
    const std::optional<std::string> line = ReadLine(full);
    if (!line) return std::nullopt;
    // An empty line keeps initial, time of day included, though the prompt shows only its day.
    if (line->empty()) return initial;
    if (const std::optional<Date> date = ParseDay(*line)) return date;
    out_ << "Please enter a date as yyyy-mm-dd.\n";
  }
}

std::optional<std::string> ConsoleUserInterface::AskText(std::string_view prompt,
                                                         std::string_view initial) {
  if (auto answer = TakeDialogAnswer(prompt)) return answer;
  RequireTerminal("a text", prompt);
  std::string full(prompt);
  if (!initial.empty()) full += " [" + std::string(initial) + "]";
  const std::optional<std::string> line = ReadLine(full + ": ");
  if (!line) return std::nullopt;
  // An empty line gives initial; end of input gives nullopt.
  if (line->empty()) return std::string(initial);
  return line;
}

}  // namespace quovera::platform

namespace quovera::platform {
namespace {

// A window working on its own is given this long before the person gives up.
constexpr std::int64_t kWindowWorkLimitMs = 120'000;

void WaitWhileWorking(Window& window, EventLoop& loop) {
  // Runs the loop until the window stops working or the limit passes; the caller then prints the
  // window's outputs either way.
  loop.RunUntil([&window] { return !window.Working(); }, kWindowWorkLimitMs);
}

}  // namespace

void ConsoleUserInterface::SetWindowScript(std::string caption, WindowScript script) {
  // Scripts are matched by caption, in the order queued, each used once.
  window_scripts_.emplace_back(std::move(caption), std::move(script));
}

// A queued script runs without asking: it fills its fields, clicks its button and waits, then
// fills its after fields, printing the output fields after each stage; an unknown field or button
// throws NoAnswerError. Without a script, the person goes through the input fields and buttons in
// turns until they close the window or input ends.
void ConsoleUserInterface::ShowWindow(Window& window, EventLoop& loop) {
  auto print_outputs = [&] {
    // last_window_outputs_ holds only the latest printing.
    last_window_outputs_.clear();
    for (const WindowField& field : window.Fields()) {
      if (!field.output) continue;
      out_ << "  " << field.label << " " << field.value << "\n";
      last_window_outputs_.emplace_back(field.label, field.value);
    }
    out_ << std::flush;
  };
  auto type = [&](const std::pair<std::string, std::string>& entry) {
    if (!window.SetField(entry.first, entry.second)) {
      throw NoAnswerError("The window \"" + window.Caption() + "\" has no field \"" + entry.first +
                          "\" that takes \"" + entry.second + "\"");
    }
  };
  for (auto it = window_scripts_.begin(); it != window_scripts_.end(); ++it) {
    if (it->first != window.Caption()) continue;
    // The script is moved out before erase invalidates the iterator.
    const WindowScript script = std::move(it->second);
    window_scripts_.erase(it);
    for (const auto& entry : script.fields) type(entry);
    if (!script.click.empty()) {
      if (!window.Click(script.click)) throw NoAnswerError("No button \"" + script.click + "\"");
      WaitWhileWorking(window, loop);
      print_outputs();
    }
    if (!script.after.empty()) {
      for (const auto& entry : script.after) type(entry);
      print_outputs();
    }
    return;
  }
  if (!interactive_) {
    throw NoAnswerError("Cannot work in the window \"" + window.Caption() +
                        "\" without a terminal");
  }
  out_ << window.Caption() << "\n";
  for (;;) {
    for (const WindowField& field : window.Fields()) {
      if (field.output) continue;
      std::string prompt = field.label + " [" + field.value + "] ";
      // Choices are listed only when there are 1 to 40 of them.
      if (!field.choices.empty() && field.choices.size() <= 40) {
        std::string list;
        for (const std::string& c : field.choices) list += (list.empty() ? "" : ", ") + c;
        out_ << "  (" << list << ")\n";
      }
      auto line = ReadLine(prompt);
      // End of input leaves the window as it is.
      if (!line) return;
      // An empty line keeps the field's value.
      if (!line->empty() && !window.SetField(field.label, *line))
        out_ << "  not taken: " << *line << "\n";
      if (window.Closed()) return;
    }
    const auto buttons = window.Buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
      out_ << "  " << i + 1 << ". " << buttons[i] << "\n";
    auto choice = ReadLine("Button (empty closes the window): ");
    if (!choice || choice->empty()) return;
    // atoi turns a non-number into 0, which matches no button, so the loop goes around again; the
    // result of Click is not checked.
    const std::size_t n = static_cast<std::size_t>(std::atoi(choice->c_str()));
    if (n >= 1 && n <= buttons.size()) {
      window.Click(buttons[n - 1]);
      WaitWhileWorking(window, loop);
      print_outputs();
      if (window.Closed()) return;
    }
  }
}

}  // namespace quovera::platform

/*
 * Records each call from the program as an Entry in entries_ and answers from two FIFO queues
 * filled beforehand: answers_ for dialogs and windows_ for shown windows. Each Ask method goes
 * through Take, which records first and checks the queue afterwards, so entries() shows a question
 * even when it throws. Output-only calls such as messages, errors, progress and the cursor only
 * record. messages(), errors() and progress() filter that one list by kind, keeping the order.
 */
#include "platform/scripted_user_interface.h"

#include <stdexcept>
#include <utility>

namespace quovera::platform {
namespace {

// These are the words used in NoAnswerError texts. The return after the switch serves only a value
// outside the listed kinds.
const char* KindName(ScriptedUserInterface::Kind kind) {
  using Kind = ScriptedUserInterface::Kind;
  switch (kind) {
    case Kind::kMessage:
      return "a message";
    case Kind::kQuestion:
      return "a yes/no answer";
    case Kind::kFileName:
      return "a file name";
    case Kind::kConnectionString:
      return "a connection string";
    case Kind::kChoice:
      return "a choice";
    case Kind::kDate:
      return "a date";
    case Kind::kText:
      return "a text";
    case Kind::kCursor:
      return "a cursor";
    case Kind::kError:
      return "an error report";
    case Kind::kProgress:
      return "a progress line";
    case Kind::kWindow:
      return "a window";
  }
  return "an answer";
}

}  // namespace

void ScriptedUserInterface::QueueYesNo(bool yes) {
  // Each Queue method fills only the field its kind reads. A nullopt that was queued is handed
  // back as nullopt by the matching Ask method.
  Answer answer;
  answer.kind = Kind::kQuestion;
  answer.yes = yes;
  answers_.push_back(std::move(answer));
}

void ScriptedUserInterface::QueueFileName(std::optional<std::string> file_name) {
  Answer answer;
  answer.kind = Kind::kFileName;
  answer.text = std::move(file_name);
  answers_.push_back(std::move(answer));
}

void ScriptedUserInterface::QueueConnectionString(std::optional<std::string> connection_string) {
  Answer answer;
  answer.kind = Kind::kConnectionString;
  answer.text = std::move(connection_string);
  answers_.push_back(std::move(answer));
}

void ScriptedUserInterface::QueueChoice(std::optional<std::size_t> index) {
  Answer answer;
  answer.kind = Kind::kChoice;
  answer.index = index;
  answers_.push_back(std::move(answer));
}

void ScriptedUserInterface::QueueDate(std::optional<Date> date) {
  Answer answer;
  answer.kind = Kind::kDate;
  answer.date = date;
  answers_.push_back(std::move(answer));
}

void ScriptedUserInterface::QueueText(std::optional<std::string> text) {
  Answer answer;
  answer.kind = Kind::kText;
  answer.text = std::move(text);
  answers_.push_back(std::move(answer));
}

std::vector<std::string> ScriptedUserInterface::messages() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) {
    if (entry.kind == Kind::kMessage) out.push_back(entry.text);
  }
  return out;
}

std::vector<std::string> ScriptedUserInterface::errors() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) {
    if (entry.kind == Kind::kError) out.push_back(entry.text);
  }
  return out;
}

std::vector<std::string> ScriptedUserInterface::progress() const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) {
    if (entry.kind == Kind::kProgress) out.push_back(entry.text);
  }
  return out;
}

void ScriptedUserInterface::ShowProgress(std::string_view line) {
  entries_.push_back(Entry{Kind::kProgress, std::string(line)});
}

void ScriptedUserInterface::QueueWindow(std::function<void(Window&, EventLoop&)> actions) {
  windows_.push_back(std::move(actions));
}

void ScriptedUserInterface::ShowWindow(Window& window, EventLoop& loop) {
  entries_.push_back(Entry{Kind::kWindow, window.Caption()});
  // The window is recorded before this check, so entries() names it even when no actions are
  // queued.
  if (windows_.empty()) {
    throw NoAnswerError("Nobody works in the window \"" + window.Caption() + "\"");
  }
  // The actions leave the queue before they run, so a ShowWindow called from inside them takes the
  // next queued actions.
  auto actions = std::move(windows_.front());
  windows_.pop_front();
  actions(window, loop);
}

// Both queues and the cursor stay as they are.
void ScriptedUserInterface::Clear() { entries_.clear(); }

ScriptedUserInterface::Answer ScriptedUserInterface::Take(Kind kind, std::string_view text) {
  entries_.push_back(Entry{kind, std::string(text)});
  if (answers_.empty()) {
    throw NoAnswerError("No answer queued for \"" + std::string(text) + "\" (" + KindName(kind) +
                        " was asked for)");
  }
  // A mismatched answer stays at the front, untouched by the throw. For example, QueueYesNo(true)
  // followed by AskText throws, naming "a yes/no answer" and "a text".
  if (answers_.front().kind != kind) {
    throw NoAnswerError("The next queued answer is " +
                        std::string(KindName(answers_.front().kind)) + ", but \"" +
                        std::string(text) + "\" asks for " + KindName(kind));
  }
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedUserInterface::ShowMessage(std::string_view text) {
  entries_.push_back(Entry{Kind::kMessage, std::string(text)});
  // The hook runs after the message is recorded, so it already sees it in entries().
  if (on_message) on_message();
}

void ScriptedUserInterface::ReportError(std::string_view text) {
  entries_.push_back(Entry{Kind::kError, std::string(text)});
}

bool ScriptedUserInterface::AskYesNo(std::string_view question) {
  return Take(Kind::kQuestion, question).yes;
}

Cursor ScriptedUserInterface::SetCursor(Cursor cursor) {
  // std::exchange hands back the previous cursor so the caller can restore it. Any cursor other
  // than kWait is recorded as "Default".
  entries_.push_back(Entry{Kind::kCursor, cursor == Cursor::kWait ? "Wait" : "Default"});
  return std::exchange(cursor_, cursor);
}

std::optional<std::string> ScriptedUserInterface::AskFileName(std::string_view title,
                                                              std::string_view /*filter*/) {
  // The filter is ignored; only the kind of the queued answer is checked.
  return Take(Kind::kFileName, title).text;
}

std::optional<std::string> ScriptedUserInterface::AskConnectionString(std::string_view title) {
  return Take(Kind::kConnectionString, title).text;
}

std::optional<std::size_t> ScriptedUserInterface::AskChoice(std::string_view title,
                                                            const std::vector<std::string>& items) {
  const std::optional<std::size_t> index = Take(Kind::kChoice, title).index;
  // A nullopt passes unchecked. Index 3 with 3 items throws, and that answer has already been
  // taken off the queue.
  if (index && *index >= items.size()) {
    throw std::out_of_range("Queued choice " + std::to_string(*index) + " for \"" +
                            std::string(title) + "\" is not one of its " +
                            std::to_string(items.size()) + " items");
  }
  return index;
}

std::optional<Date> ScriptedUserInterface::AskDate(std::string_view prompt, Date /*initial*/) {
  // The initial date is ignored; the queued date is returned as it stands.
  return Take(Kind::kDate, prompt).date;
}

std::optional<std::string> ScriptedUserInterface::AskText(std::string_view prompt,
                                                          std::string_view /*initial*/) {
  return Take(Kind::kText, prompt).text;
}

}  // namespace quovera::platform

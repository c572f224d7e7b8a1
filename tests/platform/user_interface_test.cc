/*
 * Tests the two user-interface back ends. ScriptedUserInterface answers from typed queues filled
 * in advance, records each interaction as a kind and title in order, and throws NoAnswerError when
 * the next queued answer does not fit the question. ConsoleUserInterface writes prompts to one
 * stream and reads answers from another, or from a line reader when one is set. On the console, a
 * standing answer replaces asking a yes/no question, and a non-interactive console refuses the
 * other dialogs. An empty line or end of input cancels the question or keeps the initial value,
 * depending on the dialog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console_user_interface.h"
#include "platform/scripted_user_interface.h"

namespace quovera::platform {

// Found by argument-dependent lookup, for readable failures.
static std::ostream& operator<<(std::ostream& out, const ScriptedUserInterface::Entry& entry) {
  // The kind is printed as its underlying number.
  return out << "{" << static_cast<int>(entry.kind) << ", \"" << entry.text << "\"}";
}

namespace {

using testing::HasSubstr;
using Kind = ScriptedUserInterface::Kind;
using Entry = ScriptedUserInterface::Entry;

// ---------------------------------------------------------------- scripted

TEST(ScriptedUserInterfaceTest, RecordsEveryInteractionInOrder) {
  ScriptedUserInterface ui;
  ui.QueueYesNo(true);
  ui.QueueFileName("/tmp/a.csv");
  ui.QueueConnectionString(std::nullopt);
  ui.QueueChoice(1);
  ui.QueueDate(Date{45300});
  ui.QueueText("abc");

  ui.ShowMessage("Hello");
  // SetCursor returns the cursor it replaces, starting from kDefault, and records the new cursor
  // by name.
  EXPECT_EQ(ui.SetCursor(Cursor::kWait), Cursor::kDefault);
  EXPECT_TRUE(ui.AskYesNo("Go on?"));
  EXPECT_EQ(ui.AskFileName("Open", "*.csv"), "/tmp/a.csv");
  EXPECT_EQ(ui.AskConnectionString("Connect"), std::nullopt);
  EXPECT_EQ(ui.AskChoice("Pick", {"a", "b"}), 1u);
  EXPECT_EQ(ui.AskDate("When?", Date{1}), Date{45300});
  EXPECT_EQ(ui.AskText("Name?", "x"), "abc");
  EXPECT_EQ(ui.SetCursor(Cursor::kDefault), Cursor::kWait);
  ui.ShowMessage("Bye");

  // Each Ask and ShowMessage call records its title, and each SetCursor call records the cursor
  // name, all in call order.
  EXPECT_EQ(ui.entries(), (std::vector<Entry>{{Kind::kMessage, "Hello"},
                                              {Kind::kCursor, "Wait"},
                                              {Kind::kQuestion, "Go on?"},
                                              {Kind::kFileName, "Open"},
                                              {Kind::kConnectionString, "Connect"},
                                              {Kind::kChoice, "Pick"},
                                              {Kind::kDate, "When?"},
                                              {Kind::kText, "Name?"},
                                              {Kind::kCursor, "Default"},
                                              {Kind::kMessage, "Bye"}}));
  EXPECT_EQ(ui.messages(), (std::vector<std::string>{"Hello", "Bye"}));
  EXPECT_EQ(ui.cursor(), Cursor::kDefault);
  // Every queued answer was taken, so none are left over.
  EXPECT_EQ(ui.pending_answers(), 0u);

  ui.Clear();
  EXPECT_TRUE(ui.entries().empty());
}

TEST(ScriptedUserInterfaceTest, QuestionWithoutTheRightAnswerThrowsNamingIt) {
  struct Case {
    const char* name;
    std::function<void(ScriptedUserInterface&)> queue;
    std::function<void(ScriptedUserInterface&)> ask;
    const char* asked;
  };
  const std::vector<Case> cases = {
      {"nothing queued", [](ScriptedUserInterface&) {},
       [](ScriptedUserInterface& ui) { ui.AskYesNo("Delete it?"); }, "Delete it?"},
      {"yes/no for a file name", [](ScriptedUserInterface& ui) { ui.QueueYesNo(true); },
       [](ScriptedUserInterface& ui) { ui.AskFileName("Import", ""); }, "Import"},
      {"text for a connection string", [](ScriptedUserInterface& ui) { ui.QueueText("x"); },
       [](ScriptedUserInterface& ui) { ui.AskConnectionString("Database"); }, "Database"},
      {"file name for a text", [](ScriptedUserInterface& ui) { ui.QueueFileName("x"); },
       [](ScriptedUserInterface& ui) { ui.AskText("Label", ""); }, "Label"},
      {"date for a choice", [](ScriptedUserInterface& ui) { ui.QueueDate(Date{1}); },
       [](ScriptedUserInterface& ui) { ui.AskChoice("Portfolio", {"a"}); }, "Portfolio"},
      {"choice for a date", [](ScriptedUserInterface& ui) { ui.QueueChoice(0); },
       [](ScriptedUserInterface& ui) { ui.AskDate("Valuation date", Date{1}); }, "Valuation date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUserInterface ui;
    c.queue(ui);
    // The count is taken before asking, so the check after the failure can show that the wrong
    // answer was not consumed.
    const std::size_t queued = ui.pending_answers();
    try {
      c.ask(ui);
      ADD_FAILURE() << "no NoAnswerError";
    } catch (const NoAnswerError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.asked));
    }
    EXPECT_EQ(ui.pending_answers(), queued) << "a wrong answer stays queued";
  }
}

TEST(ScriptedUserInterfaceTest, AnswersAreTakenFirstInFirstOut) {
  ScriptedUserInterface ui;
  ui.QueueYesNo(false);
  ui.QueueYesNo(true);
  ui.QueueText(std::nullopt);
  EXPECT_FALSE(ui.AskYesNo("1"));
  EXPECT_TRUE(ui.AskYesNo("2"));
  // A queued nullopt is an answer of its own: it cancels the text question, while the next
  // question finds the queue empty.
  EXPECT_EQ(ui.AskText("3", "initial"), std::nullopt);
  EXPECT_THROW(ui.AskYesNo("4"), NoAnswerError);
}

TEST(ScriptedUserInterfaceTest, ChoiceOutsideTheItemsIsAScriptError) {
  ScriptedUserInterface ui;
  ui.QueueChoice(2);
  // The queued index is checked against the items, and 2 is past the end of a two-item list.
  EXPECT_THROW(ui.AskChoice("Pick", {"a", "b"}), std::out_of_range);
}

TEST(ScriptedUserInterfaceTest, OnMessageRunsWhileTheMessageIsUp) {
  ScriptedUserInterface ui;
  std::vector<std::string> seen;
  // The handler reads entries().back(), so the message must be recorded before on_message runs.
  ui.on_message = [&] { seen.push_back(ui.entries().back().text); };
  ui.ShowMessage("first");
  ui.ShowMessage("second");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// ---------------------------------------------------------------- console

struct Console {
  // in and out are declared before ui, so they are built before ui receives references to them.
  Console(std::string input, bool interactive, std::optional<bool> standing = std::nullopt)
      : in(std::move(input)), ui(in, out, interactive, standing) {}
  std::istringstream in;
  std::ostringstream out;
  ConsoleUserInterface ui;
};

TEST(ConsoleUserInterfaceTest, ShowMessagePrintsTheTextOnItsOwnLine) {
  Console console("", false);
  console.ui.ShowMessage("Two\nlines");
  console.ui.ShowMessage("");
  // Each message ends with a line feed, the empty message included, and embedded line feeds pass
  // through unchanged.
  EXPECT_EQ(console.out.str(), "Two\nlines\n\n");
}

TEST(ConsoleUserInterfaceTest, SetCursorReturnsThePreviousOneAndPrintsNothing) {
  Console console("", true);
  EXPECT_EQ(console.ui.SetCursor(Cursor::kWait), Cursor::kDefault);
  EXPECT_EQ(console.ui.SetCursor(Cursor::kWait), Cursor::kWait);
  EXPECT_EQ(console.ui.SetCursor(Cursor::kDefault), Cursor::kWait);
  // The cursor is only tracked, and the console prints nothing for it.
  EXPECT_EQ(console.out.str(), "");
}

TEST(ConsoleUserInterfaceTest, AskYesNo) {
  struct Case {
    const char* name;
    bool interactive;
    std::optional<bool> standing;
    const char* input;
    std::optional<bool> expected;  // nullopt: NoAnswerError
    const char* output;            // printed, or a part of the error message
  };
  // A standing answer is printed after the question and wins even on a terminal. Otherwise answers
  // are trimmed and matched without regard to case, and a bad or empty line asks again. End of
  // input, or having no terminal, throws.
  const std::vector<Case> cases = {
      {"standing yes", false, true, "", true, "Sure? -> Yes\n"},
      {"standing no wins over the terminal", true, false, "y\n", false, "Sure? -> No\n"},
      {"y", true, std::nullopt, "y\n", true, "Sure? [y/n] "},
      {"YES", true, std::nullopt, "YES\n", true, "Sure? [y/n] "},
      {"No with blanks and CRLF", true, std::nullopt, "  No \r\n", false, "Sure? [y/n] "},
      {"asked again", true, std::nullopt, "maybe\n\nn\n", false,
       "Sure? [y/n] Please answer y or n. [y/n] Please answer y or n. [y/n] "},
      {"end of input", true, std::nullopt, "", std::nullopt, "Sure?"},
      {"end of input after a bad answer", true, std::nullopt, "yep\n", std::nullopt, "Sure?"},
      {"nobody to ask", false, std::nullopt, "y\n", std::nullopt,
       "\"Sure?\"; run with --yes or --no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console(c.input, c.interactive, c.standing);
    if (c.expected) {
      EXPECT_EQ(console.ui.AskYesNo("Sure?"), *c.expected);
      EXPECT_EQ(console.out.str(), c.output);
    } else {
      try {
        console.ui.AskYesNo("Sure?");
        ADD_FAILURE() << "no NoAnswerError";
      } catch (const NoAnswerError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.output));
      }
    }
  }
}

TEST(ConsoleUserInterfaceTest, PromptsReadOneLineAndCancelOnEmptyOrEnd) {
  struct Case {
    const char* name;
    const char* input;
    std::optional<std::string> file_name;
    std::optional<std::string> connection;
  };
  // A line is trimmed of blanks and CR, and an empty line or end of input gives nullopt. The
  // filter is shown in parentheses after the title.
  const std::vector<Case> cases = {
      {"answers", "/data/a b.csv\nDSN=prices\n", "/data/a b.csv", "DSN=prices"},
      {"blanks trimmed", "  x.csv \r\n\tDSN=y\t\n", "x.csv", "DSN=y"},
      {"empty lines cancel", "\n\n", std::nullopt, std::nullopt},
      {"end of input cancels", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console(c.input, true);
    EXPECT_EQ(console.ui.AskFileName("Import prices", "*.csv"), c.file_name);
    EXPECT_EQ(console.ui.AskConnectionString("Database"), c.connection);
    EXPECT_THAT(console.out.str(), HasSubstr("Import prices (*.csv): "));
    EXPECT_THAT(console.out.str(), HasSubstr("Database: "));
  }
}

TEST(ConsoleUserInterfaceTest, AskChoiceListsItemsFromOne) {
  struct Case {
    const char* input;
    std::optional<std::size_t> expected;
    int retries;
  };
  // Answers are numbers from 1 and come back zero-based. Each line that is out of range, not a
  // number or followed by other text prints one retry message, counted below by its "from 1 to 3"
  // text. An empty line or end of input cancels.
  const std::vector<Case> cases = {
      {"1\n", 0, 0},
      {"3\n", 2, 0},
      {" 2 \n", 1, 0},
      {"\n", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"0\n4\n-1\nx\n2x\n2\n", 1, 5},
      {"9\n", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Console console(c.input, true);
    EXPECT_EQ(console.ui.AskChoice("Portfolio", {"Growth", "Income", "Cash"}), c.expected);
    const std::string out = console.out.str();
    EXPECT_THAT(out, HasSubstr("Portfolio\n  1. Growth\n  2. Income\n  3. Cash\n"));
    std::size_t retries = 0;
    for (std::size_t at = out.find("from 1 to 3"); at != std::string::npos;
         at = out.find("from 1 to 3", at + 1)) {
      ++retries;
    }
    EXPECT_EQ(retries, static_cast<std::size_t>(c.retries));
  }
}

TEST(ConsoleUserInterfaceTest, AskChoiceWithNoItemsCancelsWithoutReading) {
  Console console("1\n", true);
  // With no items, no line is read, so the input still holds its first line afterwards.
  EXPECT_EQ(console.ui.AskChoice("Portfolio", {}), std::nullopt);
  std::string rest;
  std::getline(console.in, rest);
  EXPECT_EQ(rest, "1");
}

TEST(ConsoleUserInterfaceTest, AskDateReadsIsoDaysAndKeepsTheInitialOnEmpty) {
  const Date initial{45292.75};  // 2024-01-01 18:00
  struct Case {
    const char* input;
    std::optional<Date> expected;
  };
  // Only yyyy-mm-dd with a four-digit year and a two-digit month and day is accepted, and
  // impossible days such as February 29 outside a leap year are asked again. The result is a whole
  // day number, negative before day 0. An empty line returns the initial value with its time of
  // day kept, and end of input gives nullopt, even after a bad line.
  const std::vector<Case> cases = {
      {"2024-02-29\n", Date{45351}},
      {"1899-12-30\n", Date{0}},
      {"1899-12-29\n", Date{-1}},
      {"2023-02-29\n2023-13-01\n2023-1-5\n24-01-05\n2023-03-01\n", Date{44986}},
      {"\n", initial},
      {"", std::nullopt},
      {"nonsense\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Console console(c.input, true);
    EXPECT_EQ(console.ui.AskDate("Valuation date", initial), c.expected);
    EXPECT_THAT(console.out.str(),
                HasSubstr("Valuation date [yyyy-mm-dd, empty for 2024-01-01]: "));
  }
}

TEST(ConsoleUserInterfaceTest, AskTextKeepsTheInitialOnEmpty) {
  struct Case {
    const char* input;
    const char* initial;
    std::optional<std::string> expected;
    const char* prompt;
  };
  // The initial value is shown in brackets unless it is empty, and an empty line returns it.
  const std::vector<Case> cases = {
      {"New name\n", "Old", "New name", "Name [Old]: "},
      {"\n", "Old", "Old", "Name [Old]: "},
      {"\n", "", "", "Name: "},
      {"", "Old", std::nullopt, "Name [Old]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Console console(c.input, true);
    EXPECT_EQ(console.ui.AskText("Name", c.initial), c.expected);
    EXPECT_EQ(console.out.str().substr(0, std::string(c.prompt).size()), c.prompt);
  }
}

// On a terminal the answers come through the line editor: it gets the
// prompt, the stream is never read, and what it returns is trimmed as a
// typed line is.
TEST(ConsoleUserInterfaceTest, LineReaderTakesThePromptsAndGivesTheAnswers) {
  Console console("from the stream\n", true);
  std::vector<std::string> prompts;
  std::vector<std::optional<std::string>> answers = {"  http://example.com/q \r", "", std::nullopt};
  // The reader gets the full prompt text and returns nullopt for end of input; its answers are
  // taken from the front of the vector in order.
  console.ui.SetLineReader([&](std::string_view prompt) {
    prompts.emplace_back(prompt);
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  });
  EXPECT_EQ(console.ui.AskText("Address", ""), "http://example.com/q");
  EXPECT_EQ(console.ui.AskText("Name", "Old"), "Old");
  EXPECT_EQ(console.ui.AskText("Name", "Old"), std::nullopt);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Address: ", "Name [Old]: ", "Name [Old]: "}));
  // While a line reader is set, nothing goes to the output stream, and the input stream keeps its
  // line.
  EXPECT_EQ(console.out.str(), "");
  std::string left;
  EXPECT_TRUE(std::getline(console.in, left));
  EXPECT_EQ(left, "from the stream");
}

TEST(ConsoleUserInterfaceTest, DialogsWithoutATerminalThrowNamingWhatWasAsked) {
  const std::vector<std::pair<std::string, std::function<void(ConsoleUserInterface&)>>> dialogs = {
      {"Import prices", [](ConsoleUserInterface& ui) { ui.AskFileName("Import prices", "*.csv"); }},
      {"Database", [](ConsoleUserInterface& ui) { ui.AskConnectionString("Database"); }},
      {"Portfolio", [](ConsoleUserInterface& ui) { ui.AskChoice("Portfolio", {"a"}); }},
      {"Valuation date", [](ConsoleUserInterface& ui) { ui.AskDate("Valuation date", Date{1}); }},
      {"Name", [](ConsoleUserInterface& ui) { ui.AskText("Name", "x"); }},
  };
  for (const auto& [title, ask] : dialogs) {
    SCOPED_TRACE(title);
    // A standing answer is for yes/no questions only.
    Console console("answer\n", false, true);
    try {
      ask(console.ui);
      ADD_FAILURE() << "no NoAnswerError";
    } catch (const NoAnswerError& error) {
      // The error message quotes the dialog's title.
      EXPECT_THAT(error.what(), HasSubstr("\"" + title + "\""));
    }
    // The refusal happens before any prompt is printed.
    EXPECT_EQ(console.out.str(), "");
  }
}

// After the end of the input a terminal (Ctrl-D) may still answer the next
// question.
TEST(ConsoleUserInterfaceTest, EndOfInputCancelsOnlyTheQuestionItEnds) {
  std::stringstream in;
  std::ostringstream out;
  ConsoleUserInterface ui(in, out, true, std::nullopt);
  EXPECT_EQ(ui.AskText("First", ""), std::nullopt);
  in << "second\n";
  EXPECT_EQ(ui.AskText("Second", ""), "second");
}

}  // namespace
}  // namespace quovera::platform

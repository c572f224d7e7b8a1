/*
 * Parses one command line with CLI11 into global options plus exactly one subcommand from the
 * command table, then carries it out. Parse errors become status 2, with a suggestion for an
 * unknown command, and help is printed without opening a session. Otherwise values are checked as
 * UTF-8 and merged with the environment by SessionOptionsOf. The command's prepare runs before a
 * Session opens; run and Settle follow. Save happens unless report says the command only reports.
 * Run maps exceptions to exit statuses.
 */
#include "app/shell.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/input.h"
#include "platform/chromium_browser.h"
#include "platform/debug_log.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text_encoding.h"
#include "platform/user_interface.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;

// The largest bounds a page may be given: an hour, a gigabyte.
constexpr double kMostPageTimeoutS = 3600;
// Upper bounds used by the within validator for --page-timeout and --max-page-size.
constexpr double kMostPageMb = 1024;

// The options every command takes, given before or after the command.
struct GlobalOptions {
  SessionOptions session;
  // Turned into SessionOptions::answer by SessionOptionsOf; excludes makes giving both a parse
  // error.
  bool yes = false;
  bool no = false;
  double page_timeout_s = 30;
  double max_page_mb = 20;
  std::string engine = "auto";
  bool debug = false;
};

void DeclareGlobalOptions(CLI::App& cli, GlobalOptions& o) {
  cli.add_option("--doc", o.session.document, "Portfolio document (JSON)");
  cli.add_option("--data-dir", o.session.data_dir,
                 "Data folder: the plug-in's files lie directly in it");
  auto* yes_flag = cli.add_flag("--yes", o.yes, "Answer Yes to every question");
  cli.add_flag("--no", o.no, "Answer No to every question")->excludes(yes_flag);
  cli.add_option("--select", o.session.select_folders,
                 "Select a folder (path from the portfolio down)");
  cli.add_option("--select-ticker", o.session.select_tickers, "Select a ticker by symbol");
  // A bound of 0, below 0 or beyond any real page would remove the bound or
  // refuse every page (and overflow when turned into milliseconds or bytes).
  const auto within = [](double most) {
    return CLI::Validator(
        [most](std::string& text) {
          char* end = nullptr;
          const double value = std::strtod(text.c_str(), &end);
          if (end != text.c_str() && *end == '\0' && value > 0 && value <= most)
            return std::string();
          std::ostringstream bounds;
          bounds << "must be greater than 0 and at most " << most << ", not " << text;
          return bounds.str();
        },
        "> 0");
  };
  cli.add_option("--page-timeout", o.page_timeout_s, "Seconds a page may take to load")
      ->check(within(kMostPageTimeoutS));
  cli.add_option("--max-page-size", o.max_page_mb, "Megabytes a page may have")
      ->check(within(kMostPageMb));
  cli.add_option("--engine", o.engine,
                 "How pages are loaded: curl (the HTML as served, fast), chromium (headless "
                 "Chromium runs the page's scripts first) or auto (curl, and Chromium where a "
                 "page needs it)")
      ->check(CLI::IsMember({"curl", "chromium", "auto"}))
      ->default_str("auto");
  cli.add_flag(
      "--debug", o.debug,
      "Write what the plug-in swallows silently to standard error (also QUOVERA_DEBUG=FILE)");
}

// The session's options from the parsed command line and the environment.
SessionOptions SessionOptionsOf(GlobalOptions o) {
  SessionOptions& options = o.session;
  if (o.yes) options.answer = true;
  if (o.no) options.answer = false;
  if (o.debug) platform::SetDebugLog(true);
  if (options.data_dir.empty()) {
    if (const char* dir = std::getenv("QUOVERA_DATA_DIR")) options.data_dir = dir;
  }
  if (const char* now = std::getenv("QUOVERA_NOW")) options.now = now;
  options.share_dir = (fs::path(platform::Folders::ExecutableFolder()) / ".." / "share" / "quovera")
                          .lexically_normal();
  if (const char* share = std::getenv("QUOVERA_SHARE_DIR")) options.share_dir = share;
  options.registry = platform::Folders::RegistrationFile(platform::Folders::ExecutableFolder());

  options.browser.total_timeout_ms = static_cast<long>(o.page_timeout_s * 1000);
  options.browser.max_body_bytes = static_cast<std::int64_t>(o.max_page_mb * 1024 * 1024);
  if (const char* agent = std::getenv("QUOVERA_USER_AGENT")) options.browser.user_agent = agent;
  // Chromium where the user allows it and it is installed; `auto` without
  // it reads every page as served.
  if (o.engine != "curl") options.chromium = platform::FindChromium();
  if (o.engine == "chromium" && options.chromium.empty()) {
    throw ShellError(std::string("--engine chromium: Chromium is not installed; ") +
                         platform::kChromiumInstallAdvice,
                     2);
  }
  // curl gives {curl}; chromium gives {chromium}, having already failed if Chromium was not found;
  // auto gives {curl}, plus chromium when found.
  options.engines.clear();
  if (o.engine != "chromium") options.engines.push_back(platform::BrowserEngine::kCurl);
  if (!options.chromium.empty()) options.engines.push_back(platform::BrowserEngine::kChromium);
  if (const char* wait = std::getenv("QUOVERA_LOCK_WAIT")) {
    char* end = nullptr;
    const double seconds = std::strtod(wait, &end);
    // Accepts 0 to 86400 seconds inclusive; "-1", "5s" or an empty value fail with status 2.
    if (end == wait || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
      throw ShellError(
          "QUOVERA_LOCK_WAIT is not a number of seconds: \"" + std::string(wait) + "\"", 2);
    }
    options.lock_wait_s = seconds;
  }
  return std::move(options);
}

// The global options that take a value, so that the word after them is no
// command.
bool TakesValue(const std::string& option) {
  for (const char* name : {"--doc", "--data-dir", "--select", "--select-ticker", "--page-timeout",
                           "--max-page-size", "--engine"}) {
    if (option == name) return true;
  }
  return false;
}

// The options whose values name files, which may be any bytes; every other
// value is text kept in the document or the databases.
bool NamesFile(const std::string& option) {
  for (const char* name : {"--doc", "--data-dir", "FILE"}) {
    if (option == name) return true;
  }
  return false;
}

// Refuses a value given on the command line that is not UTF-8 text: it
// could not be stored as it stands.
void RequireUtf8Values(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (NamesFile(option->get_name())) continue;
    for (const std::string& value : option->results()) {
      if (platform::IsValidUtf8(value)) continue;
      std::string shown;
      for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
          shown += c;
        } else {
          static constexpr char kHex[] = "0123456789ABCDEF";
          shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        }
      }
      const std::string where = command.get_parent() ? command.get_name() + ": " : std::string();
      throw ShellError(where + option->get_name() + " \"" + shown +
                           "\" is not valid UTF-8 text; names and values are kept as UTF-8",
                       2);
    }
  }
}

// The first word of the command line that stands where the command does,
// empty when there is none.
std::string CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("-", 0) != 0) return word;
    if (TakesValue(word)) ++i;
  }
  return {};
}

// The subcommand of that name; nullptr when there is none.
CLI::App* Subcommand(CLI::App& cli, const std::string& name) {
  for (CLI::App* subcommand : cli.get_subcommands([](CLI::App*) { return true; })) {
    if (subcommand->get_name() == name) return subcommand;
  }
  return nullptr;
}

// A command that is not in the table, with the nearest one that is.
void ReportUnknownCommand(const std::string& word, std::ostream& err) {
  std::vector<std::string> names;
  for (const Command& command : Commands()) names.push_back(command.name);
  names.push_back("help");
  err << "quovera: no command \"" << word << "\"";
  if (std::string near = Nearest(word, names); !near.empty()) {
    err << " (did you mean \"" << near << "\"?)";
  }
  err << "; `quovera help` lists the commands\n";
}

int RunCommandLine(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App cli{"Quovera: quotes, history and analytics for your portfolio", "quovera"};
  cli.require_subcommand(1);
  // Fallthrough lets global options come after the command word.
  cli.fallthrough();
  cli.set_version_flag("--version", std::string("quovera ") + QUOVERA_VERSION);
  cli.footer(
      "Exit status: 0 done, 1 failed or a value refused, 2 bad command line, 3 not available "
      "yet. `quovera help COMMAND` describes a command; `man quovera` is the manual.");

  GlobalOptions global;
  DeclareGlobalOptions(cli, global);
  struct Declared {
    CLI::App* subcommand;
    CommandAction action;
  };
  std::vector<Declared> declared;
  for (const Command& command : Commands()) {
    CLI::App* subcommand = cli.add_subcommand(command.name, command.description);
    declared.push_back({subcommand, command.declare(*subcommand)});
  }
  std::string help_topic;
  CLI::App* help = cli.add_subcommand("help", "Describe the shell, or one command");
  help->add_option("COMMAND", help_topic, "The command to describe");

  try {
    // Version and --help also end in a ParseError; cli.exit prints them and returns 0. Every other
    // parse error maps to status 2.
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const std::string word = CommandWord(argc, argv);
    if (!word.empty() && !Subcommand(cli, word)) {
      ReportUnknownCommand(word, err);
      return 2;
    }
    const int code = cli.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }
  // Help is handled before any session, so it needs no data folder and takes no lock.
  if (help->parsed()) {
    if (help_topic.empty()) {
      out << cli.get_formatter()->make_help(&cli, "quovera", CLI::AppFormatMode::Normal);
      return 0;
    }
    CLI::App* topic = Subcommand(cli, help_topic);
    if (!topic) {
      ReportUnknownCommand(help_topic, err);
      return 2;
    }
    out << topic->help();
    return 0;
  }

  // The parse leaves exactly one command of the table.
  const Declared& chosen = *std::find_if(declared.begin(), declared.end(),
                                         [](const Declared& d) { return d.subcommand->parsed(); });
  // Both checks run before a Session exists, so a refused value locks and changes nothing.
  RequireUtf8Values(cli);
  RequireUtf8Values(*chosen.subcommand);
  SessionOptions options = SessionOptionsOf(std::move(global));
  if (chosen.action.prepare) chosen.action.prepare(options);

  Session session(options, in, out, err);
  session.Open();
  CommandContext context{session, options, out, err};
  chosen.action.run(context);
  session.Settle();
  // A null report means the command may change the document; Save still writes only when the
  // document is dirty.
  if (!chosen.action.report || !chosen.action.report()) session.Save();
  return 0;
}

int Fail(std::ostream& err, const std::exception& e, int code) {
  err << "quovera: " << e.what() << "\n";
  return code;
}

}  // namespace

// Passing std::cin lets Session ask questions when stdin is a terminal.
int Run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return Run(argc, argv, std::cin, out, err);
}

int Run(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  // NotAvailableError becomes status 3 and NoAnswerError status 1. A ShellError carries its own
  // status, and any other std::exception gives 1, each after one "quovera:" line on err.
  try {
    return RunCommandLine(argc, argv, in, out, err);
  } catch (const platform::NotAvailableError& e) {
    return Fail(err, e, kExitNotAvailable);
  } catch (const platform::NoAnswerError& e) {
    return Fail(err, e, 1);
  } catch (const ShellError& e) {
    return Fail(err, e, e.code());
  } catch (const std::exception& e) {
    return Fail(err, e, 1);
  }
}

}  // namespace quovera::app

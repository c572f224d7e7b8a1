// One run of the shell: the data folder, the document, the host on its
// event loop, and the saving of the document at the end.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/application.h"
#include "platform/browser.h"
#include "platform/chromium_browser.h"
#include "platform/clock.h"
#include "platform/console_user_interface.h"
#include "platform/event_loop.h"
#include "platform/registry.h"
#include "platform/user_interface.h"

namespace quovera::app {

// A failure the shell reports and exits on; `code` is its exit status.
class ShellError : public std::runtime_error {
 public:
  explicit ShellError(const std::string& what, int code = 1)
      : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

inline constexpr int kExitNotAvailable = 3;

struct SessionOptions {
  std::string document;        // --doc; empty: the last one used with the data folder
  bool sample = false;         // open a copy of the shipped sample, never another document
  std::string data_dir;        // --data-dir; empty: the default data folder
  std::optional<bool> answer;  // --yes / --no
  std::vector<std::string> select_folders;
  std::vector<std::string> select_tickers;
  std::string now;                    // QUOVERA_NOW: ISO date and time; empty: the machine's clock
  std::string share_dir;              // where the shipped sample lies
  std::string registry;               // the registration file
  platform::BrowserSettings browser;  // how pages are loaded
  // The engines the plug-in may load pages with, in the order a search tries
  // them (--engine), and the Chromium executable when it is one of them.
  std::vector<platform::BrowserEngine> engines = {platform::BrowserEngine::kCurl};
  std::string chromium;
  // Message boxes and progress lines go to the error stream, so that output
  // for machines (CSV, JSON) carries nothing but its data.
  bool messages_to_error_stream = false;
  // How long a run waits for another one to leave the data folder
  // (QUOVERA_LOCK_WAIT seconds) before it gives up as busy.
  double lock_wait_s = 60;
};

class Session {
 public:
  Session(SessionOptions options, std::istream& in, std::ostream& out, std::ostream& err);
  ~Session();

  // Prepares the data folder, opens the document, starts the host, creates the plug-in through its
  // registration and lets its start-up settle. Without a document named,
  // the document is the last one used with the data folder; on a first run
  // it is a copy of the shipped sample in a data folder that was chosen
  // (--data-dir, $QUOVERA_DATA_DIR), and a new empty document in the
  // default one, which is the user's own. Throws ShellError when the
  // plug-in cannot be loaded or does not start.
  void Open();

  // Opens `path` as the document of this run instead (new, demo).
  void UseDocument(const std::string& path);

  // Runs timers and events until nothing but the host's own timer is left.
  void Settle();

  // Saves the document when it changed. The file is replaced atomically.
  // Throws ShellError, saving nothing, when the file changed on disk since
  // this run read it (another program wrote it).
  void Save();

  host::ApplicationImpl& app() { return *app_; }
  host::DocumentImpl& document() { return *app_->document(); }
  platform::EventLoop& loop() { return *loop_; }
  platform::ConsoleUserInterface& console() { return *ui_; }
  platform::Clock& clock() { return *clock_; }
  const std::string& data_folder() const { return data_folder_; }
  const std::string& document_path() const { return document_path_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // The ticker with this symbol; throws ShellError when there is none.
  std::shared_ptr<host::TickerImpl> Ticker(const std::string& symbol);
  // The folder at this path; throws ShellError when there is none.
  std::shared_ptr<host::FolderImpl> Folder(const std::string& path);

  // Copies the shipped sample into the data folder (document, history and
  // exchange rates, each only when missing) and returns the document's path.
  std::string InstallSample();

 private:
  void LoadDocument(const std::string& path);
  // The empty document of a first run in the default data folder.
  std::string CreateFirstDocument();
  void LoadPlugin();
  void ApplySelection();
  void RememberDocument() const;
  // Holds the data folder for this run, so that two runs never work on
  // its files (and the document last used there) at once; waits for
  // another run up to lock_wait_s, then throws ShellError "busy".
  void LockDataFolder();
  // Refuses to go on with a plug-in database or history database that is
  // no database, leaving the file as it is.
  void CheckDatabases() const;

  SessionOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::string data_folder_;
  std::string document_path_;
  // The document's file as this run read it or last saved it.
  std::string document_text_;
  int lock_fd_ = -1;
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<platform::EventLoop> loop_;
  std::unique_ptr<platform::ConsoleUserInterface> ui_;
  platform::Registry registry_;
  // The cookies of the run, shared by every browser the plug-in makes.
  std::shared_ptr<platform::CookieJar> cookies_ = platform::MakeCookieJar();
  // The one headless Chromium of the run, started by the first page that
  // needs it; every Chromium browser of the run shares it.
  std::shared_ptr<platform::ChromiumProcess> chromium_;
  // The host holds the plug-in through its handlers; both go before the
  // loop, the user interface and the registry they use.
  std::shared_ptr<host::ApplicationImpl> app_;
  std::shared_ptr<platform::Object> plugin_;
};

}  // namespace quovera::app

/*
 * Runs one shell session against a data folder. The constructor builds the clock, event loop and
 * console from the options. Open then creates and locks the folder, checks its databases, chooses
 * the document, starts the host, loads the plug-in through its registration and settles the loop.
 * The document's file text is kept as read, so Save can refuse to overwrite a file another program
 * changed meanwhile. The flock taken on the lock file lasts until the destructor closes its
 * descriptor, after the plug-in has been released and the host stopped.
 */
#include "app/session.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "host/document_io.h"
#include "platform/console_user_interface.h"
#include "platform/data_files.h"
#include "platform/date.h"
#include "platform/module.h"
#include "platform/number_text.h"
#include "platform/registry.h"
#include "storage/plugin_database.h"

namespace quovera::app {
namespace {

namespace fs = std::filesystem;

// Holds the absolute path of the document last loaded, as one line; RememberDocument writes it and
// Open reads it when no document is named.
constexpr const char* kLastDocumentFile = "last-document";
constexpr const char* kSampleDocument = "Sample Portfolio.json";
constexpr const char* kFirstDocument = "Portfolio.json";
// LoadPlugin passes this to CreateObjectByProgId, together with the registry loaded from
// options_.registry.
constexpr const char* kPluginProgId = "Quovera.Quoveras";
// The file in the data folder that a run holds locked while it runs.
constexpr const char* kLockFile = ".quovera.lock";
// CheckDatabases looks at this file before any command runs.
constexpr const char* kPluginDatabaseFile = "Quovera.mdb";
// Start-up and settling run on skipped time; this bounds a timer that never
// stops.
constexpr std::int64_t kSettleLimitMs = 60'000;

// An empty value keeps the machine's clock. An unparsable one stops the run with exit status 1
// before the data folder is touched.
std::unique_ptr<platform::Clock> MakeClock(const std::string& now) {
  if (now.empty()) return std::make_unique<platform::SystemClock>();
  auto date = platform::ParseIsoDate(now);
  if (!date) throw ShellError("QUOVERA_NOW is not an ISO date and time: \"" + now + "\"");
  return std::make_unique<platform::SystemClock>(*date);
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Only a read error counts as failure: an existing empty file comes back as an empty string, not
  // nullopt.
  if (in.bad()) return std::nullopt;
  return text.str();
}

// history.csv of the sample: symbol,date,open,high,low,close,volume.
void SeedHistory(const fs::path& csv, host::HistoryStore& store) {
  std::ifstream in(csv);
  if (!in) return;
  std::map<std::string, std::vector<host::HistoryRow>> tables;
  std::string line;
  // The first line is dropped unread, so a data row placed there is lost.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() < 6) continue;
    auto day = platform::ParseIsoDate(f[1]);
    if (!day) continue;
    auto number = [&f](std::size_t i) -> std::optional<double> {
      if (i >= f.size()) return std::nullopt;
      // The decimal separator is fixed to '.', whatever the locale.
      return platform::ParseNumber(f[i], '.');
    };
    tables[host::HistoryTableName(f[0])].push_back(
        {day->serial, number(2), number(3), number(4), number(5), number(6)});
  }
  for (const auto& [table, rows] : tables) store.Write(table, rows);
}

}  // namespace

Session::Session(SessionOptions options, std::istream& in, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {
  data_folder_ = platform::Folders::DataFolder(options_.data_dir);
  clock_ = MakeClock(options_.now);
  loop_ = std::make_unique<platform::EventLoop>(*clock_, /*skip_idle=*/true);
  // Questions are asked only of somebody at the terminal; input given as a
  // stream of its own is never a terminal.
  const bool interactive = &in == &std::cin && isatty(STDIN_FILENO) != 0;
  // The answer from --yes/--no goes to the console so questions can be answered without asking.
  ui_ = std::make_unique<platform::ConsoleUserInterface>(
      in, options_.messages_to_error_stream ? err : out, interactive, options_.answer);
  if (interactive) {
    ui_->SetLineReader(platform::MakeTerminalLineReader(options_.messages_to_error_stream));
  }
}

// Releases the plug-in before stopping the host, so the plug-in never outlives the host it was
// created for. Closing the descriptor last drops the flock only after everything else is gone.
Session::~Session() {
  // The host releases the plug-in, then stops.
  plugin_.reset();
  if (app_) app_->Stop();
  app_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);  // the lock goes with it
}

// The access check comes first, so an unwritable folder is reported through errno before any lock
// file is created. If another run holds the lock, this polls every 100 ms until lock_wait_s runs
// out: 60 s gives about 600 tries. A negative wait is clamped to 0, which gives up as busy at
// once.
void Session::LockDataFolder() {
  const std::string path = (fs::path(data_folder_) / kLockFile).string();
  // Every command writes in the data folder; one that cannot is stopped
  // before it starts.
  if (::access(data_folder_.c_str(), W_OK) == 0) {
    lock_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (lock_fd_ < 0) {
    throw ShellError("The data folder " + data_folder_ +
                     " cannot be written: " + std::strerror(errno));
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return;
  // Any errno other than EWOULDBLOCK is a real failure rather than a lock held by another run.
  if (errno != EWOULDBLOCK) {
    throw ShellError("The data folder " + data_folder_ +
                     " cannot be locked: " + std::strerror(errno));
  }
  err_ << "quovera: another run of quovera is using the data folder " << data_folder_
       << "; waiting for it to finish" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(std::max(options_.lock_wait_s, 0.0));
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return;
  }
  throw ShellError("busy: another run of quovera is still using the data folder " + data_folder_ +
                   "; try again when it has finished");
}

void Session::CheckDatabases() const {
  struct File {
    const char* name;
    const char* remedy;
  };
  // Files are checked in order and the first problem throws; an empty problem string means the
  // file may be used.
  for (const File& file :
       {File{kPluginDatabaseFile,
             "remove it to start again from an empty quote page configuration, or put back a copy"},
        File{platform::kHistoryDatabaseFileName.data(), "put back a copy of it"}}) {
    const std::string path = (fs::path(data_folder_) / file.name).string();
    if (const std::string problem = storage::DatabaseFileProblem(path); !problem.empty()) {
      throw ShellError(path + " " + problem + "; it is left as it is: " + file.remedy);
    }
  }
}

// Throws when the shipped sample document is missing. Otherwise each file is copied only when
// absent, so an existing document, forex file or history database is never replaced. The history
// database is seeded only when its file does not exist yet.
std::string Session::InstallSample() {
  const fs::path share(options_.share_dir);
  const fs::path data(data_folder_);
  const fs::path sample = share / "sample";
  if (!fs::exists(sample / kSampleDocument)) {
    throw ShellError("The shipped sample is missing: " + (sample / kSampleDocument).string());
  }
  const fs::path document = data / kSampleDocument;
  if (!fs::exists(document)) fs::copy_file(sample / kSampleDocument, document);
  const fs::path forex(platform::kForexFileName);
  // The forex file is optional in the sample.
  if (!fs::exists(data / forex) && fs::exists(sample / forex)) {
    fs::copy_file(sample / forex, data / forex);
  }
  const fs::path history(platform::kHistoryDatabaseFileName);
  if (!fs::exists(data / history)) {
    host::HistoryStore store((data / history).string());
    SeedHistory(sample / "history.csv", store);
  }
  return document.string();
}

// The folder is locked before any file in it is read or changed, and the databases are checked
// before the host uses them. The document is chosen as --sample, then --doc, then last-document.
// If all are empty, a new empty document is used for the default folder and the sample for a
// chosen one. The handlers are bound before LoadDocument, so load errors are reported. The plug-in
// loads only after Start.
void Session::Open() {
  std::error_code ec;
  fs::create_directories(data_folder_, ec);
  if (ec || !fs::is_directory(data_folder_)) {
    throw ShellError("Cannot create the data folder " + data_folder_ + ": " + ec.message());
  }
  LockDataFolder();
  CheckDatabases();
  for (const char* file : {kLastDocumentFile, platform::kForexFileName.data()}) {
    host::RemoveStaleTemporaryFiles((fs::path(data_folder_) / file).string());
  }
  std::string path = options_.sample ? InstallSample() : options_.document;
  if (path.empty()) {
    // A missing last-document file leaves path empty, because getline fails.
    std::ifstream last(fs::path(data_folder_) / kLastDocumentFile);
    std::getline(last, path);
    // A remembered document that no longer exists is reported and replaced, not treated as an
    // error.
    if (!path.empty() && !fs::exists(path)) {
      err_ << "quovera: the last document " << path << " is gone\n";
      path.clear();
    }
  }
  if (path.empty()) path = options_.data_dir.empty() ? CreateFirstDocument() : InstallSample();
  app_ = std::make_shared<host::ApplicationImpl>(*loop_, *ui_, data_folder_);
  app_->events().on_error = [this](const std::string& what) {
    err_ << "quovera: " << what << "\n";
  };
  app_->on_chart = [this](const std::string& path) { out_ << "Chart written to " << path << "\n"; };
  app_->SetCommand(host::kCommandSave, [this] { Save(); });
  app_->SetCommand(host::kCommandRecalculate, [this] { app_->ReloadRates(); });

  LoadDocument(path);
  app_->Start();
  LoadPlugin();
  Settle();
}

// An existing Portfolio.json is returned untouched, so a second first run never empties it.
// DocumentError becomes a ShellError with status 1.
std::string Session::CreateFirstDocument() {
  const fs::path path = fs::path(data_folder_) / kFirstDocument;
  if (fs::exists(path)) return path.string();
  host::DocumentImpl empty(fs::path(kFirstDocument).stem().string(), nullptr, nullptr, nullptr);
  try {
    host::SaveDocument(empty, path.string());
  } catch (const host::DocumentError& e) {
    throw ShellError(e.what());
  }
  err_ << "quovera: created the empty document " << path.string()
       << "; add to it with add-folder and add-ticker, or see the plug-in at work on a sample"
          " with `quovera demo`\n";
  return path.string();
}

void Session::LoadPlugin() {
  registry_ = platform::Registry::Load(options_.registry);
  platform::PlatformServices services;
  services.loop = loop_.get();
  services.ui = ui_.get();
  services.registry = &registry_;
  services.data_folder = data_folder_;
  services.engines = options_.engines;
  // A Chromium browser is made only when one was asked for and an executable was found; the first
  // such request starts the process that later ones share. Every other request gets curl with the
  // run's cookie jar.
  services.new_browser = [this](platform::BrowserEngine engine) {
    if (engine == platform::BrowserEngine::kChromium && !options_.chromium.empty()) {
      if (!chromium_)
        chromium_ = platform::MakeChromiumProcess(options_.chromium, options_.browser);
      return platform::MakeChromiumBrowser(*loop_, options_.browser, chromium_);
    }
    return platform::MakeCurlBrowser(*loop_, options_.browser, cookies_);
  };
  std::string error;
  plugin_ = platform::CreateObjectByProgId(kPluginProgId, services, &error);
  if (!plugin_) throw ShellError("The plug-in could not be loaded: " + error);
  // A plug-in that registered no handler did not start; it said why.
  if (app_->events().HandlerCount("OnMenuItemSelected") == 0) {
    throw ShellError("The plug-in did not start");
  }
}

void Session::UseDocument(const std::string& path) {
  LoadDocument(path);
  Settle();
}

// A folder is refused with status 2 as a command-line error. The text read is kept for Save's
// comparison, and the path is made absolute so last-document stays valid from any working
// directory. The selection is applied again after every load.
void Session::LoadDocument(const std::string& path) {
  if (fs::is_directory(path)) {
    throw ShellError("--doc " + path + " is a folder; name a document file in it", 2);
  }
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) throw ShellError(path + ": cannot open: " + std::strerror(errno));
  try {
    app_->OpenDocument(
        host::ParseDocument(*text, path, clock_.get(), &app_->history(), &app_->rates()));
  } catch (const host::DocumentError& e) {
    throw ShellError(e.what());
  }
  document_text_ = std::move(*text);
  document_path_ = fs::absolute(path).string();
  host::RemoveStaleTemporaryFiles(document_path_);
  RememberDocument();
  ApplySelection();
}

// Failing to write last-document is only reported; the run goes on.
void Session::RememberDocument() const {
  try {
    host::WriteFileAtomically((fs::path(data_folder_) / kLastDocumentFile).string(),
                              document_path_ + "\n");
  } catch (const std::exception& e) {
    err_ << "quovera: " << e.what() << "\n";
  }
}

// Always replaces the whole selection, so a load with no --select leaves nothing selected. An
// unknown folder or symbol throws through Folder or Ticker.
void Session::ApplySelection() {
  auto selection = document().selection();
  selection->folders.clear();
  selection->tickers.clear();
  for (const std::string& path : options_.select_folders)
    selection->folders.push_back(Folder(path));
  for (const std::string& symbol : options_.select_tickers)
    selection->tickers.push_back(Ticker(symbol));
}

void Session::Settle() {
  // A false result means timers were still pending at the limit; it is reported, not thrown.
  if (!loop_->Settle(kSettleLimitMs)) {
    err_ << "quovera: timers were still running after " << kSettleLimitMs / 1000
         << " s; going on\n";
  }
}

void Session::Save() {
  // Does nothing before Open has made a document, or when nothing changed.
  if (!app_ || !app_->document() || !document().context().dirty) return;
  // Ctrl-C waits until the new file has replaced the old one, so that no
  // temporary file is left beside the document.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  // What another program wrote since this run read the document is never
  // written over: this run's changes are the ones given up.
  if (ReadWholeFile(document_path_) != document_text_) {
    throw ShellError(document_path_ +
                     " was changed by another program while this run had it open; this run's "
                     "changes are not saved: run the command again");
  }
  // Signals are blocked only around the write, and the previous mask is restored on both the
  // failing and the normal path.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    host::SaveDocument(document(), document_path_);
  } catch (const host::DocumentError& e) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw ShellError(e.what());
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Cleared only after a successful write, so a failed save leaves the document marked changed.
  document().context().dirty = false;
  // Re-reads the file, so a later Save compares against exactly what was written.
  document_text_ = ReadWholeFile(document_path_).value_or(std::string());
}

std::shared_ptr<host::TickerImpl> Session::Ticker(const std::string& symbol) {
  auto ticker = document().FindTicker(symbol);
  if (!ticker) throw ShellError("No ticker \"" + symbol + "\" in " + document_path_);
  return ticker;
}

std::shared_ptr<host::FolderImpl> Session::Folder(const std::string& path) {
  auto folder = document().FindFolder(path);
  if (!folder) throw ShellError("No folder \"" + path + "\" in " + document_path_);
  return folder;
}

}  // namespace quovera::app

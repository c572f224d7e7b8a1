/*
 * Runs one headless Chromium per object and speaks the DevTools protocol with it over two pipes.
 * EnsureStarted holds start_mutex_, clears any leftover process with Shutdown, and then Start
 * spawns a new one with a fresh profile folder, through setpriv when running as root. Callers
 * build command text with Command under mutex_ and send it with Write under write_mutex_ alone.
 * The reader thread in ReadLoop splits NUL-ended messages, and Route files each reply under its id
 * in pending_ or queues each event for its session, waking waiters on changed_. Call and NextEvent
 * wait on that condition variable, and Ended fails every unanswered call once the pipe closes.
 */
#include "platform/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/debug_log.h"
#include "platform/scope_guard.h"

// The parent's environment, copied into Chromium's with HOME replaced.
extern char** environ;

namespace quovera::platform {

namespace {

using Json = ChromiumProcess::Json;
using TimePoint = ChromiumProcess::TimePoint;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The user the browser runs as when the shell runs as root: nobody.
constexpr uid_t kUnprivilegedId = 65534;
// How long Chromium is given to close on its own before it is killed.
constexpr milliseconds kCloseGrace{2'000};

// `name` as found in a folder of PATH, or empty.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Empty folders, as in "a::b" or a leading colon, are skipped rather than read as the current
    // folder. Example: PATH "/usr/bin:/bin" and name "chromium" try /usr/bin/chromium, then
    // /bin/chromium.
    if (!folder.empty()) {
      std::string candidate = std::string(folder) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // After the last folder without a match, nothing is found.
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

std::filesystem::path TempRoot() {
  // TMPDIR when it is set and non-empty, else /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

// Profile folders are named this prefix, the owning pid, "-" and six mkdtemp characters;
// RemoveStaleProfiles reads the pid back from that name.
constexpr std::string_view kProfilePrefix = "quovera-chromium-";

// Removes the profile folders of processes that ended without removing
// theirs (killed shells).
void RemoveStaleProfiles(const std::filesystem::path& root) {
  // A failed listing or step ends the scan quietly, and a failed removal is ignored.
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, kProfilePrefix.size(), kProfilePrefix) != 0) continue;
    const std::string rest = name.substr(kProfilePrefix.size());
    const std::size_t dash = rest.find('-');
    // A dash at 0 means no pid digits; no dash means no suffix after the pid.
    if (dash == 0 || dash == std::string::npos) continue;
    const std::string pid_text = rest.substr(0, dash);
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
    // kill with signal 0 only probes. The folder goes only when the probe fails with ESRCH, so a
    // live process, or EPERM for another user's process, keeps it. Example:
    // quovera-chromium-4242-ab12Cd is removed when no process 4242 exists.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// Writes all of `data` to `fd`; false when the reader is gone. A closed
// pipe raises SIGPIPE, which is blocked here and taken back so that it
// never reaches the program.
bool WriteAll(int fd, std::string_view data) {
  sigset_t pipe_only;
  sigset_t saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // Whether a SIGPIPE was already pending before blocking, so that only one raised by this write
  // is consumed below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  // Only this thread's mask changes; saved restores it before returning.
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  bool ok = true;
  bool broke = false;
  while (!data.empty()) {
    // A partial write loops on the rest; EINTR retries the same write.
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Only EPIPE means this write raised a SIGPIPE.
      broke = errno == EPIPE;
      ok = false;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  // The SIGPIPE from the broken write is taken with a zero timeout, so that restoring the mask
  // does not deliver it; one pending beforehand is left in place.
  if (broke && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return ok;
}

// A descriptor at 10 or above, closed on exec: the child's 3 and 4 are
// made from them by dup2, which leaves the copies open across exec.
int HighDescriptor(int fd) {
  // F_DUPFD_CLOEXEC takes the lowest free descriptor at 10 or above, so none of the four ends is
  // already 3 or 4, which the dup2 actions in Start would overwrite before copying the other end.
  // The original is closed either way, and -1 comes back when no copy could be made.
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

// The "id" a message starts with, as Chromium writes replies; read
// without parsing a message too large to keep.
std::optional<long> LeadingId(std::string_view text) {
  const std::size_t key = text.find("\"id\":");
  // The key must start within the first 8 characters, so an "id" deep inside params or result is
  // not taken. Example: {"id":42,"result":... gives 42.
  if (key == std::string_view::npos || key > 8) return std::nullopt;
  std::size_t at = key + 5;
  long id = 0;
  bool any = false;
  // Digits stop at the first non-digit or once id reaches a billion, which keeps the long from
  // overflowing; a minus sign or a space after the colon gives nullopt.
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && id < 1'000'000'000) {
    id = id * 10 + (text[at] - '0');
    ++at;
    any = true;
  }
  if (!any) return std::nullopt;
  return id;
}

}  // namespace

// max_message_ is four times max_body_bytes clamped to 0..2^32, plus 16 MiB. Example: 10 MiB gives
// 40 + 16 = 56 MiB, and a negative setting gives just 16 MiB.
ChromiumProcess::ChromiumProcess(std::string executable, BrowserSettings settings)
    : executable_(std::move(executable)),
      settings_(std::move(settings)),
      max_message_(static_cast<std::size_t>(
          std::clamp<std::int64_t>(settings_.max_body_bytes, 0, std::int64_t{1} << 32) * 4 +
          (std::int64_t{16} << 20))) {}

ChromiumProcess::~ChromiumProcess() {
  // start_mutex_ gives Shutdown the same exclusion from starting that EnsureStarted has.
  std::lock_guard start_lock(start_mutex_);
  Shutdown();
}

bool ChromiumProcess::EnsureStarted(std::string* cause) {
  std::lock_guard start_lock(start_mutex_);
  {
    // running_ is read under mutex_ because the reader thread clears it in Ended; start_mutex_
    // keeps two callers from both starting.
    std::lock_guard lock(mutex_);
    if (running_) return true;
  }
  Shutdown();  // what is left of a process that ended
  return Start(cause);
}

bool ChromiumProcess::Start(std::string* cause) {
  // cause must not be null: each failure path writes it.
  if (executable_.empty()) {
    *cause = std::string("no Chromium was found: ") + kChromiumInstallAdvice;
    return false;
  }
  const bool as_root = ::geteuid() == 0;
  std::string setpriv;
  if (as_root) {
    setpriv = FindOnPath("setpriv");
    if (setpriv.empty()) {
      *cause =
          "Chromium is not run as root, and setpriv (util-linux), which would run it as an "
          "unprivileged user, is not installed";
      return false;
    }
  }

  const std::filesystem::path root = TempRoot();
  // Stale folders are swept before each start, under the same root the new folder goes into.
  RemoveStaleProfiles(root);
  std::string pattern =
      (root / (std::string(kProfilePrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    *cause = "no profile folder could be made in " + root.string() + ": " + std::strerror(errno);
    return false;
  }
  // Recorded at once, so a later Shutdown removes the folder even when a step below fails.
  profile_ = pattern;
  // As root the browser runs as user 65534, which must own its profile.
  if (as_root && ::chown(profile_.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    *cause =
        "the profile folder could not be given to user 65534: " + std::string(std::strerror(errno));
    return false;
  }

  int commands[2];  // we write [1], Chromium reads its 3
  int replies[2];   // Chromium writes its 4, we read [0]
  if (::pipe(commands) != 0) {
    *cause = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe(replies) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    *cause = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  // All four ends are moved high and made close-on-exec; a failed move leaves -1 in its slot.
  for (int* fd : {&commands[0], &commands[1], &replies[0], &replies[1]}) *fd = HighDescriptor(*fd);
  // The child's ends are closed in the parent on every return from here, success included. Only
  // Chromium then holds them, so its exit closes the pipe and the reader sees end of file.
  ScopeGuard close_child_ends([&] {
    ::close(commands[0]);
    ::close(replies[1]);
  });
  // On this failure the parent's own ends are closed here, and the guard closes the child's.
  if (commands[0] < 0 || commands[1] < 0 || replies[0] < 0 || replies[1] < 0) {
    ::close(commands[1]);
    ::close(replies[0]);
    *cause = "no descriptors for Chromium's pipes";
    return false;
  }

  std::vector<std::string> args;
  if (as_root) {
    // setpriv comes first and runs the rest of the command line under the new ids with no
    // supplementary groups.
    args = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  args.push_back(executable_);
  for (const char* flag :
       {"--headless", "--remote-debugging-pipe", "--disable-gpu", "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-extensions", "--mute-audio",
        "--disable-quic"}) {
    // --remote-debugging-pipe is what makes Chromium use its descriptors 3 and 4.
    args.emplace_back(flag);
  }
  args.push_back("--user-data-dir=" + profile_.string());
  args.push_back("--user-agent=" + settings_.user_agent);
  args.emplace_back("about:blank");
  std::vector<char*> argv;
  // argv points into args, which must live until posix_spawnp returns; envp likewise points into
  // env_strings.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  // HOME becomes the profile folder, so Chromium's files under HOME land there and are removed
  // with it.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "HOME=", 5) != 0) env_strings.emplace_back(*entry);
  }
  env_strings.push_back("HOME=" + profile_.string());
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  ScopeGuard free_spawn([&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  });
  // Standard input and output go to /dev/null; standard error stays open only when debug logging
  // is on.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!DebugLogEnabled()) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // These make the child's 3 and 4 the pipe ends; dup2 clears close-on-exec on the copies, while
  // the high originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this program's: a descriptor Chromium held would keep
  // its other end from seeing it closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
#endif
  // Its own process group, so that its helpers end with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The child starts with no signals blocked and SIGPIPE at its default action, whatever this
  // process has set.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], which is setpriv or executable_; rc carries the error
  // number, and errno is not used.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  if (rc != 0) {
    ::close(commands[1]);
    ::close(replies[0]);
    *cause = argv[0] + std::string(" could not be started: ") + std::strerror(rc);
    return false;
  }
  // pid_ is set before the thread is made, so the Shutdown below still kills and reaps the child.
  pid_ = pid;
  {
    std::lock_guard write_lock(write_mutex_);
    // The command end is published under write_mutex_, which every Write takes.
    to_chromium_ = commands[1];
  }
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    // A cause left from an earlier process no longer applies.
    ended_cause_.clear();
  }
  const int from_chromium = replies[0];
  try {
    // The reader owns from_chromium and closes it once the pipe ends.
    reader_ = std::thread(&ChromiumProcess::ReadLoop, this, from_chromium);
  } catch (const std::system_error& e) {
    ::close(from_chromium);
    // With no reader nothing clears running_, so Shutdown waits the full close grace, then kills
    // the group and removes the profile.
    Shutdown();
    *cause = std::string("no thread to read Chromium: ") + e.what();
    return false;
  }
  DebugLog("chromium", "started " + executable_ + " as process " + std::to_string(pid_));
  return true;
}

// Order matters: ask Chromium to close, wait up to kCloseGrace for the reader's Ended, kill the
// group, close the command pipe, and reap the child. The reader is joined last, so the join never
// waits on a live browser.
void ChromiumProcess::Shutdown() {
  bool running;
  {
    std::lock_guard lock(mutex_);
    running = running_;
  }
  if (pid_ > 0) {
    if (running) {
      // Send drops the command when running_ is already false.
      Send("Browser.close", Json::object());
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, kCloseGrace, [this] { return !running_; });
    }
    // Its helpers too, whether the browser ended or not.
    ::kill(-pid_, SIGKILL);
    {
      // The descriptor is closed under write_mutex_, so a concurrent Write sees -1 rather than a
      // closed or reused descriptor.
      std::lock_guard write_lock(write_mutex_);
      if (to_chromium_ >= 0) ::close(to_chromium_);
      to_chromium_ = -1;
    }
    int status = 0;
    // waitpid is retried on EINTR until the child is reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
    profile_.clear();
  }
  std::lock_guard lock(mutex_);
  // Sessions and abandoned ids are dropped; pending_ is left to the callers, each of which erases
  // its own entry.
  running_ = false;
  sessions_.clear();
  abandoned_creates_.clear();
}

void ChromiumProcess::ReadLoop(int fd) {
  // A read may hold several messages or only part of one, so the pieces gather in buffer until a
  // NUL closes the message.
  std::string buffer;
  bool discarding = false;  // inside a message too large to keep
  std::string head;         // the start of that message
  char chunk[64 * 1024];
  while (true) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // End of file, or an error other than EINTR, ends the loop.
    if (count <= 0) break;
    std::string_view data(chunk, static_cast<std::size_t>(count));
    while (!data.empty()) {
      const std::size_t end = data.find('\0');
      const std::string_view piece = data.substr(0, end);
      if (discarding) {
        // While discarding, only the first 64 characters are kept, enough for LeadingId.
        if (head.size() < 64) head.append(piece.substr(0, 64 - head.size()));
      } else if (buffer.size() + piece.size() > max_message_) {
        discarding = true;
        head = buffer.substr(0, 64);
        if (head.size() < 64) head.append(piece.substr(0, 64 - head.size()));
        buffer.clear();
        buffer.shrink_to_fit();
      } else {
        buffer.append(piece);
      }
      if (end == std::string_view::npos) break;
      data.remove_prefix(end + 1);
      if (discarding) {
        // A discarded message still fails its caller when its head names an id, so Call returns
        // the size error instead of waiting until its deadline.
        if (const auto id = LeadingId(head)) {
          std::lock_guard lock(mutex_);
          Fail(*id, "Chromium's answer is larger than " + std::to_string(max_message_) + " bytes");
        }
        discarding = false;
        head.clear();
      } else {
        Route(buffer);
        buffer.clear();
      }
    }
  }
  ::close(fd);
  // After the pipe's end, every unanswered call is failed.
  Ended();
}

void ChromiumProcess::Route(const std::string& text) {
  // Messages that are not JSON objects are dropped. A message with an integer id is a reply:
  // either to an abandoned createTarget, whose new tab is closed, or to a waiting Call. Replies to
  // Send or to calls already over find no entry and are dropped. Anything else is an event, kept
  // only for a known session.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  std::unique_lock lock(mutex_);
  const auto id = message.find("id");
  if (id != message.end() && id->is_number_integer()) {
    const long key = id->get<long>();
    if (abandoned_creates_.erase(key) != 0) {
      // A tab made for a navigation abandoned meanwhile.
      const auto result = message.find("result");
      if (result != message.end() && result->is_object() && result->contains("targetId")) {
        long ignored = 0;
        // Not awaited, so the close gets no entry in pending_; the lock is released before Write,
        // as Write requires.
        const std::string close = Command(
            "Target.closeTarget", {{"targetId", (*result)["targetId"]}}, {}, false, &ignored);
        lock.unlock();
        Write(close);
      }
      return;
    }
    const auto pending = pending_.find(key);
    if (pending == pending_.end()) return;
    const auto result = message.find("result");
    if (result != message.end()) {
      // A result naming a sessionId opens that session's queue, so its events are kept from now
      // on; try_emplace keeps a queue that is already there.
      const auto session = result->find("sessionId");
      if (session != result->end() && session->is_string()) {
        sessions_.try_emplace(session->get<std::string>());
      }
    }
    pending->second.reply = std::move(message);
    changed_.notify_all();
    return;
  }
  const auto session_id = message.find("sessionId");
  if (session_id == message.end() || !session_id->is_string()) return;
  const auto session = sessions_.find(session_id->get<std::string>());
  if (session == sessions_.end()) return;
  session->second.events.push_back(std::move(message));
  changed_.notify_all();
}

void ChromiumProcess::Fail(long id, const std::string& failure) {
  // Also drops the id from abandoned_creates_; an id with no waiting entry is left at that.
  abandoned_creates_.erase(id);
  const auto pending = pending_.find(id);
  if (pending == pending_.end()) return;
  pending->second.failure = failure;
  changed_.notify_all();
}

void ChromiumProcess::Ended() {
  std::lock_guard lock(mutex_);
  running_ = false;
  ended_cause_ = "Chromium ended unexpectedly";
  if (::geteuid() == 0) ended_cause_ += " (it runs as user 65534 through setpriv)";
  for (auto& [id, pending] : pending_) {
    // Only entries still without a reply get the failure; ended_cause_ stays for later Call and
    // NextEvent until Start clears it.
    if (!pending.reply) pending.failure = ended_cause_;
  }
  changed_.notify_all();
}

std::string ChromiumProcess::Command(const std::string& method, Json params,
                                     const std::string& session, bool awaited, long* id) {
  *id = next_id_++;
  Json message = {{"id", *id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  // Awaited createTarget calls are marked, so that one which times out can be abandoned.
  if (awaited) pending_[*id].creates_target = method == "Target.createTarget";
  // The replace handler keeps invalid UTF-8 from throwing; the NUL added after it ends the message
  // for Chromium.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.push_back('\0');
  return text;
}

bool ChromiumProcess::Write(const std::string& text) {
  std::lock_guard write_lock(write_mutex_);
  // False once Shutdown has set to_chromium_ to -1, or when WriteAll fails.
  return to_chromium_ >= 0 && WriteAll(to_chromium_, text);
}

void ChromiumProcess::Send(const std::string& method, Json params, const std::string& session) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Nothing is sent when the process is not running, and the result of the write is dropped.
    if (!running_) return;
    long ignored = 0;
    text = Command(method, std::move(params), session, false, &ignored);
  }
  Write(text);
}

ChromiumProcess::Reply ChromiumProcess::Call(const std::string& method, Json params,
                                             const std::string& session, TimePoint deadline,
                                             const std::atomic<bool>* cancel) {
  Reply reply;
  std::unique_lock lock(mutex_);
  if (!running_) {
    reply.error = ended_cause_.empty() ? "Chromium is not running" : ended_cause_;
    return reply;
  }
  long id = 0;
  // The entry in pending_ is made under the lock before writing, so a reply that arrives before
  // the wait starts still finds it.
  const std::string text = Command(method, std::move(params), session, true, &id);
  lock.unlock();
  const bool written = Write(text);
  lock.lock();
  // The reference stays valid: map inserts move no elements, and only this call erases its own id.
  Pending& pending = pending_[id];
  if (!written) {
    // Chromium closed its end: the reader is about to see it end too, and
    // its cause says more than the pipe's.
    deadline = std::min(deadline, SteadyClock::now() + kCloseGrace);
  }
  const auto answered = [&] {
    return pending.reply.has_value() || !pending.failure.empty() ||
           (cancel != nullptr && cancel->load());
  };
  // Waits of an hour at most: a bound of "never" stays clear of overflows.
  while (!answered() && SteadyClock::now() < deadline) {
    changed_.wait_until(lock, std::min(deadline, SteadyClock::now() + std::chrono::hours(1)));
  }
  // A reply wins over a failure or a cancel that came at the same time.
  if (pending.reply) {
    const Json& message = *pending.reply;
    const auto result = message.find("result");
    if (result != message.end()) {
      reply.ok = true;
      reply.result = *result;
    } else {
      const auto error = message.find("error");
      reply.error =
          error != message.end() && error->contains("message") && (*error)["message"].is_string()
              ? (*error)["message"].get<std::string>()
              : "Chromium refused " + method;
    }
  } else if (!pending.failure.empty()) {
    reply.error = pending.failure;
  } else if (!written) {
    reply.error = "Chromium no longer reads commands";
  } else {
    reply.error = cancel != nullptr && cancel->load() ? "the navigation was interrupted"
                                                      : "Chromium did not answer " + method;
    // On a timeout or cancel, a createTarget that may still succeed is remembered, so Route closes
    // its tab when the reply arrives.
    if (pending.creates_target) abandoned_creates_.insert(id);
  }
  pending_.erase(id);
  return reply;
}

std::optional<Json> ChromiumProcess::NextEvent(const std::string& session, TimePoint until,
                                               const std::atomic<bool>* cancel,
                                               std::string* ended) {
  std::unique_lock lock(mutex_);
  while (true) {
    const auto found = sessions_.find(session);
    // Events come back one at a time, in arrival order.
    if (found != sessions_.end() && !found->second.events.empty()) {
      Json event = std::move(found->second.events.front());
      found->second.events.pop_front();
      return event;
    }
    // A session is forgotten only by its owner or when its process is gone
    // (and another may have started since).
    if (!running_ || found == sessions_.end()) {
      *ended = ended_cause_.empty() ? "Chromium ended unexpectedly" : ended_cause_;
      return std::nullopt;
    }
    // A cancel returns nullopt without setting ended.
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    // Waits of an hour at most: a bound of "never" stays clear of overflows.
    const TimePoint now = SteadyClock::now();
    // until itself is lowered to at most an hour from now.
    if (until > now + std::chrono::hours(1)) until = now + std::chrono::hours(1);
    // A wake without timeout loops to look again. After a timeout, an event that came just then is
    // taken on the next loop; otherwise nullopt.
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      if (SteadyClock::now() < until) continue;
      const auto again = sessions_.find(session);
      if (again != sessions_.end() && !again->second.events.empty()) continue;
      return std::nullopt;
    }
  }
}

void ChromiumProcess::CloseSession(const std::string& session) {
  std::lock_guard lock(mutex_);
  // Queued events are dropped, and Route drops the session's later events; NextEvent on it then
  // reports ended.
  sessions_.erase(session);
}

void ChromiumProcess::Wake() {
  // Notifying under mutex_ means a waiter that has just checked its cancel flag is already waiting
  // and gets the notice.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::string FindChromium() {
  // QUOVERA_CHROMIUM, when set and non-empty, is returned unchecked; otherwise the first of the
  // two names found executable on PATH, or empty when neither is found.
  const char* chosen = std::getenv("QUOVERA_CHROMIUM");
  if (chosen != nullptr && chosen[0] != '\0') return chosen;
  for (const char* name : {"chromium-headless-shell", "chromium"}) {
    std::string found = FindOnPath(name);
    if (!found.empty()) return found;
  }
  return {};
}

std::shared_ptr<ChromiumProcess> MakeChromiumProcess(std::string executable,
                                                     BrowserSettings settings) {
  return std::make_shared<ChromiumProcess>(std::move(executable), std::move(settings));
}

}  // namespace quovera::platform

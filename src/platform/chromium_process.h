// The headless Chromium process behind the Chromium browsers of a run, and
// the DevTools protocol over its pipe: Chromium reads commands on its
// descriptor 3 and writes replies and events on its descriptor 4, each a
// JSON text ended by a NUL. A reader thread splits that stream and hands
// replies to the callers waiting on their id and events to the queue of
// their session (one tab). Internal to the platform layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "platform/chromium_browser.h"

namespace quovera::platform {

// The process, its pipes, and the routing of what it writes. Every member
// behind mutex_ unless said otherwise.
class ChromiumProcess {
 public:
  using Json = nlohmann::json;
  using TimePoint = std::chrono::steady_clock::time_point;

  ChromiumProcess(std::string executable, BrowserSettings settings);
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // What a command came back with: its result, or why there is none.
  struct Reply {
    bool ok = false;
    Json result;
    std::string error;  // Chromium's error message, or why no answer came
  };

  // Starts the process unless it runs. False, with the cause, when it
  // cannot be started.
  bool EnsureStarted(std::string* cause);

  // Sends a command and waits for its answer until `deadline`, or until
  // `cancel` is set (and Wake called). A reply whose result names a
  // session opens that session's event queue.
  Reply Call(const std::string& method, Json params, const std::string& session, TimePoint deadline,
             const std::atomic<bool>* cancel);

  // Sends a command whose answer nobody waits for.
  void Send(const std::string& method, Json params, const std::string& session = {});

  // The next event of `session`, waiting until `until` or cancel. Nullopt
  // when none came; `ended` then says why if the session can bring no
  // more (the process ended).
  std::optional<Json> NextEvent(const std::string& session, TimePoint until,
                                const std::atomic<bool>* cancel, std::string* ended);

  // Forgets a session's queue.
  void CloseSession(const std::string& session);

  // Wakes every waiting caller to look at its cancel flag.
  void Wake();

 private:
  struct Pending {
    std::optional<Json> reply;
    std::string failure;  // set when no reply will come
    bool creates_target = false;
  };
  struct Session {
    std::deque<Json> events;
  };

  bool Start(std::string* cause);  // REQUIRES: start_mutex_ held, process not running
  void Shutdown();                 // REQUIRES: start_mutex_ held
  void ReadLoop(int fd);
  void Route(const std::string& text);
  void Fail(long id, const std::string& failure);  // REQUIRES: mutex_ held
  void Ended();
  // The text of a command with a new id; an awaited one gets its entry in
  // pending_. REQUIRES: mutex_ held.
  std::string Command(const std::string& method, Json params, const std::string& session,
                      bool awaited, long* id);
  // Writes a command; false when Chromium no longer reads them. Never
  // called with mutex_ held: the reader needs it to take what Chromium
  // writes, and Chromium may wait for that before it reads again.
  bool Write(const std::string& text);

  const std::string executable_;
  const BrowserSettings settings_;
  const std::size_t max_message_;

  std::mutex start_mutex_;  // held while starting or ending the process
  pid_t pid_ = -1;          // start_mutex_
  std::filesystem::path profile_;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  std::string ended_cause_;
  long next_id_ = 1;
  std::map<long, Pending> pending_;
  std::set<long> abandoned_creates_;
  std::map<std::string, Session> sessions_;
  std::mutex write_mutex_;  // one message at a time on the pipe
  int to_chromium_ = -1;    // write_mutex_
};

}  // namespace quovera::platform

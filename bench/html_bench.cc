// Page parsing: HtmlDocument::Parse (guard, gumbo, copy) against gumbo
// alone, on the real pages of the tests and on a generated 2 MB page of
// 500 tables; and the same parse in a helper process (html_parse_helper),
// the page sent through a pipe and the document read back, to weigh
// isolating the parser from the application against parsing in process.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/html_document.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 500 quote-history tables of 40 rows, with a little markup between them.
std::string GeneratedPage() {
  std::string page = "<!DOCTYPE html><html><head><title>History</title></head><body>\n";
  char line[256];
  for (int table = 0; table < 500; ++table) {
    page += "<table class=\"history\" id=\"t" + std::to_string(table) +
            "\"><thead><tr><th>Date</th><th>Open</th><th>High</th><th>Low</th><th>Close</th>"
            "<th>Volume</th></tr></thead><tbody>\n";
    for (int row = 0; row < 40; ++row) {
      // (table * 40 + row) % 997 lies in 0..996, so base runs from 100 to 468.52; table 1, row 0
      // gives 40 and a base of 114.8.
      const double base = 100 + (table * 40 + row) % 997 * 0.37;
      std::snprintf(line, sizeof line,
                    "<tr class=\"r%d\"><td>%02d.%02d.20</td><td>%.2f</td><td>%.2f</td><td>%.2f</td>"
                    "<td>%.2f&nbsp;EUR</td><td>%d</td></tr>\n",
                    row % 2, row % 28 + 1, table % 12 + 1, base, base * 1.02, base * 0.98,
                    base * 1.01, 1000 + row * 7919);
      page += line;
    }
    page +=
        "</tbody></table>\n<div class=\"note\"><span>Last<br>trade</span> "
        "<img src=\"/img/stars4.gif\" alt=\"rating\"></div>\n";
  }
  return page + "</body></html>\n";
}

// `page` points into the static page list built in main, which must outlive every run.
void ParseDocument(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    auto document = quovera::platform::HtmlDocument::Parse(*page, "https://example.com/page.html");
    benchmark::DoNotOptimize(document);
  }
  // Throughput counts the page bytes, so each page's result is comparable across the three ways of
  // parsing.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->size()));
}

// Gumbo with no guard and no copy into a document; the output is destroyed inside the loop, so
// freeing is timed too and memory does not pile up over iterations.
void ParseGumboOnly(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, page->data(), page->size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->size()));
}

// Runs html_parse_helper on `page`; its output, or nullopt when it failed.
std::optional<std::string> ParseInHelper(const std::string& page) {
  // to_child carries the page to the helper's stdin, and from_child carries the helper's stdout
  // back.
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0) return std::nullopt;
  if (pipe(from_child) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // After the dup2 calls the child closes all four original descriptors, so it holds no extra
  // write end of to_child and its stdin reaches end of file once the parent closes its end.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  char name[] = "html_parse_helper";
  char* argv[] = {name, nullptr};
  // The helper starts with an empty environment.
  char* envp[] = {nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QUOVERA_HTML_HELPER, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so reading from_child[0] returns end of file once the
  // helper exits.
  close(to_child[0]);
  close(from_child[1]);
  std::string out;
  std::size_t written = 0;
  // Writing and reading are polled together, so the parent never blocks on a full pipe while the
  // helper waits on the other one.
  pollfd fds[2] = {{from_child[0], POLLIN, 0}, {to_child[1], POLLOUT, 0}};
  // Passing open_fds to poll drops the write entry once it is closed; this only works because the
  // read entry is first in the array.
  int open_fds = 2;
  while (spawned == 0 && fds[0].fd >= 0) {
    if (poll(fds, open_fds, 10000) <= 0) break;  // a time-out is a failed parse
    // POLLERR and POLLHUP also lead to the write, so a failing write (n <= 0) closes the write end
    // instead of polling it again.
    if (open_fds == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(to_child[1], page.data() + written, page.size() - written);
      written += n > 0 ? static_cast<std::size_t>(n) : 0;
      // Closing after the last byte gives the helper end of file on stdin, which it needs before
      // it parses.
      if (n <= 0 || written == page.size()) {
        close(to_child[1]);
        open_fds = 1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[1 << 16];
      const ssize_t n = read(from_child[0], buffer, sizeof buffer);
      // Zero is end of file, that is, the helper has closed its output.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The write end is still open when the loop ended early, for example on a time-out.
  if (open_fds == 2) close(to_child[1]);
  close(from_child[0]);
  int status = 0;
  // Spawn failure is checked only after every pipe end has been closed, so neither path leaks a
  // descriptor.
  if (spawned != 0) return std::nullopt;
  // Only a normal exit with status 0 counts; a helper killed by a signal, such as one raised by
  // its limits, gives nullopt.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return out;
}

void ParseInHelperProcess(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    auto markup = ParseInHelper(*page);
    if (!markup) {
      state.SkipWithError("the helper failed");
      break;
    }
    benchmark::DoNotOptimize(markup);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->size()));
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks keep pointers to these strings.
  static std::vector<std::pair<std::string, std::string>> pages;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(QUOVERA_PAGES_DIR)) {
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  }
  // Sorting keeps the registration order, and so the report order, the same from run to run.
  std::sort(files.begin(), files.end());
  // Reserving room for every file plus the generated page means emplace_back never reallocates, so
  // the &text pointers handed to the benchmarks stay valid.
  pages.reserve(files.size() + 1);
  for (const auto& file : files) pages.emplace_back(file.stem().string(), ReadFile(file));
  pages.emplace_back("generated_500_tables", GeneratedPage());

  for (const auto& [name, text] : pages) {
    benchmark::RegisterBenchmark(("Html/Parse/" + name).c_str(), ParseDocument, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Html/GumboOnly/" + name).c_str(), ParseGumboOnly, &text)
        ->Unit(benchmark::kMillisecond);
    // Wall time, because the work happens in another process and this process's processor time
    // would miss it.
    benchmark::RegisterBenchmark(("Html/ParseInHelper/" + name).c_str(), ParseInHelperProcess,
                                 &text)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

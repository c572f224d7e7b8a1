// Loads pages one after the other through one headless Chromium process
// (MakeChromiumBrowser), the way an update run visits its pages, and
// prints the wall time. Every page must come out complete with a table
// cell its script wrote, else the program fails.
// Usage: chromium_bench BASE_URL COUNT [ROUNDS]
// (pages BASE_URL/page0.html ... loaded ROUNDS times over, default once:
// later rounds meet what the browser's cache kept)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/browser.h"
#include "platform/chromium_browser.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

using namespace quovera::platform;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s BASE_URL COUNT [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const int count = std::atoi(argv[2]);
  const int rounds = argc == 4 ? std::atoi(argv[3]) : 1;
  const std::string executable = FindChromium();
  if (executable.empty()) {
    std::fprintf(stderr, "%s\n", kChromiumInstallAdvice);
    return 1;
  }
  SystemClock clock;
  EventLoop loop(clock, /*skip_idle=*/false);
  const auto start = std::chrono::steady_clock::now();
  auto process = MakeChromiumProcess(executable, BrowserSettings{});
  auto browser = MakeChromiumBrowser(loop, BrowserSettings{}, process);
  bool done = false;
  bool ok = false;
  std::string failure;
  browser->on_document_complete = [&](const std::string&,
                                      std::shared_ptr<const HtmlDocument> document) {
    ok = !document->GetElementsByTagName("td").empty();
    if (!ok) failure = "no table cell";
    done = true;
  };
  browser->on_navigate_error = [&](const std::string&, int status) {
    failure = std::to_string(status) + " " + browser->ErrorCause();
    done = true;
  };
  for (int i = 0; i < count * rounds; ++i) {
    const std::string url = base + "/page" + std::to_string(i % count) + ".html";
    done = false;
    ok = false;
    if (!browser->Navigate(url) || !loop.RunUntil([&] { return done; }, 60'000) || !ok) {
      std::fprintf(stderr, "%s: %s\n", url.c_str(), failure.c_str());
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  browser.reset();
  process.reset();
  std::printf("%.3f\n", seconds);
  return 0;
}

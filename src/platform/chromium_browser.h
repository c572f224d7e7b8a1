// The browser for pages that build their values with scripts: headless
// Chromium driven over the DevTools protocol on a pipe (two file
// descriptors, no port opened). One browser process serves a whole run;
// each navigation gets a tab of its own, the page's document is taken once
// the load event fired and the network stayed idle for a short moment, and
// its markup is parsed by the same DOM layer as the libcurl browser's, so
// extraction and search see the same tree shape.
#pragma once

#include <memory>
#include <string>

#include "platform/browser.h"
#include "platform/event_loop.h"

namespace quovera::platform {

// The Chromium executable to run: $QUOVERA_CHROMIUM when set, else
// chromium-headless-shell, else chromium, looked up on PATH; empty when
// none is installed.
std::string FindChromium();

// What to do when FindChromium finds nothing.
inline constexpr char kChromiumInstallAdvice[] =
    "install Chromium (on Debian: apt-get install chromium-headless-shell)";

// One headless Chromium process for the browsers of a run. It starts on
// the first navigation that needs it, with a fresh profile in a temporary
// folder (cookies are kept for the run and no longer), and ends, its folder
// removed, when the last holder lets it go. Run by root, the browser runs
// as the unprivileged user 65534 (through setpriv) so that its own sandbox
// stays on. Thread-safe.
class ChromiumProcess;

// `executable` as FindChromium gives it; `settings` gives the user agent of
// every page of the run.
std::shared_ptr<ChromiumProcess> MakeChromiumProcess(std::string executable,
                                                     BrowserSettings settings);

// A browser on `process` with the same contract and limits as the libcurl
// browser (MakeCurlBrowser): the final address, HTTP statuses of 400 and
// above as navigation errors, the page time-out, the size cap, at most
// `max_redirects` redirects (by HTTP or by script), http, https and file
// addresses only. The load runs on a worker thread; the result is posted to
// `loop`, which counts the load as outside work meanwhile.
std::unique_ptr<Browser> MakeChromiumBrowser(EventLoop& loop, BrowserSettings settings,
                                             std::shared_ptr<ChromiumProcess> process);

}  // namespace quovera::platform

// The guarded gumbo call. gumbo parses into its own tree, which the caller
// copies while it lives; then it is thrown away at once.
//
// Hostile and broken pages (see html_precut.h for what the pre-cut does
// about them). Besides:
//   * errors are not recorded (max_errors = 0): with errors recorded, gumbo
//     copies the open-element stack into each of them (10,000 nested divs:
//     800 MB);
//   * gumbo allocates from an arena with a budget of memory (a base plus an
//     amount per byte of the page, so that a page's parse stays within a
//     small multiple of its size) and of time (a base plus an amount per
//     MiB, over ten times what real pages take); a parse that exceeds
//     either is abandoned (the arena jumps back out of gumbo, on the
//     parsing thread only) and the page parsed again without formatting
//     tags and raw text elements (where the pre-cut's model of the parser is
//     roughest), and at last as text alone. The arena is released as a
//     whole, so gumbo_destroy_output (recursive) is never called;
//   * the Debian build of gumbo 0.10.1 keeps its assertions, and a failed
//     one aborts the process. The markup known to fail them (see
//     html_precut.h) is cut before gumbo sees it; nothing is installed
//     process-wide (no signal handler), since this code runs inside a host
//     application's process.
//
// Private to the page model.
#pragma once

#include <gumbo.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "platform/html_precut.h"

namespace quovera::platform::html_detail {

// gumbo keeps offsets in unsigned int; longer text is cut before parsing.
constexpr std::size_t kMaxInput = std::numeric_limits<unsigned int>::max() / 2;

// What became of a parse: how much of the page the tree holds and, when it
// is less than all of it, why.
struct ParseReport {
  GuardMode mode = GuardMode::kFull;  // the markup the tree was built from
  std::string why;                    // empty for kFull
  bool timed_out = false;             // `deadline` passed: no tree was built
};

// The memory a page's parse may take: gumbo's arena, and the copy the
// caller builds (which it checks itself), each a base plus so much per byte
// of the page. Real pages take 4 to 15 bytes per byte in gumbo (small pages
// at the top, within the base).
constexpr std::size_t kMemoryBase = 16u << 20;
constexpr std::size_t kArenaPerByte = 6;
constexpr std::size_t kCopyPerByte = 3;

// Parses `html` (at most kMaxInput bytes) as described above and calls
// `build` with the root (html) element of the tree: that of the page as it
// is, within the pre-cut's limits, else of the page without formatting
// tags and raw text elements, else of its text alone, and should even that
// fail, of an empty page. `build` returns false when its copy of the tree
// would take more memory than it may; the next, smaller form is parsed
// then. The tree lives only during the call. No parse goes on past
// `deadline`: then `build` is not called and the report says timed_out.
ParseReport ParseGuarded(
    std::string_view html, const std::function<bool(const GumboNode& root)>& build,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace quovera::platform::html_detail

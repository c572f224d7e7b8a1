#include "platform/html_parse.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace quovera::platform::html_detail {
namespace {

// A page of nothing but small elements ("<li>" repeated) takes about 50
// bytes per byte in gumbo: over the budget, it is read as text.
// gumbo parses real pages at 10 to 20 MB/s; a parse that takes ten times
// longer than that is abandoned too: then the guard has been fooled.
constexpr std::chrono::milliseconds kTimeBase{1000};
constexpr std::chrono::milliseconds kTimePerMiB{1000};
constexpr std::uint32_t kClockInterval = 1024;  // allocations between looks at the clock
constexpr std::size_t kFirstChunk = 64u << 10;
constexpr std::size_t kLargestChunk = 8u << 20;

class GumboArena {
 public:
  GumboArena(std::size_t budget, std::chrono::steady_clock::time_point deadline)
      : budget_(budget), deadline_(deadline) {}
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      std::free(chunks_);
      chunks_ = next;
    }
  }

  GumboOptions Options() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Allocate;
    options.deallocator = &Deallocate;
    options.userdata = this;
    options.max_errors = 0;
    return options;
  }

  // Where Allocate jumps when the budget or the time is spent.
  std::jmp_buf& escape() { return escape_; }

 private:
  struct alignas(16) Chunk {
    Chunk* next;
  };

  static void* Allocate(void* userdata, std::size_t size) {
    auto* arena = static_cast<GumboArena*>(userdata);
    // gumbo allocates for every token, so the clock is looked at often enough.
    if (++arena->allocations_ % kClockInterval == 0 &&
        std::chrono::steady_clock::now() > arena->deadline_) {
      std::longjmp(arena->escape_, 1);
    }
    size = (std::max<std::size_t>(size, 1) + 15) & ~std::size_t{15};
    if (size > static_cast<std::size_t>(arena->limit_ - arena->cursor_)) arena->NewChunk(size);
    void* block = arena->cursor_;
    arena->cursor_ += size;
    return block;
  }

  static void Deallocate(void*, void*) {}  // all goes with the arena

  void NewChunk(std::size_t size) {
    next_chunk_ = std::min(next_chunk_ * 2, kLargestChunk);
    const std::size_t bytes = sizeof(Chunk) + std::max(size, next_chunk_);
    used_ += bytes;
    auto* chunk = used_ > budget_ ? nullptr : static_cast<Chunk*>(std::malloc(bytes));
    if (chunk == nullptr) std::longjmp(escape_, 1);
    chunk->next = chunks_;
    chunks_ = chunk;
    cursor_ = reinterpret_cast<char*>(chunk + 1);
    limit_ = reinterpret_cast<char*>(chunk) + bytes;
  }

  std::jmp_buf escape_;
  std::size_t budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint32_t allocations_ = 0;
  std::size_t used_ = 0;
  std::size_t next_chunk_ = kFirstChunk / 2;
  Chunk* chunks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
};

// gumbo's parse, or nullptr when it ran out of budget or time. Nothing here
// may need destruction: the jump back from the arena skips this frame's
// end (and gumbo's frames, which own nothing but arena memory).
GumboOutput* ParseWithinBudget(GumboArena* arena, const GumboOptions* options,
                               std::string_view text) {
  if (setjmp(arena->escape()) != 0) return nullptr;
  return gumbo_parse_with_options(options, text.data(), text.size());
}

// How a parse ended.
enum class Outcome { kBuilt, kTooLarge, kTooSlow, kPastDeadline };

// Parses `text` and hands the tree to `build`.
Outcome ParseOnce(std::string_view text, bool limited,
                  const std::function<bool(const GumboNode& root)>& build,
                  std::chrono::steady_clock::time_point deadline) {
  const std::chrono::milliseconds time =
      kTimeBase + std::chrono::milliseconds(static_cast<std::int64_t>(text.size() >> 10) *
                                            kTimePerMiB.count() / 1024);
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return Outcome::kPastDeadline;
  const auto own_deadline = limited ? now + time : std::chrono::steady_clock::time_point::max();
  GumboArena arena(
      limited ? kMemoryBase + kArenaPerByte * text.size() : std::numeric_limits<std::size_t>::max(),
      std::min(own_deadline, deadline));
  const GumboOptions options = arena.Options();
  const GumboOutput* output = ParseWithinBudget(&arena, &options, text);
  if (output == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::kPastDeadline;
    return std::chrono::steady_clock::now() >= own_deadline ? Outcome::kTooSlow
                                                            : Outcome::kTooLarge;
  }
  return build(*output->root) ? Outcome::kBuilt : Outcome::kTooLarge;
}

}  // namespace

ParseReport ParseGuarded(std::string_view html,
                         const std::function<bool(const GumboNode& root)>& build,
                         std::chrono::steady_clock::time_point deadline) {
  if (html.size() > kMaxInput) html = html.substr(0, kMaxInput);
  std::string storage;
  ParseReport report;
  for (const GuardMode mode : {GuardMode::kFull, GuardMode::kPlain, GuardMode::kText}) {
    report.mode = mode;
    const Outcome outcome = ParseOnce(CutMarkup(html, mode, storage), true, build, deadline);
    if (outcome == Outcome::kBuilt) return report;
    if (outcome == Outcome::kPastDeadline) {
      report.timed_out = true;
      return report;
    }
    // The first reason is the one that counts: it is why the page lost its
    // markup.
    if (report.why.empty()) {
      report.why = outcome == Outcome::kTooSlow
                       ? "the parse took longer than a page of its size may"
                       : "the parse needed more memory than a page of its size may";
    }
  }
  ParseOnce("", false, build, std::chrono::steady_clock::time_point::max());
  return report;
}

}  // namespace quovera::platform::html_detail

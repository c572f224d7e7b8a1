// A page parse in a helper process, to measure what isolating the parser
// from the application would cost: reads a page on stdin, parses it under
// limits of memory and processor time, and writes the document back on
// stdout as markup (about the volume a flat copy of the tree would take).
// A crash or a limit reached ends only this process.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/html_document.h"

int main() {
  const rlimit memory{1u << 30, 1u << 30};
  const rlimit time{10, 10};
  setrlimit(RLIMIT_AS, &memory);
  setrlimit(RLIMIT_CPU, &time);
  std::ios::sync_with_stdio(false);
  const std::string page(std::istreambuf_iterator<char>(std::cin), {});
  const auto document =
      quovera::platform::HtmlDocument::Parse(page, "https://example.com/page.html");
  const std::string markup = document->Root()->InnerHtml();
  std::fwrite(markup.data(), 1, markup.size(), stdout);
  return 0;
}

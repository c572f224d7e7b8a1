// Runs the quovera shell in-process, as a person types it, with nothing on
// standard input, and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"

namespace quovera::test {

struct ShellResult {
  int status = -1;
  std::string out;
  std::string err;
};

// quovera WORDS...
inline ShellResult RunShell(std::vector<std::string> words) {
  words.insert(words.begin(), "quovera");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  std::istringstream in;
  std::ostringstream out, err;
  ShellResult r;
  r.status = app::Run(static_cast<int>(argv.size()), argv.data(), in, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace quovera::test

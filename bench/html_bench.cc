// Page parsing: HtmlDocument::Parse (guard, gumbo, copy) against gumbo
// alone, on the real pages of the tests and on a generated 2 MB page of
// 500 tables.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
      const double base = 100 + (table * 40 + row) % 997 * 0.37;
      std::snprintf(line, sizeof line,
                    "<tr class=\"r%d\"><td>%02d.%02d.20</td><td>%.2f</td><td>%.2f</td><td>%.2f</td>"
                    "<td>%.2f&nbsp;EUR</td><td>%d</td></tr>\n",
                    row % 2, row % 28 + 1, table % 12 + 1, base, base * 1.02, base * 0.98,
                    base * 1.01, 1000 + row * 7919);
      page += line;
    }
    page += "</tbody></table>\n<div class=\"note\"><span>Last<br>trade</span> "
            "<img src=\"/img/stars4.gif\" alt=\"rating\"></div>\n";
  }
  return page + "</body></html>\n";
}

void ParseDocument(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    auto document = quovera::platform::HtmlDocument::Parse(*page, "https://example.com/page.html");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->size()));
}

void ParseGumboOnly(benchmark::State& state, const std::string* page) {
  for (auto _ : state) {
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, page->data(), page->size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page->size()));
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<std::pair<std::string, std::string>> pages;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(QUOVERA_PAGES_DIR)) {
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  pages.reserve(files.size() + 1);
  for (const auto& file : files) pages.emplace_back(file.stem().string(), ReadFile(file));
  pages.emplace_back("generated_500_tables", GeneratedPage());

  for (const auto& [name, text] : pages) {
    benchmark::RegisterBenchmark(("Html/Parse/" + name).c_str(), ParseDocument, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Html/GumboOnly/" + name).c_str(), ParseGumboOnly, &text)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

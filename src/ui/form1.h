// Form1, "Ticker Lookup": the window in which the user shows the plug-in
// where a value stands on a page by giving one sample of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/plugin_context.h"
#include "pages/value_location_search.h"
#include "platform/browser.h"
#include "platform/window.h"
#include "storage/config_store.h"

namespace quovera::ui {

class Form1 : public platform::Window {
 public:
  explicit Form1(kernel::PluginContext& context);
  ~Form1() override;

  // Controls: the texts of the window's fields.
  std::string Text1;                // "Internet Address :"
  std::string Text9;                // "Ticker :"
  std::string ComboBox1 = "Price";  // "Type of Value :"
  std::string Text2;                // "Value to find :"
  std::string Text3;                // "Fixed Value in Table :"
  std::string Combo2 = "EUR";       // "Currency :" (the code)
  std::string Text4;                // "Value :" (found)
  std::string Text5;                // "Between :"
  std::string Text6;                // "And"
  std::string Text7;                // "Result :"
  std::string Location;             // what was stored, for the person to check

  // The lists.
  const std::vector<std::string>& value_types() const { return value_types_; }
  static const std::vector<std::pair<std::string, std::string>>& Currencies();

  void Form_Load();
  void Form_Unload();
  void Command1_Click();  // "Search and Save"
  void Command3_Click();  // "Help"
  void Text1_Change(std::string text);
  void Text2_Change(std::string text);
  void Text3_Change(std::string text);
  void Text9_Change(std::string text);
  void ComboBox1_Change(std::string value_type);
  void Text5_Change(std::string text);
  void Text6_Change(std::string text);
  void Browser_DocumentComplete(const std::string& url);
  void Browser_NavigateError(const std::string& url, int status_code);

  static std::string CleanEntry(std::string text);

  // platform::Window
  std::string Caption() const override { return "Ticker Lookup"; }
  std::vector<platform::WindowField> Fields() const override;
  std::vector<std::string> Buttons() const override { return {"Search and Save", "Help"}; }
  bool SetField(std::string_view label, std::string_view value) override;
  bool Click(std::string_view button) override;
  bool Working() const override { return search_pending_; }

  const std::optional<pages::LookupResult>& result() const { return result_; }

 private:
  void ClearResults();
  void SaveMarkers();
  // Loads the page with the engine of the current attempt; false when the
  // navigation cannot start (said to the user).
  bool StartAttempt();
  bool LastAttempt() const { return attempt_ + 1 >= engines_.size(); }
  // What was stored, and with which engine the value was found.
  std::string DescribeFound() const;
  pages::LookupRequest Request() const;

  kernel::PluginContext& context_;
  std::vector<std::string> value_types_;
  std::optional<storage::ConfigStore> store_;
  std::unique_ptr<platform::Browser> browser_;
  // The engines this search tries in turn, and the one loading now.
  std::vector<platform::BrowserEngine> engines_;
  std::size_t attempt_ = 0;
  platform::BrowserEngine found_engine_ = platform::BrowserEngine::kCurl;
  std::optional<pages::SavePlan> plan_;
  std::optional<pages::LookupResult> result_;
  bool search_pending_ = false;
};

}  // namespace quovera::ui

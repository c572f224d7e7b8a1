// RecalcPort, "Portfolio Calculation": the dialog of the portfolio
// recalculation, in which the person gives the period to rebuild.
#pragma once

#include <string>
#include <vector>

#include "analytics/recalculation.h"
#include "kernel/plugin_context.h"
#include "platform/date.h"
#include "platform/window.h"

namespace quovera::ui {

class RecalcPort : public platform::Window {
 public:
  // `state` holds what the loader prepared; the dialog's routines end it.
  RecalcPort(kernel::PluginContext& context, analytics::Recalculation& state);

  // Handed over before the dialog is shown: the portfolio's name and the
  // mode, the ticker value as decimal text (greater than 0: replay of the
  // portfolio's transactions; 0: consolidation of its sub-portfolios).
  std::string PortfolioName;
  std::string StartDate_Tag = "0";

  // Controls.
  platform::Date StartDate = platform::MakeDate(2011, 1, 1);  // "Start Date "
  platform::Date EndDate;                                     // "End Date "
  // What the last "Calculate" did, shown as "Result :": empty before one,
  // then "History rewritten", "Stopped: history left as it was" or
  // "Failed: history left as it was".
  std::string Result;

  void Form_Load();       // EndDate = now
  void Command1_Click();  // "Calculate"
  void Cancel_Click();    // "Cancel"

  // The question "Calculate" asks, with both days in the short date format.
  std::string CalculateQuestion() const;

  // platform::Window
  std::string Caption() const override { return "Portfolio Calculation"; }
  std::vector<platform::WindowField> Fields() const override;
  std::vector<std::string> Buttons() const override { return {"Calculate", "Cancel"}; }
  // The date fields take ISO dates ("2024-01-31", a time of day allowed).
  bool SetField(std::string_view label, std::string_view value) override;
  bool Click(std::string_view button) override;
  bool Working() const override { return false; }
  bool Closed() const override { return closed_; }

 private:
  kernel::PluginContext& context_;
  analytics::Recalculation& state_;
  bool closed_ = false;
};

}  // namespace quovera::ui

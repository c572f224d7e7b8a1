/*
 * Runs the portfolio-calculation dialog. Form_Load sets the end date from the context's clock.
 * "Calculate" asks a yes/no question and, on yes, rebuilds the history in one of two ways, chosen
 * by the number in StartDate_Tag: a replay of transactions or a consolidation of sub-portfolios.
 * Fields, SetField and Click present the dialog through platform::Window, mapping labels and
 * button names onto the date controls and the two handlers. "Cancel" always closes the dialog,
 * while "Calculate" closes it only after a yes.
 */
#include "ui/recalc_port.h"

#include "platform/date.h"
#include "platform/number_text.h"

namespace quovera::ui {

RecalcPort::RecalcPort(kernel::PluginContext& context, analytics::Recalculation& state)
    : context_(context), state_(state) {}

// EndDate keeps the time of day from Now(), while the question and the Fields view use only the
// date part.
void RecalcPort::Form_Load() { EndDate = context_.Now(); }

std::string RecalcPort::CalculateQuestion() const {
  // The question ends at today's date, not at EndDate, so after an edited "End Date " the two can
  // differ.
  return "Your \"" + PortfolioName + "\" Portfolio history data will be deleted from " +
         platform::FormatShortDate(StartDate) + " until " +
         platform::FormatShortDate(platform::DateOnly(context_.Now())) +
         ", recalculated and loaded. This will take a certain time. Do you want to proceed?";
}

void RecalcPort::Command1_Click() {
  // A no returns before any work, so the dialog stays open and Result keeps its earlier text.
  if (!context_.ui().AskYesNo(CalculateQuestion())) return;
  // The tag is parsed with '.' as the separator, and text that does not parse counts as 0. So "3"
  // gives 3 and a replay, while "0", "" or "x" give a consolidation.
  const double mode = platform::ParseNumber(StartDate_Tag, '.').value_or(0);
  analytics::RecalculationOutcome outcome;
  if (mode > 0) {
    auto& ui = context_.ui();
    // Only the replay reports progress. The callback holds the context's UI by reference for the
    // length of the call.
    outcome = analytics::ReplayPortfolioHistory(
        context_, state_, PortfolioName, StartDate, EndDate,
        [&ui](long done, long total) { ui.ShowWorkDone("Recalculating, days", done, total); });
  } else {
    outcome =
        analytics::ConsolidatePortfolioHistory(context_, state_, PortfolioName, StartDate, EndDate);
  }
  switch (outcome) {
    case analytics::RecalculationOutcome::kWritten:
      Result = "History rewritten";
      break;
    case analytics::RecalculationOutcome::kStopped:
      Result = "Stopped: history left as it was";
      break;
    case analytics::RecalculationOutcome::kFailed:
      Result = "Failed: history left as it was";
      break;
  }
  // The dialog closes whatever the outcome, so Click refuses any second calculation.
  closed_ = true;
}

void RecalcPort::Cancel_Click() { closed_ = true; }

std::vector<platform::WindowField> RecalcPort::Fields() const {
  return {
      {"Start Date ", platform::FormatIsoDate(StartDate), {}, false},
      {"End Date ", platform::FormatIsoDate(EndDate), {}, false},
      {"Result :", Result, {}, true},
  };
}

bool RecalcPort::SetField(std::string_view label, std::string_view value) {
  // The value is parsed before the label is checked, so a bad date is refused for any label and
  // leaves both dates as they were.
  const auto date = platform::ParseIsoDate(value);
  if (!date) return false;
  if (label == "Start Date ") {
    StartDate = *date;
  } else if (label == "End Date ") {
    EndDate = *date;
  } else {
    return false;
  }
  return true;
}

bool RecalcPort::Click(std::string_view button) {
  // Once closed, every button, "Cancel" included, is refused and returns false.
  if (closed_) return false;
  if (button == "Calculate") {
    Command1_Click();
  } else if (button == "Cancel") {
    Cancel_Click();
  } else {
    return false;
  }
  return true;
}

}  // namespace quovera::ui

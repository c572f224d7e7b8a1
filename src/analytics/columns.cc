/*
 * Registers two sets of columns with the host's view manager. The first set shows the hidden
 * per-ticker values under readable names. The second set holds formulas over those hidden names
 * and over host columns; quoted names such as "Total Value" refer to columns.
 */
#include "analytics/columns.h"

namespace quovera::analytics {

void CreateFirstColumnSet(host::ViewManager& views) {
  views.CreateExpressionColumn("Price Cur.", "Price");
  views.CreateExpressionColumn("Price Begin Year", "_PBY");
  views.CreateExpressionColumn("Price Begin Prev. Year", "_PBPY");
  views.CreateExpressionColumn("Total Investment", "_TCC");
  views.CreateExpressionColumn("Avg. Cost Cur.", "_ACIC");
  views.CreateExpressionColumn("FOREX", "_CC");
  views.CreateExpressionColumn("% Portfolio", "_PP");
  views.CreateExpressionColumn("Price Last Year", "_PY");
  views.CreateExpressionColumn("% 3 Year Ret.", "_3YR");
  views.CreateExpressionColumn("% 5 Year Ret.", "_5YR");
  views.CreateMemoColumn("Morningstar Rating", "_MR", true);
  views.CreateMemoColumn("Save", "_Save", false);
  views.CreateExpressionColumn("Ex. Rate", "_ER");
}

void CreateSecondColumnSet(host::ViewManager& views) {
  // Example: with Price 110 and _PBY 100 the formula gives (100*10)/100 = 10 percent. "% Ann.
  // Ret." divides "% Tot Gain" by the average age in years, counting a year as 365 days.
  views.CreateExpressionColumn("% YTD Ret.", "(100*(Price-_PBY))/_PBY");
  views.CreateExpressionColumn("% Y-1 Ret.", "(100*(_PBY-_PBPY))/_PBPY");
  views.CreateExpressionColumn("Total Gain", "\"Total Value\"-_TCC");
  views.CreateExpressionColumn("% Tot Gain", "(100*(\"Total Value\"-_TCC))/_TCC");
  views.CreateExpressionColumn("% Ann. Ret.", "\"% Tot Gain\"/((\"Avg. Age\")/365)");
  views.CreateExpressionColumn("% Year Ret.", "(100*(Price-_PY))/_PY");
}

}  // namespace quovera::analytics

/*
 * Lets the table chooser be driven as a window. Choosing a "Table :" entry by its text goes
 * through the same click handler, which records the entry, hides the window and then raises
 * selectitem. When names repeat, the first match wins.
 */
#include "ui/tables.h"

namespace quovera::ui {

void Tables::List1_Click(std::size_t index) {
  if (index >= List1.items.size()) return;
  List1.Text = List1.items[index];
  Hide();
  if (selectitem) selectitem();
}

std::vector<platform::WindowField> Tables::Fields() const {
  return {{"Table :", List1.Text, List1.items, false}};
}

bool Tables::SetField(std::string_view label, std::string_view value) {
  if (label != "Table :") return false;
  for (std::size_t i = 0; i < List1.items.size(); ++i) {
    if (List1.items[i] == value) {
      List1_Click(i);
      return true;
    }
  }
  return false;
}

}  // namespace quovera::ui

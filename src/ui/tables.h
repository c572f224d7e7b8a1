// Tables: the table chooser of the history import. It lists the tables of
// a database in its list box; clicking one hides the window and raises its
// selectitem event.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace quovera::ui {

class Tables : public platform::Window {
 public:
  // Control List1: its entries and, once one is clicked, its Text.
  struct ListBox {
    std::vector<std::string> items;
    std::string Text;
    void AddItem(std::string item) { items.push_back(std::move(item)); }
  } List1;

  // Raised after a click on an entry, the window already hidden.
  std::function<void()> selectitem;

  // Clicks the entry at `index` of List1: hides the window, then raises
  // selectitem. An index outside the list does nothing.
  void List1_Click(std::size_t index);

  void Hide() { visible_ = false; }
  bool visible() const { return visible_; }

  // platform::Window: one field, "Table :", whose choices are the entries;
  // choosing one is the click.
  std::string Caption() const override { return "Tables"; }
  std::vector<platform::WindowField> Fields() const override;
  std::vector<std::string> Buttons() const override { return {}; }
  bool SetField(std::string_view label, std::string_view value) override;
  bool Click(std::string_view) override { return false; }
  bool Working() const override { return false; }
  bool Closed() const override { return !visible_; }

 private:
  bool visible_ = true;
};

}  // namespace quovera::ui

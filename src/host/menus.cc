/*
 * Builds and edits menu trees held as lists of items, where an item is a command, a separator or a
 * nested submenu. All menus of one tree share the counter next_id_, so InsertItem hands out
 * identifiers that are unique across that tree. AddItem, AddSubMenu and AddSeparator append at the
 * end with fixed identifiers and are what BuildMainMenu and BuildFolderPopup use. PrintMenu writes
 * the tree as indented text.
 */
#include "host/menus.h"

#include <algorithm>

#include "platform/variant.h"

namespace quovera::host {

std::size_t MenuImpl::Clamp(int position) const {
  // A negative position or one past the end means "append", so callers never get an out-of-range
  // insert.
  if (position < 0 || position > static_cast<int>(items_.size())) return items_.size();
  return static_cast<std::size_t>(position);
}

int MenuImpl::Find(std::string_view text) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Separators are skipped, and the first item whose text matches wins.
    if (!items_[i].separator && items_[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<MenuImpl> MenuImpl::submenu(std::size_t position) const {
  // Null both for a position past the end and for an item that is not a submenu.
  return position < items_.size() ? items_[position].submenu : nullptr;
}

std::shared_ptr<Menu> MenuImpl::GetSubMenu(int position) const {
  return position < 0 ? nullptr : submenu(static_cast<std::size_t>(position));
}

int MenuImpl::ItemId(int position) const {
  if (position < 0 || position >= static_cast<int>(items_.size())) {
    // Unlike GetSubMenu, an out-of-range position is an error here rather than an empty answer.
    throw platform::DispatchError("Menu position out of range");
  }
  return items_[static_cast<std::size_t>(position)].id;
}

int MenuImpl::InsertItem(int position, std::string_view text) {
  // Post-increment: the item gets the counter's current value, and the shared counter moves on for
  // every menu in the tree.
  const int id = (*next_id_)++;
  items_.insert(items_.begin() + static_cast<long>(Clamp(position)),
                Item{std::string(text), id, false, nullptr});
  return id;
}

int MenuImpl::InsertMenu(int position, std::string_view text) {
  const std::size_t at = Clamp(position);
  // The submenu shares this menu's counter, so items inserted into it draw from the same sequence.
  items_.insert(items_.begin() + static_cast<long>(at),
                Item{std::string(text), 0, false, std::make_shared<MenuImpl>(next_id_)});
  // The position is returned because submenus carry identifier 0 and could not be found by it.
  return static_cast<int>(at);
}

void MenuImpl::InsertSeparator(int position) {
  items_.insert(items_.begin() + static_cast<long>(Clamp(position)), Item{"", 0, true, nullptr});
}

void MenuImpl::DeleteItem(int id) {
  // Without this guard, 0 would match and erase the first separator or submenu.
  if (id == 0) return;  // separators and submenus carry no identifier
  auto it = std::find_if(items_.begin(), items_.end(), [id](const Item& i) { return i.id == id; });
  if (it != items_.end()) items_.erase(it);
}

void MenuImpl::AddItem(std::string text, int id) {
  items_.push_back(Item{std::move(text), id, false, nullptr});
}

std::shared_ptr<MenuImpl> MenuImpl::AddSubMenu(std::string text) {
  auto sub = std::make_shared<MenuImpl>(next_id_);
  // Submenus are stored with identifier 0 and are reached by position or through the returned
  // pointer.
  items_.push_back(Item{std::move(text), 0, false, sub});
  return sub;
}

void MenuImpl::AddSeparator() { items_.push_back(Item{"", 0, true, nullptr}); }

std::shared_ptr<MenuImpl> BuildMainMenu(const std::shared_ptr<int>& next_id) {
  auto main = std::make_shared<MenuImpl>(next_id);
  auto file = main->AddSubMenu("File");
  file->AddItem("New", 32776);
  file->AddItem("Open", 32777);
  // Fixed identifiers are mixed with named constants for the commands other code refers to by
  // name.
  file->AddItem("Save", kCommandSave);
  file->AddSeparator();
  file->AddItem("Exit", 32779);
  auto tools = main->AddSubMenu("Tools");
  tools->AddItem("Update Quotes", 33401);
  tools->AddItem("Recalculate", kCommandRecalculate);
  tools->AddItem("Options", 33430);
  auto view = main->AddSubMenu("View");
  view->AddItem("Portfolio", 33501);
  view->AddItem("Transactions", 33502);
  view->AddItem("History", 33503);
  auto help = main->AddSubMenu("Help");
  help->AddItem("Contents", 33601);
  help->AddItem("About", 33602);
  return main;
}

std::shared_ptr<MenuImpl> BuildFolderPopup(const std::shared_ptr<int>& next_id) {
  auto popup = std::make_shared<MenuImpl>(next_id);
  popup->AddItem("Open", 33001);
  popup->AddItem("Rename", 33002);
  auto chart = popup->AddSubMenu("Chart");
  chart->AddItem("Price Chart", 33005);
  chart->AddItem("Performance Chart", 33006);
  chart->AddItem("Volume Chart", 33007);
  chart->AddItem("Compare", 33008);
  chart->AddItem("Allocation", 33009);
  popup->AddSeparator();
  popup->AddItem("Properties", kCommandFolderProperties);
  return popup;
}

void PrintMenu(const MenuImpl& menu, int depth, std::string& out) {
  // Two spaces per level, so a submenu's items appear under its title, as in "File" followed by "
  // New [32776]".
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const MenuImpl::Item& item : menu.items()) {
    if (item.separator) {
      out += indent + "-\n";
    } else if (item.submenu) {
      out += indent + item.text + "\n";
      PrintMenu(*item.submenu, depth + 1, out);
    } else {
      // Commands show their identifier in brackets; separators print as "-" and submenu titles
      // print without one.
      out += indent + item.text + " [" + std::to_string(item.id) + "]\n";
    }
  }
}

}  // namespace quovera::host

// The host's menus: the main menu with its File, Tools, View and Help menus
// and the folder popup, each item with the identifier its command carries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/api/host_api.h"

namespace quovera::host {

// Identifiers of the host's own commands.
inline constexpr int kCommandSave = 32778;
inline constexpr int kCommandRecalculate = 33420;
inline constexpr int kCommandFolderProperties = 33011;

// Identifiers handed out to items inserted by plug-ins start here.
inline constexpr int kFirstInsertedId = 40001;

class MenuImpl : public Menu {
 public:
  struct Item {
    std::string text;
    int id = 0;
    bool separator = false;
    std::shared_ptr<MenuImpl> submenu;
  };

  // `next_id` is the counter shared by all menus of one application.
  explicit MenuImpl(std::shared_ptr<int> next_id) : next_id_(std::move(next_id)) {}

  int Find(std::string_view text) const override;
  std::shared_ptr<Menu> GetSubMenu(int position) const override;
  int ItemCount() const override { return static_cast<int>(items_.size()); }
  int ItemId(int position) const override;
  int InsertItem(int position, std::string_view text) override;
  int InsertMenu(int position, std::string_view text) override;
  void InsertSeparator(int position) override;
  void DeleteItem(int id) override;

  // Host side: items with fixed identifiers.
  void AddItem(std::string text, int id);
  std::shared_ptr<MenuImpl> AddSubMenu(std::string text);
  void AddSeparator();

  const std::vector<Item>& items() const { return items_; }
  std::shared_ptr<MenuImpl> submenu(std::size_t position) const;

 private:
  std::size_t Clamp(int position) const;

  std::shared_ptr<int> next_id_;
  std::vector<Item> items_;
};

// The main menu as the host starts with it.
std::shared_ptr<MenuImpl> BuildMainMenu(const std::shared_ptr<int>& next_id);

// A fresh folder popup; the host builds it anew each time it opens. Its last
// item is "Properties" (kCommandFolderProperties) and it holds a "Chart"
// submenu.
std::shared_ptr<MenuImpl> BuildFolderPopup(const std::shared_ptr<int>& next_id);

// One line per item, indented two blanks per level: "Text [id]", submenus
// by their text, separators as "-".
void PrintMenu(const MenuImpl& menu, int depth, std::string& out);

}  // namespace quovera::host

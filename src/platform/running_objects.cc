/*
 * Keeps one process-wide map from class name to shared object. Registering a null object removes
 * the name, and a lookup of an unknown name gives nullptr.
 */
#include "platform/running_objects.h"

#include <map>
#include <string>

namespace quovera::platform {
namespace {

std::map<std::string, std::shared_ptr<Object>, std::less<>>& Table() {
  // Built on first use. std::less<> lets find take a string_view without building a string.
  static std::map<std::string, std::shared_ptr<Object>, std::less<>> table;
  return table;
}

}  // namespace

void RegisterRunningObject(std::string_view class_name, std::shared_ptr<Object> object) {
  if (object) {
    Table()[std::string(class_name)] = std::move(object);
  } else if (auto it = Table().find(class_name); it != Table().end()) {
    Table().erase(it);
  }
}

std::shared_ptr<Object> GetRunningObject(std::string_view class_name) {
  auto it = Table().find(class_name);
  return it == Table().end() ? nullptr : it->second;
}

}  // namespace quovera::platform

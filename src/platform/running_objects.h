// The running-object table: objects that a program publishes under a class
// name so that another module of the same process can obtain them, the way
// a plug-in obtains its host's script module.
#pragma once

#include <memory>
#include <string_view>

#include "platform/variant.h"

namespace quovera::platform {

// Publishes `object` under `class_name`, replacing an earlier one; a null
// object withdraws the name. REQUIRES: loop thread.
void RegisterRunningObject(std::string_view class_name, std::shared_ptr<Object> object);

// The object published under `class_name`, or nullptr.
std::shared_ptr<Object> GetRunningObject(std::string_view class_name);

}  // namespace quovera::platform

// How the tests' failure messages show the project's values. GoogleTest
// finds these through argument-dependent lookup.
#pragma once

#include <ostream>

#include "platform/variant.h"

namespace quovera::platform {

inline void PrintTo(const Variant& v, std::ostream* os) { *os << DebugString(v); }

}  // namespace quovera::platform

// The columns the plug-in adds to the host's portfolio views.
#pragma once

#include "host/api/host_api.h"

namespace quovera::analytics {

// The first set: the hidden values shown as columns, and the two memo
// columns "Morningstar Rating" and "Save".
void CreateFirstColumnSet(host::ViewManager& views);

// The second set: returns and gains computed from the first set.
void CreateSecondColumnSet(host::ViewManager& views);

}  // namespace quovera::analytics

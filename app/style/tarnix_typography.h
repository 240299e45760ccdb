// The program's font provider lives with the preview module, below the
// panel; the panel's views use it under their own namespace.
#pragma once

#include "preview/ui/tarnix_typography.h"

namespace tarnix::panel {
using preview::TarnixTypography;
}  // namespace tarnix::panel

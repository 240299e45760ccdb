// The table of design symbols lives with the preview module, below the
// panel; the panel's views use it under their own namespace.
#pragma once

#include "preview/ui/symbol_images.h"

namespace tarnix::panel {
using preview::SymbolGlyph;
using preview::symbolGlyph;
using preview::symbolImage;
}  // namespace tarnix::panel

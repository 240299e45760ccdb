// The one way the preview writes a file size: decimal units as the desktop's
// file managers show them ("12.3 kB", "4.0 MB"), whole bytes below a
// kilobyte with the right plural ("1 byte", "512 bytes"), in the user's
// locale.
#pragma once

#include <QString>

#include <cstdint>

namespace tarnix::preview {

QString fileSizeText(std::uint64_t bytes);

}  // namespace tarnix::preview

// What the program's Quick Look shows of a file it has no preview of: the
// name, the kind (the desktop's description of its type), the size, and a
// thumbnail where one can be made (images, and the first page of a PDF).
// The Quick Look window and the pane's Quick Look host share these.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace tarnix::preview {

struct QuickLookFacts {
    QString name;
    QString kind;
    QString size;  // empty for a folder or an unreadable item
    bool operator==(const QuickLookFacts&) const = default;
};

// Read from the file's status and its name; never opens the file.
QuickLookFacts quickLookFacts(const QString& path);

// A picture of the file whose longer side is at most `maxPixels`; none when
// none can be made. Blocks on the file: call it off the main thread.
std::optional<QImage> quickLookThumbnail(const QString& path, int maxPixels);

}  // namespace tarnix::preview

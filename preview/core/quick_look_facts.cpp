/*
 * Gathers a file's name, kind and size as text, and makes a small image for PDFs and image files.
 * Both functions choose the type by extension alone, and the thumbnail function gives none for
 * other types or when a reader fails.
 */
#include "preview/core/quick_look_facts.h"

#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

#include "platform/pdf/pdf_render.h"
#include "preview/core/file_readers.h"
#include "preview/core/file_size_text.h"
#include "preview/core/regular_file.h"

namespace tarnix::preview {

QuickLookFacts quickLookFacts(const QString& path) {
    const QFileInfo info(path);
    QuickLookFacts facts;
    facts.name = info.fileName();
    // A folder returns here, so its size stays unset.
    if (info.isDir()) {
        facts.kind = QStringLiteral("Folder");
        return facts;
    }
    facts.kind = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    if (info.exists()) facts.size = fileSizeText(std::uint64_t(std::max<qint64>(info.size(), 0)));
    return facts;
}

std::optional<QImage> quickLookThumbnail(const QString& path, int maxPixels) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QImage image;
    if (type.inherits(QStringLiteral("application/pdf"))) {
        // Only a checked regular file is handed to the PDF reader.
        readers::RegularFile file(path);
        if (!file.ok()) return std::nullopt;
        // Opening through the descriptor reaches the file that was checked, even if the path has
        // since been replaced. The descriptor must still be open at this point.
        auto doc = platform::PdfRenderDocument::open(
            ("/proc/self/fd/" + QByteArray::number(file.fd())).toStdString());
        if (!doc || doc->pageCount() < 1) return std::nullopt;
        const QSizeF page = doc->pageSize(0);
        const double longest = std::max(page.width(), page.height());
        // Keeps the division below from using zero.
        if (longest <= 0) return std::nullopt;
        image = doc->renderPage(0, maxPixels / longest);
    } else if (type.name().startsWith(QLatin1String("image/"))) {
        if (auto thumb = readers::makeThumbnail(path)) image = std::move(*thumb);
    }
    if (image.isNull()) return std::nullopt;
    // Only shrinks: with a limit of 200, a 400 × 200 image becomes 200 × 100, and a smaller one
    // keeps its size.
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace tarnix::preview

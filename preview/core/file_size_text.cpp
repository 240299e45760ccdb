#include "preview/core/file_size_text.h"

#include <QLocale>

#include <limits>

namespace tarnix::preview {

QString fileSizeText(std::uint64_t bytes) {
    const QLocale locale;
    if (bytes < 1000)
        return locale.toString(qulonglong(bytes)) +
               (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // Qt's formatter takes a signed count; only a damaged or crafted
    // archive claims 2^63 bytes or more.
    if (bytes > std::uint64_t(std::numeric_limits<qint64>::max()))
        return locale.toString(double(bytes) / 1e18, 'f', 1) + QStringLiteral(" EB");
    return locale.formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace tarnix::preview

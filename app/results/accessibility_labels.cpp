/*
 * Turns engine hits, previewed items, the editing state and result counts into short English
 * phrases to be spoken. A row's label is put together from the hit's own fields alone, without
 * touching the disk, while the preview may ask whether a path is a folder. Image extensions are
 * recognised by one shared helper, so rows and previews agree on what an image is. The announcer
 * at the end remembers the last count and passes the phrase to the callback it was given.
 */
#include "results/accessibility_labels.h"

#include <QFileInfo>
#include <QStringList>

#include "style/file_type_icon.h"

namespace tarnix::panel {
namespace AccessibilityLabels {
namespace {

// The comparison is exact, so callers pass extensions in lower case and without the dot.
bool isOneOf(const QString& s, std::initializer_list<const char*> values) {
    for (const char* v : values)
        if (s == QLatin1String(v)) return true;
    return false;
}

bool isImageExtension(const QString& ext) {
    return isOneOf(ext, {"png", "jpg", "jpeg", "gif", "heic", "webp", "tiff", "bmp", "svg"});
}

QString kindName(std::uint32_t kind) {
    switch (kind) {
        case 1:
            return QStringLiteral("file");
        case 2:
            return QStringLiteral("folder");
        case 3:
            return QStringLiteral("symbolic link");
        case 4:
            return QStringLiteral("package");
        default:
            return QStringLiteral("item");
    }
}

// Only a plain file is described further, by its extension.
QString kindDescription(const engine_client::Hit& hit) {
    // A folder named build.tar stops here as "folder"; its extension is not looked at.
    if (hit.kind != 1) return kindName(hit.kind);
    const QString ext = FileTypeIcon::pathExtension(hit.path);
    if (ext.isEmpty()) return QStringLiteral("file");
    if (ext == QLatin1String("pdf")) return QStringLiteral("PDF document");
    if (isImageExtension(ext)) return QStringLiteral("image");
    if (isOneOf(ext,
                {"swift", "c", "h", "m", "mm", "cc", "cpp", "rs", "py", "js", "ts", "go", "zig"}))
        return QStringLiteral("source file");
    if (isOneOf(ext, {"md", "markdown", "txt", "rst"})) return QStringLiteral("text document");
    if (isOneOf(ext, {"zip", "tar", "gz", "bz2", "xz", "7z"})) return QStringLiteral("archive");
    if (ext == QLatin1String("app")) return QStringLiteral("application");
    // An extension without a word of its own is spelled in capitals: csv becomes "CSV file".
    return ext.toUpper() + QStringLiteral(" file");
}

// The row's badges in words. Hit flag 0x04 marks the engine's recent files,
// the newest changed ones as well as the opened ones: "recent", as the row
// shows it, never a claim that the file was opened.
void badges(const engine_client::Hit& hit, QStringList& out) {
    // hitFlag picks which of the hit's two flag words the bit is tested in. The same bit means
    // different things in each: 0x08 is "initials match" in hitFlags but "alias" in flags.
    struct Badge {
        bool hitFlag;
        std::uint32_t bit;
        const char* text;
    };
    // The order of the entries is the order in which badges are spoken.
    static constexpr Badge table[] = {
        {false, 0x01, "hidden"},           {false, 0x02, "cloud"},  {false, 0x10, "offline"},
        {true, 0x08, "initials match"},    {true, 0x04, "recent"},  {false, 0x08, "alias"},
        {true, 0x10, "deleted"},           {true, 0x20, "renamed"}, {true, 0x40, "content match"},
        {true, 0x80, "in active project"},
    };
    for (const Badge& b : table)
        if (((b.hitFlag ? hit.hitFlags : hit.flags) & b.bit) != 0) out << QLatin1String(b.text);
}

}  // namespace

QString resultRowLabel(const engine_client::Hit& hit) {
    const QString path = QString::fromStdString(hit.path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For /notes.md the last slash is at 0, and without a slash it is -1; both leave the folder
    // empty and are read as "root folder". For /home/u/Documents/notes.md the part before the
    // slash ends in Documents, which is the name spoken.
    const QString folder = slash <= 0 ? QString() : path.left(slash);
    QStringList parts{
        QString::fromStdString(hit.basename),
        folder.isEmpty() ? QStringLiteral("root folder") : QFileInfo(folder).fileName(),
        kindDescription(hit)};
    badges(hit, parts);
    return parts.join(QStringLiteral(", "));
}

QString previewKindName(const QString& path,
                        const std::function<bool(const QString&)>& isDirectory) {
    const QString ext = FileTypeIcon::pathExtension(path.toStdString());
    if (ext == QLatin1String("pdf")) return QStringLiteral("PDF");
    if (isImageExtension(ext)) return QStringLiteral("Image");
    if (!ext.isEmpty()) return QStringLiteral("Text");
    // Only a path without an extension gets this far. The caller's isDirectory replaces the disk
    // check when given; otherwise a path that does not exist counts as a file.
    const bool folder = isDirectory ? isDirectory(path) : QFileInfo(path).isDir();
    return folder ? QStringLiteral("Folder") : QStringLiteral("File");
}

QString previewAnnouncement(const std::vector<QUrl>& urls,
                            const std::function<bool(const QString&)>& isDirectory) {
    if (urls.empty()) return QStringLiteral("No preview");
    if (urls.size() == 1)
        return previewKindName(urls.front().toLocalFile(), isDirectory) +
               QStringLiteral(" preview");
    return QStringLiteral("%1 items selected").arg(urls.size());
}

QString editingFooterLabel(const QString& name, bool dirty) {
    return QStringLiteral("Editing ") + name +
           (dirty ? QStringLiteral(", edited") : QStringLiteral(", saved"));
}

QString resultCountText(qsizetype count) {
    if (count == 0) return QStringLiteral("No results");
    if (count == 1) return QStringLiteral("1 result");
    return QStringLiteral("%1 results").arg(count);
}

}  // namespace AccessibilityLabels

void ResultCountAnnouncer::announce(qsizetype count) {
    // lastCount_ is empty until the first call, so the first count is spoken even when it is 0.
    if (lastCount_ == count) return;
    // The count is remembered even when there is no callback to speak it.
    lastCount_ = count;
    if (speak_) speak_(AccessibilityLabels::resultCountText(count));
}

}  // namespace tarnix::panel

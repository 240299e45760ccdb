/*
 * Finds an icon image for a path in three steps: list candidate icon names, find a file for a
 * name, then decode it near the wanted size. The first name whose file decodes wins. Theme
 * indexes, icon listings and the pixmaps listing are read from disk on first use and kept for the
 * object's lifetime, so icons installed later are not noticed. That cache is shared between
 * threads under one mutex taken in findFile; naming and decoding run outside it.
 */
#include "results/workspace_icons.h"

#include <algorithm>
#include <climits>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTextStream>

namespace tarnix::panel {

namespace {

// "key=value" lines of one group of an ini-style file (desktop entries and
// index.theme); QSettings would read list separators and escapes differently.
QHash<QString, QString> readGroup(const QString& file, const QString& group) {
    // Stays empty for a file that cannot be opened, so callers see it the same way as a missing
    // group.
    QHash<QString, QString> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    QTextStream in(&f);
    bool inGroup = false;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // The next header ends the group, so a second group of the same name is not read.
            if (inGroup) break;
            inGroup = line == header;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without "=" and, at position 0, lines with an empty key.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a key wins. Only the first "=" splits, so "Exec=a=b" gives "Exec" and
        // "a=b"; a translated "Icon[de]" is a key of its own.
        if (!out.contains(key)) out.insert(key, line.mid(eq + 1).trimmed());
    }
    return out;
}

// The order is the precedence: the home folder's icons, then the "icons" folder of each data
// location, then their "pixmaps" folders. findFile recognises the last kind by its ending.
QStringList defaultSearchPaths() {
    QStringList out;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) out << home + QStringLiteral("/.icons");
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        out << data + QStringLiteral("/icons");
    }
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        out << data + QStringLiteral("/pixmaps");
    }
    out.removeDuplicates();
    return out;
}

// How far a size lies outside a folder's range, 0 inside it. For 46 to 50, a request for 40 gives
// 6, 48 gives 0 and 64 gives 14.
int distance(int minSize, int maxSize, int pixels) {
    if (pixels < minSize) return minSize - pixels;
    if (pixels > maxSize) return pixels - maxSize;
    return 0;
}

QImage load(const QString& file, int pixels) {
    QImageReader reader(file);
    // Asks for the size without decoding the image; some files do not state one, which the second
    // branch handles.
    const QSize natural = reader.size();
    if (natural.isValid() && natural != QSize(pixels, pixels)) {
        // Keeps the proportions, so the result may not be square: 64 by 32 asked for at 48 becomes
        // 48 by 24.
        reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
    } else if (!natural.isValid()) {
        reader.setScaledSize(QSize(pixels, pixels));
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

ThemeIconSource::ThemeIconSource(QString theme, QStringList searchPaths)
    : themeName_(std::move(theme)), searchPaths_(std::move(searchPaths)) {
    // An empty theme name is filled in once here, so a later change of the desktop theme is not
    // followed by this object.
    if (themeName_.isEmpty()) themeName_ = QIcon::themeName();
    if (themeName_.isEmpty()) themeName_ = QStringLiteral("hicolor");
    if (searchPaths_.isEmpty()) searchPaths_ = defaultSearchPaths();
}

std::optional<QString> ThemeIconSource::desktopEntryIcon(const QString& desktopFile) {
    const auto group = readGroup(desktopFile, QStringLiteral("Desktop Entry"));
    const auto it = group.find(QStringLiteral("Icon"));
    if (it == group.end() || it->isEmpty()) return std::nullopt;
    // May be an icon name or an absolute path; findFile accepts both.
    return *it;
}

QStringList ThemeIconSource::iconNamesFor(const QString& path, bool directory) {
    const QFileInfo info(path);
    // Comes before the suffix test, so a folder whose name ends in ".desktop" is still shown as a
    // folder.
    if (directory || info.isDir()) return {QStringLiteral("folder")};
    QStringList names;
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        // The entry's own icon goes first; the generic one stands in when it is absent, not found
        // or not decodable.
        if (const auto icon = desktopEntryIcon(path)) names << *icon;
        names << QStringLiteral("application-x-executable");
        return names;
    }
    static const QMimeDatabase mimes;  // thread-safe
    const QMimeType type = mimes.mimeTypeForFile(info);
    if (type.isValid()) {
        // From specific to general: a PNG gives "image-png", then "image-x-generic", followed by
        // the two fallbacks below.
        names << type.iconName() << type.genericIconName();
    }
    names << QStringLiteral("text-x-generic") << QStringLiteral("unknown");
    // Keeps the first of each name, so a generic name equal to a fallback is tried once.
    names.removeDuplicates();
    names.removeAll(QString());
    return names;
}

namespace {

const QStringList& iconExtensions() {
    static const QStringList extensions = [] {
        QStringList out{QStringLiteral("png"), QStringLiteral("xpm")};
        // SVG needs an image plugin, so it is listed only when Qt can read it; otherwise lookups
        // would pick files that fail to decode.
        if (QImageReader::supportedImageFormats().contains("svg")) out << QStringLiteral("svg");
        return out;
    }();
    return extensions;
}

// The icon files of one folder: name without extension -> file.
void listIcons(const QString& folder,
               const std::function<void(const QString&, const QString&)>& add) {
    const QStringList& extensions = iconExtensions();
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        // completeBaseName drops only the last suffix, so "org.app.Viewer.png" is listed as
        // "org.app.Viewer".
        if (extensions.contains(f.suffix().toLower())) add(f.completeBaseName(), f.filePath());
    }
}

}  // namespace

// Returns the cached theme or reads it from disk. Themes are held by unique_ptr, so the returned
// pointer stays valid when the vector grows.
const ThemeIconSource::Theme* ThemeIconSource::theme(const QString& name) {
    for (const auto& t : themes_) {
        if (t->name == name) return t.get();
    }
    auto t = std::make_unique<Theme>();
    t->name = name;
    for (const QString& base : searchPaths_) {
        const QString index = base + u'/' + name + QStringLiteral("/index.theme");
        if (!QFileInfo::exists(index)) continue;
        const auto head = readGroup(index, QStringLiteral("Icon Theme"));
        // Taken from the first search path that has an index; the break below means indexes are
        // not merged.
        t->inherits = head.value(QStringLiteral("Inherits")).split(u',', Qt::SkipEmptyParts);
        const QStringList dirs =
            head.value(QStringLiteral("Directories")).split(u',', Qt::SkipEmptyParts);
        for (const QString& d : dirs) {
            const auto g = readGroup(index, d.trimmed());
            ThemeDir dir;
            dir.path = d.trimmed();
            dir.size = g.value(QStringLiteral("Size")).toInt();
            const QString type = g.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
            if (type == QLatin1String("Scalable")) {
                dir.minSize = g.value(QStringLiteral("MinSize"), QString::number(dir.size)).toInt();
                dir.maxSize = g.value(QStringLiteral("MaxSize"), QString::number(dir.size)).toInt();
            } else if (type == QLatin1String("Fixed")) {
                dir.minSize = dir.maxSize = dir.size;
            } else {
                const int threshold =
                    g.value(QStringLiteral("Threshold"), QStringLiteral("2")).toInt();
                // The default type: size 48 with threshold 2 covers 46 to 50.
                dir.minSize = dir.size - threshold;
                dir.maxSize = dir.size + threshold;
            }
            // A missing or unreadable Size parses as 0, and the folder is left out.
            if (dir.size > 0) t->dirs.push_back(dir);
        }
        break;
    }
    // A theme's folders may lie under several search paths (a user's
    // additions beside the system's); earlier paths win.
    for (std::size_t i = 0; i < t->dirs.size(); ++i) {
        for (const QString& base : searchPaths_) {
            listIcons(base + u'/' + name + u'/' + t->dirs[i].path,
                      [&](const QString& icon, const QString& file) {
                          // Files are appended in search path order within a folder, and findFile
                          // keeps the first of equally near ones; that is how the earlier path
                          // wins.
                          t->files[icon].push_back({file, static_cast<int>(i)});
                      });
        }
    }
    // A theme with no index is cached too, empty, so the search is not repeated for it.
    themes_.push_back(std::move(t));
    return themes_.back().get();
}

QString ThemeIconSource::findFile(const QString& iconName, int pixels) {
    // An absolute path skips the themes and the lock; if the file is gone, nothing else is tried.
    if (QDir::isAbsolutePath(iconName)) return QFileInfo::exists(iconName) ? iconName : QString();
    std::lock_guard lock(mu_);
    QStringList chain{themeName_};
    QStringList visited;
    while (!chain.isEmpty()) {
        const QString name = chain.takeFirst();
        // Stops themes that inherit each other from looping.
        if (visited.contains(name)) continue;
        visited << name;
        const Theme* t = theme(name);
        if (const auto it = t->files.find(iconName); it != t->files.end()) {
            const IconFile* best = nullptr;
            int bestDistance = INT_MAX;
            for (const IconFile& f : *it) {
                const ThemeDir& dir = t->dirs[static_cast<std::size_t>(f.dir)];
                const int d = distance(dir.minSize, dir.maxSize, pixels);
                // Strictly less, so the earliest file wins a tie.
                if (d < bestDistance) {
                    best = &f;
                    bestDistance = d;
                }
            }
            // Any size in this theme beats an exact size in an inherited one.
            if (best != nullptr) return best->path;
        }
        // Parents join the end of the queue, so all direct parents are searched before
        // grandparents.
        chain << t->inherits;
        // Added only when the queue runs dry, so "hicolor" comes last unless a theme names it
        // earlier.
        if (chain.isEmpty() && !visited.contains(QStringLiteral("hicolor")))
            chain << QStringLiteral("hicolor");
    }
    // Listed only once a name has missed in every theme of the chain, then kept for later lookups.
    if (!pixmaps_) {
        pixmaps_.emplace();
        for (const QString& base : searchPaths_) {
            if (!base.endsWith(QLatin1String("/pixmaps"))) continue;
            listIcons(base, [this](const QString& icon, const QString& file) {
                if (!pixmaps_->contains(icon)) pixmaps_->insert(icon, file);
            });
        }
    }
    return pixmaps_->value(iconName);
}

QImage ThemeIconSource::icon(const QString& path, bool directory, int pixels) {
    for (const QString& name : iconNamesFor(path, directory)) {
        const QString file = findFile(name, pixels);
        if (file.isEmpty()) continue;
        QImage image = load(file, pixels);
        // A file that exists but cannot be decoded does not end the search; the next name is
        // tried.
        if (!image.isNull()) return image;
    }
    return {};
}

}  // namespace tarnix::panel

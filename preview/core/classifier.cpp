/*
 * Turns one path into the preview kind to show, together with the data that kind needs. The path
 * is first examined without being opened: its status, the real path behind a link and the facts
 * for a card. The classification then walks a fixed ladder of tests (folder, PDF, image, media,
 * HTML, Markdown, office, code, plain text, archive) and the first match returns. A step judges by
 * extension, by the inherited MIME types of the name, or by both. What no step claims is sniffed
 * for text, then for binary content, and last divided by size. Read failures and passed limits
 * become kinds of their own, so callers get no error path.
 */
#include "preview/core/classifier.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <array>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "platform/apps/default_app.h"
#include "preview/core/archive_listing.h"
#include "preview/core/file_readers.h"
#include "preview/core/image_decode.h"
#include "preview/core/preview_extensions.h"
#include "preview/core/preview_table.h"

namespace tarnix::preview {

namespace {

// The desktop's names for the system's source-code family (with JSON, XML
// and YAML, which previews show as code too).
constexpr std::array kCodeTypes = {
    "text/x-csrc",
    "text/x-chdr",
    "text/x-c++src",
    "text/x-c++hdr",
    "text/x-objcsrc",
    "text/x-java",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "text/x-perl",
    "application/x-php",
    "text/x-lua",
    "text/x-makefile",
    "text/x-cmake",
    "application/x-shellscript",
    "application/javascript",
    "text/javascript",
    "text/x-go",
    "text/rust",
    "text/x-rust",
    "text/x-csharp",
    "text/x-kotlin",
    "text/x-scala",
    "text/x-haskell",
    "text/x-pascal",
    "text/x-fortran",
    "text/x-tcl",
    "application/x-ruby",
    "text/x-ruby",
    "text/x-sql",
    "application/sql",
    "text/x-swift",
    "application/json",
    "application/xml",
    "text/xml",
    "application/x-yaml",
    "application/yaml",
    "text/x-yaml",
    "application/x-plist",
};

QMimeType typeOf(const QString& mimeName) {
    static const QMimeDatabase db;  // the database is shared and safe across threads
    return db.mimeTypeForName(mimeName);
}

// The type and every type it inherits from.
QStringList lineage(const QString& mimeName) {
    // With no name the list is empty, no predicate can match, and the file is judged by its
    // extension alone.
    if (mimeName.isEmpty()) return {};
    const QMimeType type = typeOf(mimeName);
    // A name the database doesn't know still stands for itself, so an exact comparison with it
    // works. The ancestors don't include the type itself, which is why it is put in front below.
    if (!type.isValid()) return {mimeName};
    QStringList all = type.allAncestors();
    all.prepend(type.name());
    return all;
}

// A type counts when it or one of its ancestors passes. So image/svg+xml, which descends from
// application/xml, passes both the image and the code test, and the order of the steps in classify
// decides between them.
bool conformsTo(const QString& mimeName, const auto& predicate) {
    for (const QString& t : lineage(mimeName))
        if (predicate(t)) return true;
    return false;
}

// Matching by extension looks at the name only and doesn't open the file, so this can run before
// classify has ruled out pipes and devices. The database's default type means "unknown" and is
// returned as an empty name.
QString mimeNameFor(const QString& path) {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QString() : type.name();
}

// The Quick Look rule shared by several steps: up to 100 MiB the system's
// viewer, above a card with the reason.
PreviewKind quickLookOrCard(const QString& path, const FileMeta& meta, std::uint64_t size,
                            const char* reason) {
    // The limit itself still goes to the viewer; one byte more gives the card.
    if (size <= kQuickLookLimit) return kind::GenericQL{path};
    return kind::Metadata{path, meta, QString::fromUtf8(reason)};
}

// A text kind read from the head: a read failure becomes the card.
template <typename Make>
PreviewKind readHead(const QString& path, const QString& readPath, const FileMeta& meta,
                     std::uint64_t size, const char* failureReason, Make make) {
    // The read opens the resolved path, while the kind keeps the path the caller gave. `make` runs
    // before this function returns, so its lambda may capture the caller's locals by reference.
    auto read = readers::readText(readPath, size);
    if (!read.value) return kind::Metadata{path, meta, QString::fromUtf8(failureReason)};
    return make(std::move(*read.value));
}

// A CSV or TSV text as a grid, when it parses. A text cut at the read limit
// is parsed up to its last line break: the record after it is incomplete, and
// a cut inside a quoted field must not turn the whole table into text.
std::optional<PreviewKind> asGrid(const QString& path, const QString& ext, const TextRead& read) {
    // The comparison expects an extension already in lower case, as classify passes it.
    QChar delimiter;
    if (ext == QLatin1String("csv"))
        delimiter = u',';
    else if (ext == QLatin1String("tsv"))
        delimiter = u'\t';
    else
        return std::nullopt;
    QStringView text(read.text);
    if (read.truncated) text = PreviewTable::wholeRecords(text);
    auto rows = PreviewTable::parse(text, delimiter);
    // No rows means the text doesn't parse as a table. The caller still owns the text, because it
    // was only borrowed here, and shows it as plain text instead.
    if (!rows) return std::nullopt;
    return kind::Grid{path, std::move(*rows), read.truncated};
}

}  // namespace

// The extension decides first, so a listed ending counts as an image even when the desktop has no
// MIME type for it.
bool PreviewClassifier::isImage(const QString& mimeName, const QString& ext) {
    if (PreviewTextExtensions::contains(ExtensionSet::image, ext)) return true;
    return conformsTo(mimeName,
                      [](const QString& t) { return t.startsWith(QLatin1String("image/")); });
}

bool PreviewClassifier::isPlainText(const QString& mimeName, const QString& ext) {
    if (PreviewTextExtensions::contains(ExtensionSet::plain, ext)) return true;
    return conformsTo(mimeName, [](const QString& t) { return t == QLatin1String("text/plain"); });
}

bool PreviewClassifier::isCode(const QString& mimeName, const QString& ext) {
    if (PreviewLanguage::isCodeExtension(ext)) return true;
    if (mimeName.isEmpty()) return false;
    return conformsTo(mimeName, [](const QString& t) {
        // Whole names are compared, not prefixes: a type outside the list counts only through an
        // ancestor that is in it.
        for (const char* code : kCodeTypes)
            if (t == QLatin1String(code)) return true;
        return false;
    });
}

namespace {

// What one examination of a path found: its status (of the link's target
// for a link), the path reads open, and the card facts.
struct Examined {
    struct stat st {};
    QString readPath;
    FileMeta meta;
};

// None covers a path that doesn't exist, a link whose target is gone and a link that can't be
// resolved; classify turns each of them into Missing.
std::optional<Examined> examine(const QString& path) {
    // Existence, without following a link.
    const QByteArray native = QFile::encodeName(path);
    Examined e;
    if (::lstat(native.constData(), &e.st) != 0) return std::nullopt;
    // A link is judged by its target; the target's resolved path is what
    // every later read opens (with O_NOFOLLOW, so a swapped link is refused).
    e.readPath = path;
    if (S_ISLNK(e.st.st_mode)) {
        // realpath allocates its result with malloc when given no buffer, so the string has to be
        // released with free, not delete.
        std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(native.constData(), nullptr), &std::free);
        // The status is overwritten with the target's, so the later folder and regular-file tests
        // see what the link leads to. A chain of links is followed to its end.
        if (!resolved || ::stat(resolved.get(), &e.st) != 0) return std::nullopt;
        e.readPath = QFile::decodeName(resolved.get());
    }
    // The type comes from the name the caller gave, even for a link: a link called notes.txt to a
    // file called data is typed by ".txt".
    const QString mime = mimeNameFor(path);
    e.meta.name = QFileInfo(path).fileName();
    // A negative size would turn into a huge number in the unsigned type, so it becomes 0. The
    // size is set on every successful path, and classify reads it without a check.
    e.meta.size = e.st.st_size > 0 ? std::uint64_t(e.st.st_size) : 0;
    // The seconds are widened before the multiplication. 5 s and 250,000,000 ns give 5000 + 250 =
    // 5250 ms.
    e.meta.modified = QDateTime::fromMSecsSinceEpoch(qint64(e.st.st_mtim.tv_sec) * 1000 +
                                                     e.st.st_mtim.tv_nsec / 1000000);
    if (!mime.isEmpty()) e.meta.uti = mime;
    e.meta.path = path;
    return e;
}

}  // namespace

std::optional<FileMeta> PreviewClassifier::fileMeta(const QString& path) {
    auto e = examine(path);
    if (!e) return std::nullopt;
    return std::move(e->meta);
}

// The order of the steps is part of the result, since one file can pass several tests: source
// types commonly inherit from text/plain, so code has to come before plain text.
PreviewKind PreviewClassifier::classify(const QString& path, const ClassifierHooks& hooks) {
    auto examined = examine(path);
    if (!examined) return kind::Missing{path};
    // These references point into `examined`, which must stay alive and unmoved until the function
    // returns.
    const struct stat& st = examined->st;
    const QString& readPath = examined->readPath;
    const FileMeta& meta = examined->meta;
    const std::uint64_t size = *meta.size;
    // Only the part after the last dot counts, in lower case: "Main.KT" gives "kt" and "a.tar.gz"
    // gives "gz".
    const QString ext = QFileInfo(path).suffix().toLower();
    const QString mime = meta.uti.value_or(QString());
    auto in = [&ext](ExtensionSet set) { return PreviewTextExtensions::contains(set, ext); };
    auto conforms = [&mime](const char* prefix) {
        return conformsTo(
            mime, [prefix](const QString& t) { return t.startsWith(QLatin1String(prefix)); });
    };

    // Folders and packages.
    if (S_ISDIR(st.st_mode)) {
        const bool package = readers::isPackageFolder(readPath);
        if (!package) {
            auto [children, total] = readers::listChildren(readPath);
            return kind::Directory{path, std::move(children), total};
        }
        // An office document stored as a folder isn't shown as a package; it goes on down to the
        // office step. That is why later steps ask again whether this is a regular file.
        if (!in(ExtensionSet::officePackages)) return kind::Package{path, meta};
    } else if (!S_ISREG(st.st_mode)) {
        // A FIFO, socket or device is never opened: a read could block for
        // ever or have effects.
        return kind::Metadata{path, meta, QStringLiteral("Not a regular file")};
    }

    // The limits rise from host to viewer to card to refusal, and each one includes its own value.
    // They must be tested in this order, because a small PDF passes them all.
    if (ext == QLatin1String("pdf") || conforms("application/pdf")) {
        if (size <= kPdfHostLimit) return kind::Pdf{path};
        if (size <= kQuickLookLimit) return kind::GenericQL{path};
        if (size <= kCardLimit)
            return kind::Metadata{path, meta, QStringLiteral("PDF too large for Quick Look")};
        return kind::TooLarge{path, meta, QStringLiteral("PDF too large to preview")};
    }
    if (isImage(mime, ext)) {
        if (auto image = readers::makeThumbnail(readPath))
            return kind::Image{path, std::move(*image)};
        // Past the decode limit the card says so, with the picture's size.
        const QSize pixels = readers::pixelSize(readPath);
        // The width is widened before multiplying: 50000 × 50000 is 2,500,000,000, which doesn't
        // fit a 32-bit int. A size that can't be read is invalid and leads to the general
        // fallback.
        if (pixels.isValid() &&
            qint64(pixels.width()) * pixels.height() > readers::wholeDecodeLimit())
            return kind::Metadata{path, meta,
                                  QStringLiteral("Image too large to preview (%1 × %2 pixels)")
                                      .arg(pixels.width())
                                      .arg(pixels.height())};
        return quickLookOrCard(path, meta, size, "Image preview unavailable");
    }
    // Calling an empty std::function throws, so the hook's presence is settled here and
    // short-circuits the two calls below.
    const bool playable = hooks.isAVPlayable && S_ISREG(st.st_mode);
    if (in(ExtensionSet::video) || conforms("video/")) {
        if (playable && hooks.isAVPlayable(readPath)) return kind::Video{path};
        return quickLookOrCard(path, meta, size, "Video not playable");
    }
    if (in(ExtensionSet::audio) || conforms("audio/")) {
        if (playable && hooks.isAVPlayable(readPath)) return kind::Audio{path};
        return quickLookOrCard(path, meta, size, "Audio not playable");
    }
    if (in(ExtensionSet::html) || conforms("text/html")) {
        // The size is checked before anything is read, so an oversized file costs no I/O.
        if (size > kTextReadLimit)
            return kind::TooLarge{path, meta, QStringLiteral("HTML too large to preview")};
        return readHead(path, readPath, meta, size, "Could not read HTML",
                        [&](TextRead r) -> PreviewKind {
                            return kind::Html{path, std::move(r.text), r.truncated};
                        });
    }
    if (in(ExtensionSet::markdown)) {
        if (size > kTextReadLimit)
            return kind::TooLarge{path, meta, QStringLiteral("File too large for text preview")};
        return readHead(
            path, readPath, meta, size, "Could not read file", [&](TextRead r) -> PreviewKind {
                // A file over the rendering limit but within the read limit is still shown, as
                // source text with the language "markdown".
                if (size <= kMarkdownRenderLimit)
                    return kind::Markdown{path, std::move(r.text), r.truncated};
                return kind::Code{path, std::move(r.text), QStringLiteral("markdown"), r.truncated};
            });
    }
    if (in(ExtensionSet::office) || in(ExtensionSet::officePackages)) {
        // Rich text is read by its own reader; until then it goes to the
        // system viewer like the other documents.
        if (size > kOfficeCardLimit) {
            // The system is asked for the default application only above the card limit. When it
            // names none, the card reads "Open in App".
            const auto app = platform::defaultAppForFile(readPath.toStdString());
            const QString name = app ? QString::fromStdString(app->name) : QStringLiteral("App");
            return kind::Metadata{path, meta, QStringLiteral("Open in ") + name};
        }
        return kind::GenericQL{path};
    }
    if (isCode(mime, ext)) {
        if (size > kTextReadLimit)
            return kind::TooLarge{path, meta, QStringLiteral("File too large for text preview")};
        return readHead(
            path, readPath, meta, size, "Could not read file", [&](TextRead r) -> PreviewKind {
                // The language comes from the extension alone, so a file recognised as code by its
                // MIME type can have none.
                return kind::Code{path, std::move(r.text), PreviewLanguage::id(ext), r.truncated};
            });
    }
    if (isPlainText(mime, ext)) {
        if (size > kTextReadLimit)
            return kind::TooLarge{path, meta, QStringLiteral("File too large for text preview")};
        // A log longer than the head is read from its end, where the newest lines are, and is
        // marked truncated. A log up to that length takes the ordinary path below.
        if (ext == QLatin1String("log") && size > kTextHeadBytes) {
            auto tail = readers::readLogTail(readPath, size);
            if (!tail.value)
                return kind::Metadata{path, meta, QStringLiteral("Could not read file")};
            return kind::Text{path, std::move(tail.value->text), true};
        }
        return readHead(path, readPath, meta, size, "Could not read file",
                        [&](TextRead r) -> PreviewKind {
                            if (auto grid = asGrid(path, ext, r)) return std::move(*grid);
                            return kind::Text{path, std::move(r.text), r.truncated};
                        });
    }
    if (in(ExtensionSet::archive)) {
        if (size > kCardLimit)
            return kind::TooLarge{path, meta, QStringLiteral("Archive too large to preview")};
        // Only these two formats are listed. A listing that fails, such as for a zip with nothing
        // but "PK" in it, falls through to the viewer or the card.
        if (ext == QLatin1String("zip") || ext == QLatin1String("tar")) {
            if (auto listing = ArchiveListing::list(QFile::encodeName(readPath).toStdString(),
                                                    ext.toStdString(), kListingLimit))
                return kind::Archive{path, std::move(listing->entries), listing->total,
                                     listing->totalCapped};
        }
        return quickLookOrCard(path, meta, size, "Archive too large for Quick Look");
    }
    // Sniffing an unknown file for text.
    if (size <= kTextReadLimit && S_ISREG(st.st_mode)) {
        // A small sample is decoded first, so a large binary file isn't read up to the text limit
        // just to be rejected.
        if (auto sample = readers::readSample(readPath, std::min(size, kSniffBytes))) {
            std::span<const char> bytes(sample->constData(), std::size_t(sample->size()));
            // The sample may end inside a multi-byte character, which would make good text fail to
            // decode, so the incomplete end is dropped. A file that fits the sample whole isn't
            // trimmed: there an incomplete character means it isn't text.
            if (size > kSniffBytes) bytes = bytes.first(readers::wholeCharacterPrefix(bytes));
            // The decoded sample is only a verdict; the text that is shown is read again from the
            // start of the file.
            if (readers::decodeText(bytes)) {
                return readHead(path, readPath, meta, size, "Could not read file",
                                [&](TextRead r) -> PreviewKind {
                                    if (readers::looksLikeJSON(r.text))
                                        return kind::Code{path, std::move(r.text),
                                                          QStringLiteral("json"), r.truncated};
                                    return kind::Text{path, std::move(r.text), r.truncated};
                                });
            }
        }
    }
    // This runs for files of any size, so one too large to sniff for text is still called binary
    // rather than too large when its content says so.
    if (S_ISREG(st.st_mode) && readers::looksBinary(readPath)) return kind::Binary{path, meta};
    if (size <= kQuickLookLimit) return kind::GenericQL{path};
    if (size <= kCardLimit)
        return kind::Metadata{path, meta, QStringLiteral("File too large for Quick Look")};
    return kind::TooLarge{path, meta, QStringLiteral("File too large to preview")};
}

}  // namespace tarnix::preview

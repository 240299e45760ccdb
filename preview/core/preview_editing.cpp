/*
 * Decides whether a previewed file may be edited and writes an edit back without overwriting
 * somebody else's change. The refusal check and the save share the same helpers for existence,
 * whole-file reading and UTF-8, so both judge a file alike. A session keeps the text it last knew
 * to be on disk as its baseline; a save reads the file again, compares it with that baseline and
 * only then hands the new bytes over for replacement. Refusals and save errors are values, each
 * with a text for the user.
 */
#include "preview/core/preview_editing.h"

#include <QByteArrayView>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "preview/core/file_readers.h"
#include "preview/core/preview_kind.h"

namespace tarnix::preview {

namespace {

bool startsWithUtf16Mark(const std::string& bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                 (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// An empty file passes, and so does one that starts with the UTF-8 mark EF BB BF, which is itself
// valid UTF-8.
bool isUtf8Text(const std::string& bytes) {
    return !startsWithUtf16Mark(bytes) &&
           QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8();
}

// The whole file as the save would read it (links resolved), or its errno.
std::variant<platform::ReadForReplace, int> readWhole(const QString& path) {
    return platform::readForReplace(QFile::encodeName(path).toStdString(), kTextReadLimit);
}

// stat follows links, so a link whose target is gone counts as missing. `st` is filled only when
// this returns true.
bool exists(const QByteArray& path, struct stat& st) {
    return ::stat(path.constData(), &st) == 0;
}

}  // namespace

bool PreviewEditability::isEditableKind(const QString& kindName) {
    return kindName == QLatin1String("text") || kindName == QLatin1String("code") ||
           kindName == QLatin1String("markdown");
}

// The order of the checks decides which reason the user sees. Kind and truncation come first
// because they need no file access: an "html" preview without a URL is unsupportedKind, not
// missing.
std::optional<PreviewEditRefusal> PreviewEditability::refusal(const QString& kindName,
                                                              bool truncated,
                                                              const std::optional<QUrl>& url) {
    if (!isEditableKind(kindName)) return PreviewEditRefusal::unsupportedKind;
    if (truncated) return PreviewEditRefusal::truncated;
    if (!url || !url->isLocalFile() || url->toLocalFile().isEmpty())
        return PreviewEditRefusal::missing;
    const QString path = url->toLocalFile();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (!exists(encoded, st)) return PreviewEditRefusal::missing;
    // Has to come before the content checks, which expect something that can be read as a file.
    if (S_ISDIR(st.st_mode)) return PreviewEditRefusal::package;
    // Linux has no cloud files whose contents are not on disk.
    if (readers::looksBinary(path)) return PreviewEditRefusal::binary;
    const auto read = readWhole(path);
    const auto* whole = std::get_if<platform::ReadForReplace>(&read);
    if (!whole || !isUtf8Text(whole->bytes)) return PreviewEditRefusal::notUTF8;
    // Asks the system instead of looking at the mode bits, so the user's identity and a read-only
    // mount count as well.
    if (::access(encoded.constData(), W_OK) != 0) return PreviewEditRefusal::readOnly;
    return std::nullopt;
}

QString PreviewEditability::message(PreviewEditRefusal refusal) {
    switch (refusal) {
        case PreviewEditRefusal::unsupportedKind:
            return QStringLiteral("This kind of file cannot be edited in Tarnix");
        case PreviewEditRefusal::notDownloaded:
            return QStringLiteral("Download this file from the cloud before editing");
        case PreviewEditRefusal::package:
            return QStringLiteral("Packages cannot be edited in Tarnix");
        case PreviewEditRefusal::binary:
            return QStringLiteral("Binary files cannot be edited in Tarnix");
        case PreviewEditRefusal::truncated:
            return QStringLiteral(
                "File is too large to edit safely (only the first part is shown)");
        case PreviewEditRefusal::readOnly:
            return QStringLiteral("This file is read-only");
        case PreviewEditRefusal::missing:
            return QStringLiteral("This file no longer exists");
        case PreviewEditRefusal::notUTF8:
            return QStringLiteral("Only UTF-8 files can be edited in Tarnix");
    }
    return {};
}

// errnoValue is read for `underlying` only; the other cases have fixed texts.
QString PreviewEditSession::SaveError::message() const {
    switch (kind) {
        case Case::underlying:
            return QString::fromLocal8Bit(std::strerror(errnoValue));
        case Case::vanished:
            return QStringLiteral("The file no longer exists");
        case Case::notWritable:
            return QStringLiteral("The file is read-only");
        case Case::unsupportedEncoding:
            return QStringLiteral("Only UTF-8 files can be edited in Tarnix");
        case Case::changedOnDisk:
            return QStringLiteral("The file changed on disk since you started editing");
    }
    return {};
}

// `current` is declared before `baseline_` and so is initialised first: it copies `contents`
// before the move empties it. Swapping the two declarations would start the session with an empty
// current text.
PreviewEditSession::PreviewEditSession(QUrl url, QString contents)
    : current(contents), url_(std::move(url)), baseline_(std::move(contents)) {}

// Each check returns before anything is written, and neither `current` nor `baseline_` changes on
// an error, so the edit stays dirty and can be saved again.
std::optional<PreviewEditSession::SaveError> PreviewEditSession::save() {
    using Case = SaveError::Case;
    const QString path = url_.toLocalFile();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || !exists(encoded, st)) return SaveError{Case::vanished};
    if (::access(encoded.constData(), W_OK) != 0) return SaveError{Case::notWritable};
    auto read = readWhole(path);
    // ENOENT at this point means the file went away between the stat above and this read.
    if (const int* err = std::get_if<int>(&read))
        return SaveError{*err == ENOENT ? Case::vanished : Case::unsupportedEncoding};
    const platform::ReadForReplace& whole = std::get<platform::ReadForReplace>(read);
    if (!isUtf8Text(whole.bytes)) return SaveError{Case::unsupportedEncoding};
    // Compared by content, not by date: another program's version stays.
    const std::optional<QString> onDisk = readers::decodeText(whole.bytes);
    // The baseline has to come from the same decoder, or an untouched file would look changed.
    // With baseline "start\n" and "other\n" on disk, the save stops here.
    if (!onDisk || *onDisk != baseline_) return SaveError{Case::changedOnDisk};

    // The file keeps its encoding, a UTF-8 byte-order mark included (the
    // decoder drops it from the text).
    QByteArray bytes = current.toUtf8();
    // The second condition keeps the mark from being doubled when the edited text already begins
    // with one.
    if (whole.bytes.rfind("\xEF\xBB\xBF", 0) == 0 && !bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    platform::ReplaceOptions options;
    // A fresh UUID for each save keeps the name from meeting a leftover of an earlier one.
    options.temporaryName = (QStringLiteral(".tarnix-save-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                                .toStdString();
    options.onStep = onSaveStep;
    if (const auto failure = platform::replaceFileSafely(
            whole, std::string_view(bytes.constData(), std::size_t(bytes.size())), options)) {
        // The replacement gets the content read above and can itself find that the file changed
        // since, which covers the time after the comparison.
        if (failure->kind == platform::ReplaceFailure::Kind::changed)
            return SaveError{Case::changedOnDisk};
        return SaveError{Case::underlying, failure->errnoValue};
    }
    // Only a completed replacement moves the baseline. The next save then compares the disk with
    // the text just written.
    baseline_ = current;
    return std::nullopt;
}

}  // namespace tarnix::preview

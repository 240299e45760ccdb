/*
 * Turns text and file lists from outside into query strings. Text goes through fromServiceText
 * alone. A URI list is first parsed by fileURLs, whose result fromFileURLs then makes into either
 * one folder scope or a row of name atoms. Only isFolder looks at the disk; the other steps work
 * on strings and URLs, and nothing is kept between calls.
 */
#include "shell/selection_query.h"

#include <sys/stat.h>

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/files/bundle.h"

namespace tarnix::shell::SelectionQuery {

namespace {

bool hasWhiteSpace(QStringView text) {
    for (QChar c : text)
        if (c.isSpace()) return true;
    return false;
}

}  // namespace

std::optional<QString> fromServiceText(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString t = *text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\r', u'\n')
        .replace(u'\n', u' ')
        .replace(u'\t', u' ');
    // Split at every Unicode white space character, not only ASCII's.
    QString joined;
    QString word;
    for (QChar c : std::as_const(t)) {
        if (!c.isSpace()) {
            word += c;
            continue;
        }
        // Later characters of a white space run, and leading ones, find no word to add, so no
        // double or leading space arises.
        if (word.isEmpty()) continue;
        if (!joined.isEmpty()) joined += u' ';
        joined += word;
        word.clear();
    }
    // The last word has no white space behind it to flush it in the loop.
    if (!word.isEmpty()) {
        if (!joined.isEmpty()) joined += u' ';
        joined += word;
    }
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

std::vector<QUrl> fileURLs(QStringView uriList) {
    std::vector<QUrl> urls;
    for (QStringView line : uriList.split(u'\n')) {
        // Also drops the "\r" that splitting CRLF lines at "\n" leaves behind.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QUrl url(line.toString(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != u"file" || !url.host().isEmpty()) continue;
        if (url.path().isEmpty()) continue;
        urls.push_back(url);
    }
    return urls;
}

bool isFolder(const QUrl& url) {
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be read
    // does not.
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !platform::isPackageDir(
        std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
}

QString inScope(const QUrl& folder) {
    QString path = QDir::cleanPath(folder.toLocalFile());
    while (path.size() >= 2 && path.endsWith(u'/')) path.chop(1);
    const bool needsQuotes =
        path.contains(u' ') || path.contains(u'\t') || path.contains(u'\n') || path.contains(u'\r');
    // A path with a double quote stays bare and exact, even with spaces; basenameAtom drops the
    // quotes instead.
    if (!needsQuotes || path.contains(u'"')) return QStringLiteral("in:") + path;
    return QStringLiteral("in:\"") + path + QChar(u'"');
}

QString basenameAtom(const QString& name) {
    if (!hasWhiteSpace(name) && !name.contains(u':') && !name.startsWith(u'!') &&
        !name.contains(u'"'))
        return name;
    QString inner = name;
    inner.remove(u'"');
    return u'"' + inner + u'"';
}

std::optional<QString> fromFileURLs(std::span<const QUrl> urls) {
    // Cut before names are read, so an entry without a name still uses up one of the places.
    if (urls.size() > kMaxFiles) urls = urls.first(kMaxFiles);
    if (urls.empty()) return std::nullopt;
    if (urls.size() == 1 && isFolder(urls.front())) return inScope(urls.front());
    QStringList atoms;
    for (const QUrl& url : urls) {
        // Without the strip, "plain/" would have an empty file name. Decoding turns "%20" into a
        // space, which basenameAtom then sees and quotes.
        QString name = url.adjusted(QUrl::StripTrailingSlash).fileName(QUrl::FullyDecoded);
        if (name.isEmpty()) continue;
        atoms.push_back(basenameAtom(name));
    }
    if (atoms.isEmpty()) return std::nullopt;
    return atoms.join(u' ');
}

}  // namespace tarnix::shell::SelectionQuery

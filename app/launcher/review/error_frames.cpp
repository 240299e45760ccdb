/*
 * Finds source positions, a path with a line and perhaps a column, in error output. parse() splits
 * the text into lines, and hits() runs three patterns over each line and turns the matches that
 * pass its checks into frames, with paths worked out by resolve(). parse() then orders a line's
 * hits by position and drops repeats. existingFrames() applies the disk check later to frames that
 * were parsed without it. Apart from the compiled patterns, no state is kept.
 */
#include "launcher/review/error_frames.h"

#include <sys/stat.h>

#include <QDir>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <set>

#include "launcher/review/icu_pattern.h"

namespace tarnix::launcher {
namespace {

// ICU patterns (Unicode \d, \s and \b), case-sensitive, built once.
const IcuPattern& pattern(int which) {
    static const IcuPattern traceback(uR"re(File "([^"]+)", line (\d+))re");
    static const IcuPattern arrow(uR"(-->\s*(\S+?):(\d+):(\d+))");
    static const IcuPattern location(uR"(:(\d+):(\d+)\b)");
    // hits() relies on this order when it asks for pattern 0, 1 or 2; any other index would read
    // outside the array.
    const IcuPattern* patterns[] = {&traceback, &arrow, &location};
    return *patterns[which];
}

bool isStop(char16_t c) {
    switch (c) {
        case u' ':
        case u'\t':
        case u'"':
        case u'\'':
        case u'`':
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u'<':
        case u'>':
        case u'|':
        case u',':
            return true;
        default:
            return false;
    }
}

// A decimal of ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> readInt(const QString& digits) {
    const QByteArray ascii = digits.toUtf8();
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    // \d also matches the digits of other scripts, but from_chars takes ASCII alone, so such a
    // number gives nullopt and hits() skips the match.
    if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return v;
}

// Walks back from `end` to the nearest stop character and returns the text between. In
// "(src/a.cpp:12:5)" `end` is the colon before 12 and the walk stops at "(", which gives
// "src/a.cpp".
std::optional<QString> pathToken(qsizetype end, const QString& line) {
    if (end < 1 || isStop(line[end - 1].unicode())) return std::nullopt;
    qsizetype start = end - 1;
    while (start > 0 && !isStop(line[start - 1].unicode())) --start;
    return line.mid(start, end - start);
}

// A leading "~" is the home folder; "." and doubled slashes go; ".." takes
// the component before it; no trailing slash.
QString standardized(const QString& path) {
    QString p = path;
    if (p == u'~' || p.startsWith(QStringLiteral("~/"))) p = QDir::homePath() + p.mid(1);
    return QDir::cleanPath(p);
}

struct Hit {
    qsizetype location;
    ErrorFrame frame;
};

// One position can be found twice: "--> src/a.rs:4:9" matches both the arrow and the plain
// location pattern. Both hits are placed at the start of the path and carry the same frame, which
// lets parse() drop the second. A line number must be at least 1; a column need only be readable.
std::vector<Hit> hits(const QString& line, const std::optional<std::string>& root) {
    std::vector<Hit> out;
    for (const PatternMatch& m : pattern(0).all(line)) {
        const auto n = readInt(m.captured(2));
        if (!n || *n < 1) continue;
        out.push_back(
            {m.start(),
             {ErrorFrames::resolve(m.captured(1).toStdString(), root), *n, std::nullopt}});
    }
    for (const PatternMatch& m : pattern(1).all(line)) {
        if (!ErrorFrames::looksLikePath(m.captured(1).toStdU16String())) continue;
        const auto n = readInt(m.captured(2));
        const auto c = readInt(m.captured(3));
        if (!n || *n < 1 || !c) continue;
        out.push_back(
            {m.groups[1].start, {ErrorFrames::resolve(m.captured(1).toStdString(), root), *n, *c}});
    }
    for (const PatternMatch& m : pattern(2).all(line)) {
        const auto n = readInt(m.captured(1));
        const auto c = readInt(m.captured(2));
        if (!n || *n < 1 || !c) continue;
        const std::optional<QString> token = pathToken(m.start(), line);
        if (!token || !ErrorFrames::looksLikePath(token->toStdU16String())) continue;
        out.push_back({m.start() - token->size(),
                       {ErrorFrames::resolve(token->toStdString(), root), *n, *c}});
    }
    return out;
}

// The lines of the text: LF, CR, CR LF, U+0085, U+2028 and U+2029 end one.
std::vector<QString> lines(const QString& text) {
    std::vector<QString> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != 0x85 && c != 0x2028 && c != 0x2029) continue;
        out.push_back(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) out.push_back(text.mid(start));
    return out;
}

// stat() follows symbolic links, so a dangling link does not count, while a directory does. A
// relative path is looked up from the working directory.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A slash of either kind is enough; without one the text needs an extension of 1 to 16 letters,
// digits or marks. "main.cpp" passes, while the "12" that the location pattern leaves from a time
// such as "12:30:45" does not.
bool ErrorFrames::looksLikePath(std::u16string_view text) {
    const QString t = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    if (t.isEmpty() || t.contains(QStringLiteral("://")) || t == u'.' || t == QStringLiteral(".."))
        return false;
    if (t.contains(u'/') || t.contains(u'\\')) return true;
    const qsizetype dot = t.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString ext = t.mid(dot + 1);
    if (ext.isEmpty() || ext.size() > 16) return false;
    return std::all_of(ext.begin(), ext.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

// Absolute paths and file URLs ignore the root. A relative path is joined to it, so "src/../a.cpp"
// under "/w/repo" gives "/w/repo/a.cpp"; with no root it comes back trimmed but still relative.
std::string ErrorFrames::resolve(std::string_view raw, const std::optional<std::string>& repoRoot) {
    const QString t = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
    if (t.startsWith(u'/')) return standardized(t).toStdString();
    const QUrl url(t);
    if (url.isLocalFile() && url.path().startsWith(u'/'))
        return standardized(url.toLocalFile()).toStdString();
    if (!repoRoot || repoRoot->empty()) return t.toStdString();
    QString root = standardized(QString::fromStdString(*repoRoot));
    if (!root.endsWith(u'/')) root += u'/';
    return standardized(root + t).toStdString();
}

std::vector<ErrorFrame> ErrorFrames::parse(std::string_view text,
                                           const std::optional<std::string>& repoRoot,
                                           bool requireExisting) {
    std::vector<ErrorFrame> out;
    for (const QString& line :
         lines(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))) {
        std::vector<Hit> found = hits(line, repoRoot);
        std::stable_sort(found.begin(), found.end(),
                         [](const Hit& a, const Hit& b) { return a.location < b.location; });
        // The set starts empty for each line, so a frame that appears again on another line is
        // kept. In the key, -1 stands for a missing column.
        std::set<std::string> keys;
        for (Hit& h : found) {
            if (requireExisting && !exists(h.frame.path)) continue;
            const std::string key = h.frame.path + "\n" + std::to_string(h.frame.line) + "\n" +
                                    std::to_string(h.frame.column.value_or(-1));
            if (!keys.insert(key).second) continue;
            out.push_back(std::move(h.frame));
        }
    }
    return out;
}

std::vector<ErrorFrame> ErrorFrames::existingFrames(std::vector<ErrorFrame> frames) {
    std::erase_if(frames, [](const ErrorFrame& f) { return !exists(f.path); });
    return frames;
}

}  // namespace tarnix::launcher

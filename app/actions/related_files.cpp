/*
 * Guesses which files belong with a given one, such as a header with its source or a test with its
 * subject. find() takes names from candidateNames(), folders from searchFolders(), and keeps the
 * combinations that the caller's check says exist. The names rest on naming habits alone; no file
 * is read. Their order is the order of the results within a folder.
 */
#include "actions/related_files.h"

#include <QDir>
#include <QFileInfo>

#include <set>

#include "style/file_type_icon.h"

namespace tarnix::actions::RelatedFiles {
namespace {

bool endsWith(const QString& s, const char* suffix) {
    return s.endsWith(QLatin1String(suffix));
}

// Cuts by length without looking, so callers must check the ending first.
QString dropSuffix(const QString& s, const char* suffix) {
    return s.left(s.size() - QLatin1String(suffix).size());
}

// stem + each ending.
std::vector<QString> withEndings(const QString& stem, std::initializer_list<const char*> endings) {
    std::vector<QString> out;
    for (const char* e : endings) out.push_back(stem + QLatin1String(e));
    return out;
}

// `base` + `ending` unless what is left of the stem is empty.
std::vector<QString> unlessEmpty(const QString& base, const QString& ending) {
    // A file named just "_test.go" leaves an empty base, which would otherwise give the name
    // ".go".
    if (base.isEmpty()) return {};
    return {base + ending};
}

bool isOneOf(const QString& s, std::initializer_list<const char*> values) {
    for (const char* v : values)
        if (s == QLatin1String(v)) return true;
    return false;
}

// The first matching kind decides. An empty result means no rule gave a name, and lets
// candidateNames() try its general "_test" rule.
std::vector<QString> byExtension(const QString& name, const QString& stem, const QString& ext) {
    if (isOneOf(ext, {"h", "hpp", "hh"}))
        return withEndings(stem, {".m", ".mm", ".c", ".cpp", ".cc", ".cxx"});
    if (isOneOf(ext, {"m", "mm", "c", "cpp", "cc", "cxx"}))
        return withEndings(stem, {".h", ".hpp", ".hh"});
    if (ext == QLatin1String("swift")) {
        // ParserTests.swift leads to Parser.swift, and MainViewController.swift to
        // Main.storyboard. These endings are tested before the plain case, which would look for
        // ParserTestsTests.swift.
        if (endsWith(stem, "Tests")) return unlessEmpty(dropSuffix(stem, "Tests"), ".swift");
        if (endsWith(stem, "ViewController"))
            return unlessEmpty(dropSuffix(stem, "ViewController"), ".storyboard");
        return withEndings(stem, {"Tests.swift", "_test.swift"});
    }
    if (isOneOf(ext, {"ts", "tsx", "js", "jsx"})) {
        // Cut from the full name because the stem of api.d.ts still ends in ".d". The result is
        // api.ts and api.js.
        if (endsWith(name, ".d.ts")) return withEndings(dropSuffix(name, ".d.ts"), {".ts", ".js"});
        if (endsWith(stem, ".test") || endsWith(stem, ".spec")) {
            QString base = stem;
            base.remove(QStringLiteral(".test"));
            base.remove(QStringLiteral(".spec"));
            // The subject may have another extension than its test: app.spec.ts also looks for
            // app.tsx and app.js.
            return withEndings(base, {".ts", ".tsx", ".js", ".jsx"});
        }
        return withEndings(stem,
                           {".d.ts", ".test.ts", ".test.tsx", ".test.js", ".spec.ts", ".spec.js"});
    }
    if (ext == QLatin1String("storyboard"))
        return withEndings(stem, {"ViewController.swift", ".swift"});
    if (ext == QLatin1String("zig") || ext == QLatin1String("go")) {
        // The extension is kept, so lexer_test.go leads to lexer.go and lexer.zig to
        // lexer_test.zig.
        if (endsWith(stem, "_test")) return unlessEmpty(dropSuffix(stem, "_test"), "." + ext);
        return {stem + QStringLiteral("_test.") + ext};
    }
    if (ext == QLatin1String("rs")) {
        if (endsWith(stem, "_tests")) return unlessEmpty(dropSuffix(stem, "_tests"), ".rs");
        if (endsWith(stem, "_test")) return unlessEmpty(dropSuffix(stem, "_test"), ".rs");
        return withEndings(stem, {"_test.rs", "_tests.rs"});
    }
    if (ext == QLatin1String("py")) {
        // test_parser.py gives parser.py. A stem of just "test_" has 5 characters and is passed
        // over, since nothing would be left as a name.
        if (stem.startsWith(QLatin1String("test_")) && stem.size() > 5)
            return {stem.mid(5) + QStringLiteral(".py")};
        if (endsWith(stem, "_test")) return unlessEmpty(dropSuffix(stem, "_test"), ".py");
        return {QStringLiteral("test_") + stem + QStringLiteral(".py")};
    }
    if (ext.isEmpty() || ext == QLatin1String("md")) {
        // Upper case is used for comparing only, so "Readme.md" matches too.
        const QString upperStem = stem.toUpper(), upperName = name.toUpper();
        if (upperStem == QLatin1String("README") || upperName.startsWith(QLatin1String("README")))
            return {"CHANGELOG", "CHANGELOG.md", "CHANGES", "CHANGES.md", "HISTORY.md"};
        if (isOneOf(upperStem, {"CHANGELOG", "CHANGES", "HISTORY"}) ||
            upperName.startsWith(QLatin1String("CHANGELOG")) ||
            upperName.startsWith(QLatin1String("CHANGES")))
            return {"README", "README.md", "Readme.md"};
    }
    return {};
}

}  // namespace

// Also true for a folder; a URL that is not a local file has an empty path and gives false.
bool exists(const QUrl& url) {
    return QFileInfo::exists(url.toLocalFile());
}

std::vector<QString> candidateNames(const QString& name) {
    const QString ext = panel::FileTypeIcon::pathExtension(name.toStdString());
    // The extra 1 is the dot: notes.md has 8 characters, and 8 - 2 - 1 leaves "notes".
    const QString stem = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    std::vector<QString> names = byExtension(name, stem, ext);
    // Any other kind of file with a "_test" stem still finds its subject.
    if (names.empty() && !ext.isEmpty() && endsWith(stem, "_test"))
        names = unlessEmpty(dropSuffix(stem, "_test"), "." + ext);
    return names;
}

std::vector<QString> searchFolders(const QString& folder) {
    const QString parent = QFileInfo(folder).path();
    // A parent of "/" becomes empty, so that "/src" gives "/Tests" and not "//Tests".
    const QString above = parent == QLatin1String("/") ? QString() : parent;
    std::vector<QString> out{folder, above + QStringLiteral("/Tests"),
                             above + QStringLiteral("/test"), above + QStringLiteral("/tests")};
    const QString own = QFileInfo(folder).fileName().toLower();
    // From /p/tests the subject is likely to be in /p, so the parent is searched last.
    // Lower-casing lets "Tests" match as well.
    if (own == QLatin1String("tests") || own == QLatin1String("test")) out.push_back(parent);
    return out;
}

std::vector<QUrl> find(const QUrl& file, const std::function<bool(const QUrl&)>& fileExists) {
    const QString path = file.toLocalFile();
    const QFileInfo info(path);
    const std::vector<QString> names = candidateNames(info.fileName());
    if (names.empty()) return {};
    // Cleaned so that another spelling of the same path, such as one with "//", cannot list the
    // file as related to itself.
    const QString self = QDir::cleanPath(path);
    std::set<QString> taken;
    std::vector<QUrl> out;
    // Folders come before names: every match beside the file precedes those in the test folders.
    for (const QString& folder : searchFolders(info.path())) {
        const QString prefix =
            folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (const QString& name : names) {
            const QString candidate = prefix + name;
            const QString clean = QDir::cleanPath(candidate);
            // The same folder can come up twice: for a file in /p/tests it is both the file's own
            // folder and the parent's "tests".
            if (clean == self || taken.count(clean) != 0) continue;
            const QUrl url = QUrl::fromLocalFile(candidate);
            if (!fileExists(url)) continue;
            taken.insert(clean);
            out.push_back(url);
        }
    }
    return out;
}

}  // namespace tarnix::actions::RelatedFiles

/*
 * Exercises the editing rules and the save on real files in temporary folders. Refusals are
 * checked as a table, while saves are followed from the edit to the bytes, mode and folder
 * contents left on disk. Permission cases run in a forked child that gives up root, because root
 * may write whatever the mode bits say; the child reports through its exit code. Tests of failing
 * saves also check that the file is untouched and no temporary file remains.
 */
#include "preview/core/preview_editing.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include "preview/core/file_readers.h"
#include "preview/core/preview_test_files.h"

namespace tarnix::preview {
namespace {

using Refusal = PreviewEditRefusal;
using Case = PreviewEditSession::SaveError::Case;

// A file that cannot be opened reads as empty, so a deleted file compares equal before and after a
// refused save.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The temporary names begin with a dot, and QDir leaves such entries out unless Hidden is given.
bool hasTemporaryFiles(const QString& folder) {
    return !QDir(folder)
                .entryList({QStringLiteral(".tarnix-save-*")}, QDir::Hidden | QDir::Files)
                .isEmpty();
}

// Writes in place, as another program might. The assertion leaves only this helper, not the
// calling test, and the QFile destructor flushes and closes the file.
void overwrite(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs `body` in a child without root's right to write anything (as nobody,
// who then owns `owned`), with `owned`'s folder set to `folderMode`; gives
// the child's exit code (0 when `body` held).
int withoutRoot(const QString& owned, mode_t folderMode, const std::function<bool()>& body) {
    // Stays null when the tests do not run as root. The owner is then left alone and the child
    // keeps the user it has, whom the mode bits already bind.
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (nobody) {
        EXPECT_EQ(::chown(QFile::encodeName(owned).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // Done before the fork, while the process still has the right to change the folder; the mode
    // stays set afterwards for the caller to undo.
    EXPECT_EQ(::chmod(QFile::encodeName(QFileInfo(owned).absolutePath()).constData(), folderMode),
              0);
    // The child works on a copy of the memory, so a test failure recorded there would never reach
    // the parent. Only the exit code crosses over, which is why `body` returns a bool.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Code 10
        // tells a failed switch from a `body` that did not hold, which gives 1. _exit runs no
        // destructors, so the child does not tear down objects the parent still uses.
        if (nobody && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(10);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 99 stands for a child that did not exit by itself, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(PreviewEditability, RefusesByTheFirstRuleThatApplies) {
    test::Files files;
    const QString text = files.write("a.txt", "hello\n");
    // The length is given because the text holds zero bytes: two for the mark and four for "hi"
    // make 6. The binary check runs before the UTF-8 check, so expecting notUTF8 also requires
    // that these zeros do not count as binary.
    const QString utf16 = files.write("u16.txt", QByteArray("\xFF\xFE"
                                                            "h\0i\0",
                                                            6));
    const QString binary = files.write("b.txt", QByteArray("ab\0cd", 5));
    // E9 opens a three-byte sequence in UTF-8, but a newline follows, so the text is invalid
    // without holding a zero byte.
    const QString latin1 = files.write("l.txt", "caf\xE9\n");
    const QString gone = files.write("gone.txt", "x");
    QFile::remove(gone);
    QDir().mkpath(files.path("folder"));
    struct Row {
        QString kind;
        bool truncated;
        std::optional<QUrl> url;
        std::optional<Refusal> expected;
    };
    const auto url = [](const QString& p) { return std::optional(QUrl::fromLocalFile(p)); };
    // Some rows break two rules to pin the order: "html" has no URL either, yet the kind is
    // reported.
    const std::vector<Row> rows{
        {"text", false, url(text), std::nullopt},
        {"code", false, url(text), std::nullopt},
        {"markdown", false, url(text), std::nullopt},
        {"rtf", false, url(text), Refusal::unsupportedKind},
        {"html", false, std::nullopt, Refusal::unsupportedKind},
        {"card", false, url(text), Refusal::unsupportedKind},
        {"text", true, url(text), Refusal::truncated},
        {"text", false, std::nullopt, Refusal::missing},
        {"text", false, url(gone), Refusal::missing},
        {"text", false, url(files.path("folder")), Refusal::package},
        {"text", false, url(binary), Refusal::binary},
        {"text", false, url(utf16), Refusal::notUTF8},
        {"text", false, url(latin1), Refusal::notUTF8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((row.kind + " " + (row.url ? row.url->toLocalFile() : "none")).toStdString());
        EXPECT_EQ(PreviewEditability::refusal(row.kind, row.truncated, row.url), row.expected);
    }
    EXPECT_EQ(PreviewEditability::message(Refusal::notUTF8),
              "Only UTF-8 files can be edited in Tarnix");
    EXPECT_EQ(PreviewEditability::message(Refusal::truncated),
              "File is too large to edit safely (only the first part is shown)");
}

TEST(PreviewEditability, RefusesAReadOnlyFile) {
    test::Files files;
    const QString text = files.write("ro.txt", "hello\n");
    ASSERT_EQ(::chmod(QFile::encodeName(text).constData(), 0444), 0);
    // The folder is open to everybody, so the file's own 0444 is the only obstacle.
    EXPECT_EQ(withoutRoot(text, 0777,
                          [&] {
                              return PreviewEditability::refusal("text", false,
                                                                 QUrl::fromLocalFile(text)) ==
                                     Refusal::readOnly;
                          }),
              0);
}

// The save puts a new file in place of the old one, so the mode 0640 survives only if it is
// carried over.
TEST(PreviewEditSession, SavesThroughATemporaryFileAndKeepsTheMode) {
    test::Files files;
    const QString path = files.write("notes.txt", "one\ntwo\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    PreviewEditSession session(QUrl::fromLocalFile(path), "one\ntwo\n");
    EXPECT_FALSE(session.isDirty());
    session.current = "one\nthree ü\n";
    EXPECT_TRUE(session.isDirty());
    // save() returns the error, so an empty result is success.
    EXPECT_FALSE(session.save());
    EXPECT_EQ(readAll(path), QByteArray("one\nthree \xC3\xBC\n"));
    EXPECT_FALSE(session.isDirty());
    EXPECT_EQ(session.baseline(), "one\nthree ü\n");
    EXPECT_FALSE(hasTemporaryFiles(files.path(".")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The next save checks against the text just written.
    session.current = "four\n";
    EXPECT_FALSE(session.save());
    EXPECT_EQ(readAll(path), "four\n");
}

TEST(PreviewEditSession, KeepsAUtf8ByteOrderMark) {
    test::Files files;
    const QString path = files.write("bom.txt", "\xEF\xBB\xBFhi\n");
    // Six bytes: three for the mark and three for "hi\n". The session starts from decoded text, as
    // the comparison in save() requires.
    const auto decoded = readers::decodeText(std::span<const char>("\xEF\xBB\xBFhi\n", 6));
    ASSERT_TRUE(decoded);
    PreviewEditSession session(QUrl::fromLocalFile(path), *decoded);
    session.current = *decoded + "more\n";
    EXPECT_FALSE(session.save());
    // The mark appears once, although the edited text was built from text without it.
    EXPECT_EQ(readAll(path), "\xEF\xBB\xBFhi\nmore\n");
}

// Each row changes the file behind an open session and names the error that must follow. The
// invalid UTF-8 row also differs from the baseline, so it shows that the encoding is judged before
// the content.
TEST(PreviewEditSession, RefusesWhatChangedAndLeavesTheFile) {
    struct Row {
        const char* what;
        std::function<void(const QString&)> change;
        Case expected;
        QString message;
    };
    const std::vector<Row> rows{
        {"another program wrote", [](const QString& p) { overwrite(p, "other\n"); },
         Case::changedOnDisk, "The file changed on disk since you started editing"},
        {"deleted", [](const QString& p) { QFile::remove(p); }, Case::vanished,
         "The file no longer exists"},
        {"no longer UTF-8", [](const QString& p) { overwrite(p, "caf\xE9\n"); },
         Case::unsupportedEncoding, "Only UTF-8 files can be edited in Tarnix"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::Files files;
        const QString path = files.write("a.txt", "start\n");
        PreviewEditSession session(QUrl::fromLocalFile(path), "start\n");
        session.current = "mine\n";
        row.change(path);
        // Read after the change, so the later comparison shows that the refused save kept the
        // other program's version.
        const QByteArray before = readAll(path);
        const auto error = session.save();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, row.expected);
        EXPECT_EQ(error->message(), row.message);
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(session.current, "mine\n");  // the edits stay for a retry
        EXPECT_TRUE(session.isDirty());
        EXPECT_FALSE(hasTemporaryFiles(files.path(".")));
    }
}

// Separates two failures: a file without write permission is refused before the replacement
// begins, a folder without it makes the replacement itself fail.
TEST(PreviewEditSession, ReadOnlyFileAndFolderFailWithTheirMessages) {
    test::Files files;
    const QString path = files.write("ro.txt", "start\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    EXPECT_EQ(withoutRoot(path, 0777,
                          [&] {
                              PreviewEditSession session(QUrl::fromLocalFile(path), "start\n");
                              session.current = "mine\n";
                              const auto error = session.save();
                              return error && error->message() == "The file is read-only";
                          }),
              0);
    // A writable file in a folder that is not: the temporary file cannot be
    // made, the platform's own message is reported.
    test::Files other;
    const QString file = other.write("w.txt", "start\n");
    const QString folder = QFileInfo(file).absolutePath();
    // Mode 0555 allows entering and listing the folder but not creating entries. The file is
    // writable and unchanged, so every check in save() passes and the error comes from the
    // replacement.
    EXPECT_EQ(withoutRoot(file, 0555,
                          [&] {
                              PreviewEditSession session(QUrl::fromLocalFile(file), "start\n");
                              session.current = "mine\n";
                              const auto error = session.save();
                              return error && error->kind == Case::underlying &&
                                     error->message() == "Permission denied";
                          }),
              0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Checked in the parent, after the folder's mode is restored: the failed attempt left the old
    // text and no temporary file.
    EXPECT_EQ(readAll(file), "start\n");
    EXPECT_FALSE(hasTemporaryFiles(folder));
}

}  // namespace
}  // namespace tarnix::preview

// Editing in place through the pane: starting, the refusals, saving, the
// Save / Discard / Cancel question before the preview is replaced.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// The save question answered as the test says, each question recorded.
struct ScriptedAnswers final : PreviewServices {
    PreviewSaveAnswer askToSave(const QString& fileName, QWidget*) override {
        asked.push_back(fileName);
        return answer;
    }
    // Cancel is the default, so a question that a test did not plan for makes show() return false
    // and showAndWait() fail, and no edit is lost unnoticed.
    PreviewSaveAnswer answer = PreviewSaveAnswer::cancel;
    std::vector<QString> asked;
};

// Owns a pane wired to the scripted answers and records its signals, so a test can check what was
// reported as well as the state left behind.
class PreviewEditingTest : public ::testing::Test {
  protected:
    PreviewEditingTest() {
        // Qt needs the application object before the first widget, so this comes ahead of making
        // the pane.
        qt_test::widgetTestApp();
        PreviewPaneOptions options;
        // Even with no debounce the preview is rendered later, from the event loop, so tests still
        // have to wait for it.
        options.debounceMs = 0;
        options.services = &answers;
        pane = std::make_unique<PreviewPane>(std::move(options));
        pane->resize(500, 400);
        QObject::connect(pane.get(), &PreviewPane::dirtyDidChange, pane.get(),
                         [this](bool dirty) { dirtiness.push_back(dirty); });
        QObject::connect(pane.get(), &PreviewPane::saveCompleted, pane.get(),
                         [this](const std::optional<QString>& m) { saves.push_back(m); });
    }

    // Truncates, so a second call with the same name replaces the file, which is how a test plays
    // another program writing to it. The bytes are flushed when `f` closes on return.
    QUrl file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return QUrl::fromLocalFile(path);
    }
    // A file that cannot be opened reads as empty, so compare with non-empty bytes to prove that
    // it exists.
    QByteArray contents(const QUrl& url) {
        QFile f(url.toLocalFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Shows `urls` and waits until that request is rendered.
    void showAndWait(const std::vector<QUrl>& urls) {
        // The spy exists before show() so that no signal is missed.
        QSignalSpy spy(pane.get(), &PreviewPane::rendered);
        ASSERT_TRUE(pane->show(urls));
        // Read after show(), which starts the new request. The loop is needed because the signal
        // may belong to an earlier request.
        const std::uint64_t id = pane->previewId();
        while (pane->renderedPreviewId() != id) ASSERT_TRUE(spy.wait(5000));
    }
    // Appends at the end of the text, as one step that undo() takes back.
    void type(const QString& text) {
        PreviewTextView* view = pane->textHost()->textView();
        view->moveCursor(QTextCursor::End);
        view->insertPlainText(text);
    }

    QTemporaryDir dir;
    ScriptedAnswers answers;
    // Refers into `answers`, so it has to be declared after it.
    PreviewSaveAnswer& answer = answers.answer;
    std::vector<QString>& asked = answers.asked;
    // Declared after `dir` and `answers`, so it is destroyed before them: the pane holds a plain
    // pointer to the answers.
    std::unique_ptr<PreviewPane> pane;
    std::vector<bool> dirtiness;
    // One entry per finished save: nullopt for success, otherwise the message.
    std::vector<std::optional<QString>> saves;
};

TEST_F(PreviewEditingTest, EditSaveAndEnd) {
    // CR LF line breaks stay CR LF in the saved file.
    const QUrl url = file("notes.txt", "one\r\ntwo\r\n");
    showAndWait({url});
    EXPECT_FALSE(pane->editRefusalMessage());
    // The result is an optional refusal, so false here means that editing began.
    EXPECT_FALSE(pane->beginEditing());
    EXPECT_FALSE(pane->beginEditing());  // already on: one session
    EXPECT_TRUE(pane->isEditing());
    EXPECT_FALSE(pane->isDirty());
    EXPECT_FALSE(pane->textHost()->textView()->isReadOnly());
    EXPECT_EQ(pane->textHost()->textView()->accessibleName(), "Editable preview text");
    // Starting reports the clean state once; the second beginEditing() adds no entry.
    EXPECT_EQ(dirtiness, std::vector<bool>{false});

    // Saving unchanged text writes nothing and still reports success.
    EXPECT_FALSE(pane->saveEdits());
    EXPECT_EQ(saves.size(), 1u);

    type("three\n");
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(dirtiness.back(), true);
    EXPECT_FALSE(pane->saveEdits());
    // The editor holds line feeds only. Saving puts CR LF at every break, so the typed "three\n"
    // is written as "three\r\n" like the lines before it.
    EXPECT_EQ(contents(url), QByteArray("one\r\ntwo\r\nthree\r\n"));
    EXPECT_EQ(saves.back(), std::nullopt);
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(dirtiness.back(), false);

    // Undoing back to the saved text is clean again.
    type("x");
    EXPECT_TRUE(pane->isDirty());
    pane->textHost()->textView()->undo();
    EXPECT_FALSE(pane->isDirty());

    // Ending shows the file again from disk, read-only.
    QSignalSpy rendered(pane.get(), &PreviewPane::rendered);
    pane->endEditing();
    EXPECT_FALSE(pane->isEditing());
    // Editing is off at once, but the text read again from disk comes with a later render.
    ASSERT_TRUE(rendered.wait(5000));
    EXPECT_TRUE(pane->textHost()->textView()->isReadOnly());
    EXPECT_EQ(pane->textHost()->text(), "one\ntwo\nthree\n");
    EXPECT_TRUE(asked.empty());
}

TEST_F(PreviewEditingTest, RefusalsChangeNothing) {
    const QString unsupported = "This kind of file cannot be edited in Tarnix";
    EXPECT_EQ(pane->beginEditing(), unsupported);  // the empty card
    // The length is given because the zero byte would otherwise end the array after "ab".
    showAndWait({file("blob.dat", QByteArray("ab\0cd", 5))});
    EXPECT_EQ(pane->beginEditing(), unsupported);
    showAndWait({file("t.csv", "a,b\n1,2\n")});
    EXPECT_EQ(pane->beginEditing(), unsupported);
    const QUrl gone = file("gone.txt", "x\n");
    showAndWait({gone});
    // The text is still on show, so the refusal has to come from looking at the disk when editing
    // starts.
    QFile::remove(gone.toLocalFile());
    EXPECT_EQ(pane->beginEditing(), "This file no longer exists");
    EXPECT_FALSE(pane->isEditing());
    EXPECT_TRUE(dirtiness.empty());
}

TEST_F(PreviewEditingTest, AskedBeforeTheEditedTextIsReplaced) {
    const QUrl edited = file("a.txt", "a\n");
    const QUrl other = file("b.txt", "b\n");
    showAndWait({edited});
    ASSERT_FALSE(pane->beginEditing());
    // Re-selecting the edited file keeps the edit; a clean edit asks nothing.
    EXPECT_TRUE(pane->show({edited}));
    EXPECT_TRUE(pane->confirmDiscardIfDirty());
    type("more\n");

    answer = PreviewSaveAnswer::cancel;
    EXPECT_FALSE(pane->show({other}));
    // A single entry also proves that the two calls made while the edit was clean asked nothing.
    // The question carries the file name, not the path.
    EXPECT_EQ(asked, std::vector<QString>{"a.txt"});
    EXPECT_TRUE(pane->isEditing());
    EXPECT_EQ(pane->textHost()->text(), "a\nmore\n");

    // Save fails when another program changed the file: the edits stay.
    file("a.txt", "theirs\n");
    answer = PreviewSaveAnswer::save;
    // A failed save counts like Cancel: show() returns false and the selection does not move.
    EXPECT_FALSE(pane->show({other}));
    EXPECT_EQ(saves.back(), "The file changed on disk since you started editing");
    EXPECT_EQ(contents(edited), "theirs\n");
    EXPECT_TRUE(pane->isDirty());

    answer = PreviewSaveAnswer::discard;
    showAndWait({other});
    EXPECT_FALSE(pane->isEditing());
    EXPECT_EQ(pane->textHost()->text(), "b\n");
    // Discarding drops the edit without writing, so the other program's text survives.
    EXPECT_EQ(contents(edited), "theirs\n");
}

TEST_F(PreviewEditingTest, SaveAnsweredInTheQuestionWritesAndGoesOn) {
    const QUrl edited = file("a.txt", "a\n");
    showAndWait({edited});
    ASSERT_FALSE(pane->beginEditing());
    type("b\n");
    answer = PreviewSaveAnswer::save;
    // An empty selection replaces the edited text too, so it raises the same question; the save is
    // done before the card appears.
    showAndWait({});
    EXPECT_EQ(contents(edited), "a\nb\n");
    EXPECT_FALSE(pane->isEditing());
    EXPECT_EQ(pane->activeKindName(), "card");
}

// Colouring still under way when editing starts never replaces the text.
TEST(PreviewEditingColour, ALateColouringLeavesTheEditedText) {
    qt_test::widgetTestApp();
    QTemporaryDir dir;
    const QString path = dir.filePath("main.cpp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int main() {}\n");
    f.close();
    // Atomic because highlight() runs on a worker thread while the test's thread polls and sets
    // them.
    std::atomic<bool> entered = false, release = false, returned = false;
    struct HeldColouring final : PreviewServices {
        StyledText highlight(const QString& contents, const std::optional<QString>&,
                             bool) const override {
            *entered = true;
            while (!release->load()) QThread::yieldCurrentThread();
            *returned = true;
            return StyledText{contents, {}};
        }
        // Pointers, because a local struct cannot use the enclosing function's local variables,
        // and a const highlight() can still write through them.
        std::atomic<bool>*entered, *release, *returned;
    } colouring;
    colouring.entered = &entered;
    colouring.release = &release;
    colouring.returned = &returned;
    PreviewPaneOptions options;
    options.debounceMs = 0;
    options.services = &colouring;
    PreviewPane pane(std::move(options));
    QSignalSpy rendered(&pane, &PreviewPane::rendered);
    pane.show({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(rendered.wait(5000));
    ASSERT_EQ(pane.activeKindName(), "code");
    while (!entered.load()) QCoreApplication::processEvents();  // the colouring runs
    // The worker is still held inside highlight() here, so editing starts with a colouring
    // pending.
    ASSERT_FALSE(pane.beginEditing());
    // The cursor is still at the start, so the line lands before "int main".
    pane.textHost()->textView()->insertPlainText("// mine\n");
    // Made before the release, so a colouring applied afterwards would be counted.
    QSignalSpy coloured(&pane, &PreviewPane::coloured);
    release = true;
    while (!returned.load()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(coloured.count(), 0);
    EXPECT_EQ(pane.textHost()->text(), "// mine\nint main() {}\n");
    EXPECT_TRUE(pane.isDirty());
}

TEST(TextHostEditing, UnsavedEditsAreNeverReplaced) {
    qt_test::widgetTestApp();
    TextHostView host;
    // The session is given its text directly, so the path need not exist.
    PreviewEditSession first(QUrl::fromLocalFile("/nonexistent/a.txt"), "loaded\n");
    host.beginEditing(first);
    host.show("other\n", false, false);  // clean: the new text is shown
    EXPECT_EQ(host.text(), "other\n");
    PreviewEditSession second(QUrl::fromLocalFile("/nonexistent/a.txt"), "loaded\n");
    // A new session puts its own text back, "loaded" in place of "other".
    host.beginEditing(second);
    host.textView()->insertPlainText("edit ");
    // The session is dirty now, so this call leaves the text alone, unlike the same call above.
    host.show("other\n", false, false);
    EXPECT_EQ(host.text(), "edit loaded\n");
    host.endEditing();
    EXPECT_FALSE(host.editSession());
    EXPECT_TRUE(host.textView()->isReadOnly());
    EXPECT_EQ(host.text(), "edit loaded\n");  // the text stays until the pane shows the file
}

}  // namespace
}  // namespace tarnix::preview

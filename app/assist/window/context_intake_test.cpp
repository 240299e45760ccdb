/*
 * Drives ContextIntake with fakes for the session, the pasteboard, the document and selection
 * readers and the host, then checks what stays in the session's message and what is announced. The
 * document and selection fakes keep the callback of a read until the test answers it, so a test
 * decides what happens between the start and the end of a read. Clipboard jobs run at once on the
 * calling thread. The report functions are tested by direct calls, and the clipboard table builds
 * a new intake for each row.
 */
#include "assist/window/context_intake.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <map>

#include "assist/reading/text_document_loader.h"
#include "assist/window/assist_test_fakes.h"
#include "launcher/clipboard/fake_pasteboard.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// Answers each read when the test says so, in the order asked.
class FakeDocuments final : public AssistDocumentAttaching {
  public:
    void attachDocument(const QUrl& file, std::function<void(AssistAttachOutcome)> done) override {
        // Recorded when the read is asked for, not when it is answered, so files.size() counts the
        // reads started so far.
        files.push_back(file);
        pending.push_back(std::move(done));
    }
    void addClipboardImage(QByteArray data,
                           std::function<void(AssistAttachOutcome)> done) override {
        images.push_back(std::move(data));
        pending.push_back(std::move(done));
    }
    void answer(AssistAttachOutcome::Kind kind, const QString& text = {}) {
        // Moved out and erased before it is called: the callback may start the next read, which
        // appends to `pending` while this one is still running. A read must be waiting, because
        // front() of an empty vector is undefined.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done({kind, text});
    }
    std::vector<QUrl> files;
    std::vector<QByteArray> images;
    std::vector<std::function<void(AssistAttachOutcome)>> pending;
};

class FakeSelection final : public AssistSelectionReading {
  public:
    void read(std::optional<platform::ForeignWindow> app,
              std::function<void(SelectedTextReader::Outcome)> done) override {
        asked.push_back(app);
        // Holds one callback only: a second read replaces the first, so a test answers each read
        // before it asks for another.
        pending = std::move(done);
    }
    QString applicationName(const platform::ForeignWindow&) const override { return {}; }
    std::vector<std::optional<platform::ForeignWindow>> asked;
    std::function<void(SelectedTextReader::Outcome)> pending;
};

using C = AssistAttachOutcome::Kind;

// Reads the clipboard at once, on the calling thread.
struct InlineWorker final : launcher::ClipboardWorker {
    // The job has ended when run() returns, which lets a test check the result right after
    // pasteClipboard() without turning an event loop.
    void run(std::function<void()> job) override { job(); }
};

class ContextIntakeTest : public ::testing::Test {
  protected:
    ContextIntakeTest() {
        host.window = &window;
        // An arbitrary window that the selection test expects to get back unchanged from the
        // intake.
        host.previous = platform::ForeignWindow{42, 7};
        intake.setHost(&host, [this](const QString& text) { heard << text; });
        // Replaces Qt's own dialog and keeps its callback, so a test can look at the host while
        // the dialog counts as open and then close it through dialogDone.
        intake.openDialog = [this](QWidget*, std::function<void(std::vector<QUrl>)> done) {
            ++dialogs;
            dialogDone = std::move(done);
        };
    }

    // First: the window below needs the application.
    QApplication& app = panel::panelTestApp();
    FakeIntakeSession session;
    launcher::FakePasteboard board;
    FakeDocuments documents;
    FakeSelection selection;
    FakeAssistHost host;
    InlineWorker reads;
    // Declared after the fakes it points to, so it is built after them and destroyed before them;
    // ContextIntakeParts holds plain pointers. The order in the braces is that of its fields.
    ContextIntake intake{{&session, &board, &documents, &selection, &reads}};
    QWidget window;
    QStringList heard;
    int dialogs = 0;
    std::function<void(std::vector<QUrl>)> dialogDone;
};

TEST(AttachReport, JoinsAddedPresentAndRefusedInOrder) {
    EXPECT_EQ(attachReport({"a.txt", "b.txt"}, {"c.txt"}, {}),
              "Added a.txt, b.txt. Already added: c.txt.");
    // With both name lists empty there is no "Added" or "Already added" part; the refusals are
    // whole sentences and are joined by a space as they are.
    EXPECT_EQ(attachReport({}, {}, {"x is locked.", "y is a folder."}),
              "x is locked. y is a folder.");
    EXPECT_EQ(attachReport({"a.txt"}, {}, {"y is a folder."}), "Added a.txt. y is a folder.");
}

TEST(AttachReport, KeptForRefusalsAndPartialOrRecognizedReads) {
    EXPECT_FALSE(keepsAttachReport({"a.txt"}, {}));
    EXPECT_TRUE(keepsAttachReport({"a.txt"}, {"locked"}));
    // The function sees only strings, so a partial or recognized read is known by the wording of
    // its entry. Whoever changes that wording has to keep the two in step.
    EXPECT_TRUE(keepsAttachReport({"big.log; questions cover only what was read"}, {}));
    EXPECT_TRUE(keepsAttachReport({"scan.pdf (text was recognized from 3 pages)"}, {}));
}

TEST_F(ContextIntakeTest, AttachReadsOneFileAtATimeAndReportsOnce) {
    session.message = QStringLiteral("old note");
    intake.attach({QUrl::fromLocalFile("/t/a.txt"), QUrl::fromLocalFile("/t/b.txt"),
                   QUrl::fromLocalFile("/t/c.txt")});
    ASSERT_EQ(documents.files.size(), 1u);  // the next waits for this one
    // Each answer must start the next read before it returns, since the following answer() takes
    // the front of `pending`. The report waits for the third one, and as it holds nothing to keep,
    // the old note is cleared.
    documents.answer(C::added, "a.txt");
    documents.answer(C::added, "b.txt");
    documents.answer(C::alreadyAdded, "c.txt");
    EXPECT_EQ(documents.files.size(), 3u);
    EXPECT_EQ(heard, QStringList{"Added a.txt, b.txt. Already added: c.txt."});
    EXPECT_FALSE(session.message);
}

TEST_F(ContextIntakeTest, AttachKeepsRefusalsAndPartialReadsInTheColumn) {
    struct Case {
        C kind;
        QString text;
        QString kept;
    };
    const QString partial = QStringLiteral("big.txt; questions cover only what was read");
    for (const Case& c : {Case{C::failed, "“x.txt” can't be read.", "“x.txt” can't be read."},
                          Case{C::added, partial, "Added " + partial + "."}}) {
        // Both rows use the same intake and session. What was heard is cleared between them, but
        // the message is not, so the second row also shows that a new report replaces the kept
        // one.
        heard.clear();
        intake.attach({QUrl::fromLocalFile("/t/x.txt")});
        documents.answer(c.kind, c.text);
        EXPECT_EQ(heard, QStringList{c.kept});
        EXPECT_EQ(session.message, c.kept);
    }
}

TEST_F(ContextIntakeTest, SupersededAttachSaysNothingAndStops) {
    session.message = QStringLiteral("kept");
    intake.attach({QUrl::fromLocalFile("/t/a.txt"), QUrl::fromLocalFile("/t/b.txt")});
    // A discarded result ends the whole run, not just this file: b.txt is never asked for, and the
    // message from before stays.
    documents.answer(C::discarded);
    EXPECT_EQ(documents.files.size(), 1u);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(session.message, "kept");
}

TEST_F(ContextIntakeTest, OpenDialogIsBracketedAndAlwaysFocusesTheQuestion) {
    intake.chooseDocument();
    ASSERT_EQ(dialogs, 1);
    // The host is told of the modal state before the dialog is answered, and told of its end on
    // cancel too; a missing `false` would leave the host in that state.
    EXPECT_EQ(host.modal, std::vector<bool>{true});
    dialogDone({});  // cancelled
    EXPECT_EQ(host.modal, (std::vector<bool>{true, false}));
    EXPECT_TRUE(documents.files.empty());
    EXPECT_EQ(host.questionFocuses, 1);

    intake.chooseDocument();
    dialogDone({QUrl::fromLocalFile("/t/a.pdf"), QUrl::fromLocalFile("/t/b.md")});
    // Two files were chosen but only the first is asked for, because its read is never answered
    // here.
    EXPECT_EQ(documents.files, std::vector<QUrl>{QUrl::fromLocalFile("/t/a.pdf")});
    EXPECT_EQ(host.questionFocuses, 2);
}

TEST_F(ContextIntakeTest, NoHostWindowShowsNoDialog) {
    host.window = nullptr;
    intake.chooseDocument();
    EXPECT_EQ(dialogs, 0);
    // No modal state is begun either, as no dialog would come to end it.
    EXPECT_TRUE(host.modal.empty());
}

TEST_F(ContextIntakeTest, ClipboardTable) {
    // The length is given because the TIFF bytes contain a zero; without it the string would stop
    // after "II*".
    const std::string png("\x89PNG-data"), tiff("II*\0tiff", 8);
    // Ten times what is read of a text or a picture.
    const std::string longText(std::size_t(TextDocumentLoader::readLimit) * 10, 'w');
    // One byte past the limit: 67,108,864 + 1, the smallest picture that must be refused.
    const std::string hugePng(ContextIntake::kMaxClipboardImageBytes + 1, 'p');
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::vector<std::string> types;
        std::map<std::string, std::string> data;
        std::optional<QString> message;
        QStringList heard;
        std::size_t texts;
        std::optional<std::string> image;
        bool truncated = false;
    };
    // The rows fix the order of choice: the password manager's hint wins over the text beside it,
    // text wins over a picture, and PNG wins over TIFF.
    const std::vector<Case> cases = {
        {"concealed",
         "hunter2",
         {"text/plain", "x-kde-passwordManagerHint"},
         {{"x-kde-passwordManagerHint", "secret"}},
         ContextIntake::kConcealedClipboard,
         {ContextIntake::kConcealedClipboard},
         0,
         {}},
        {"text and image: the text",
         "shot.png",
         {"text/plain", "image/png"},
         {{"image/png", png}},
         {},
         {"Added clipboard text"},
         1,
         {}},
        {"png",
         {},
         {"image/png", "image/tiff"},
         {{"image/png", png}, {"image/tiff", tiff}},
         {},
         {},
         0,
         png},
        {"tiff only", {}, {"image/tiff"}, {{"image/tiff", tiff}}, {}, {}, 0, tiff},
        {"nothing",
         {},
         {"application/x-foo"},
         {},
         ContextIntake::kEmptyClipboard,
         {ContextIntake::kEmptyClipboard},
         0,
         {}},
        {"a text past the bound: its first part, said to be",
         longText,
         {"text/plain"},
         {},
         {},
         {"Added clipboard text"},
         1,
         {},
         true},
        {"a picture past the bound",
         {},
         {"image/png"},
         {{"image/png", hugePng}},
         ContextIntake::kLargeClipboardImage,
         {ContextIntake::kLargeClipboardImage},
         0,
         {}},
        {"blank text: the session's own note",
         "  \n",
         {"text/plain"},
         {},
         "The clipboard has no text to add.",
         {},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIntakeSession s;
        FakeDocuments docs;
        launcher::FakePasteboard clip;
        clip.copy(c.text, c.types, c.data);
        InlineWorker inline_;
        // Made anew for each row so that no message or source carries over. It has no selection
        // reader and gets no host below: pasting needs neither.
        ContextIntake fresh({&s, &clip, &docs, nullptr, &inline_});
        QStringList said;
        fresh.setHost(nullptr, [&](const QString& t) { said << t; });
        fresh.pasteClipboard();
        EXPECT_EQ(s.message, c.message);
        // The blank row has a message but nothing heard, because the session sets that note
        // itself. The picture rows within the limit hear nothing because their read is never
        // answered.
        EXPECT_EQ(said, c.heard);
        EXPECT_EQ(s.texts.size(), c.texts);
        if (c.texts) {
            EXPECT_EQ(s.texts[0].kind, AssistSourceKind::clipboard());
            EXPECT_EQ(s.texts[0].truncated, c.truncated);
            // For the long row this shows the text was cut before it reached the session, not
            // merely flagged.
            EXPECT_LE(s.texts[0].text.size(), TextDocumentLoader::readLimit);
        }
        EXPECT_EQ(docs.images.empty() ? std::nullopt : std::optional(docs.images[0].toStdString()),
                  c.image);
    }
}

TEST_F(ContextIntakeTest, ClipboardImageOutcomes) {
    board.copy({}, {"image/png"}, {{"image/png", "png"}});
    intake.pasteClipboard();
    documents.answer(C::added, "Clipboard image");
    EXPECT_EQ(heard, QStringList{"Added Clipboard image as recognized text"});

    // The board still holds the picture, so the same paste is repeated with another outcome.
    intake.pasteClipboard();
    documents.answer(C::failed, "No text was recognized in the image.");
    EXPECT_EQ(session.message, "No text was recognized in the image.");
    EXPECT_EQ(heard.last(), "No text was recognized in the image.");
}

TEST_F(ContextIntakeTest, SelectionFromThePreviousProgram) {
    intake.readSelection();
    ASSERT_EQ(selection.asked.size(), 1u);
    EXPECT_EQ(selection.asked[0], (platform::ForeignWindow{42, 7}));
    selection.pending({SelectedTextReader::Outcome::Case::text, "chosen words", "xterm"});
    ASSERT_EQ(session.texts.size(), 1u);
    EXPECT_EQ(session.texts[0].kind, AssistSourceKind::selection("xterm"));
    EXPECT_EQ(heard, QStringList{"Added the selection from xterm"});

    intake.readSelection();
    // Used both as the answer and to work out the expected message, so the reader's own wording
    // must arrive unchanged.
    const SelectedTextReader::Outcome none{
        SelectedTextReader::Outcome::Case::noSelection, {}, "xterm"};
    selection.pending(none);
    EXPECT_EQ(session.message, SelectedTextReader::message(none));
    EXPECT_EQ(heard.last(), SelectedTextReader::message(none));
}

TEST_F(ContextIntakeTest, SelectionArrivingAfterANewSessionIsDropped) {
    intake.readSelection();
    // Stands for a reset while the read is under way: the generation no longer matches the one at
    // the time of asking, so even a good text is dropped without a word.
    ++session.gen;
    selection.pending({SelectedTextReader::Outcome::Case::text, "late", "xterm"});
    EXPECT_TRUE(session.texts.empty());
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(session.message);
}

}  // namespace
}  // namespace tarnix::assist

// Documents and clipboard pictures: attaching, reading with progress and
// cancellation, reloading and removing, over a loader the test answers.
#include <QFileInfo>

#include <thread>

#include "assist/session/fake_document_loader.h"
#include "assist/session/session_test_fixture.h"

namespace tarnix::assist {
namespace {

using Outcome = AssistSession::AttachOutcome;

// The loader records each read and leaves it open until the test answers it, so a test decides
// when a read ends, in what order and with what result.
class LoadsTest : public SessionTest {
  protected:
    // The loader member is declared further down, but its initializer runs before this body, so
    // the session gets a valid pointer.
    LoadsTest() { session().setDocumentLoader(loader); }

    // Returns a copy, which stays usable when later calls add or remove sources. The text must be
    // one the session accepts, because the result is dereferenced unchecked.
    AssistSource add(const QString& text, std::optional<QString> title = std::nullopt) {
        return *session().addText(text, AssistSourceKind::pasted(), std::move(title));
    }
    // A text file's source as the loader gives it.
    static AssistSource document(const QString& path, const QString& text) {
        AssistSource s;
        s.id = Uuid::random();
        s.kind = AssistSourceKind::document(QUrl::fromLocalFile(path));
        s.title = QFileInfo(path).fileName();
        s.text = text;
        // Counts UTF-16 units, which equals the number of visible characters for the plain texts
        // used here.
        s.characterCount = text.size();
        return s;
    }
    // The image bytes are a mere marker, as nothing here decodes them. The title is photo.png even
    // when the picture answers a clipboard read, which lets a test see that the session sets its
    // own title.
    static AssistSource picture(const QString& text) {
        AssistSource s = document(QStringLiteral("/pictures/photo.png"), text);
        AssistImage image;
        image.data = QByteArray("jpeg");
        image.mediaType = QStringLiteral("image/jpeg");
        s.image = image;
        return s;
    }
    // Attaches `path` and answers its read with `read`.
    Outcome attach(const QString& path, std::optional<SourceRead> read = std::nullopt) {
        QFuture<Outcome> outcome = session().attachDocument(QUrl::fromLocalFile(path));
        // A duplicate gives a finished outcome and starts no read; answering then would reach the
        // last read of an earlier call.
        if (!outcome.isFinished()) {
            // Without a given result the document's text is its own path, which later checks use
            // to recognize it.
            loader->reads.back().answer(read ? *read : SourceRead(document(path, path)));
        }
        // The outcome is set by continuations that run from the event loop, so it is not ready
        // right after the answer.
        EXPECT_TRUE(runUntil([&] { return outcome.isFinished(); }));
        return outcome.result();
    }
    Outcome finished(QFuture<Outcome> outcome) {
        EXPECT_TRUE(runUntil([&] { return outcome.isFinished(); }));
        return outcome.result();
    }

    // Shared with the session, so the test can inspect the recorded reads and answer them while
    // the session uses the same object.
    std::shared_ptr<FakeDocumentLoader> loader = std::make_shared<FakeDocumentLoader>();
};

// Goes through the titles in order: a free name, the same file again, the same name in another
// folder and in the root, and last a file read in part. Each step depends on the sources the steps
// before it left.
TEST_F(LoadsTest, AttachTitlesTheSourceAndFindsADuplicate) {
    EXPECT_EQ(attach(QStringLiteral("/work/a/report.txt")),
              Outcome::added(QStringLiteral("report.txt")));
    ASSERT_EQ(session().sources().size(), 1u);
    // A copy, because the sources added below may move the list's elements.
    const AssistSource first = session().sources()[0];
    EXPECT_EQ(session().selectedSourceID(), first.id);
    EXPECT_EQ(loader->reads.back().path, QStringLiteral("/work/a/report.txt"));

    // The same file written differently: selected again, nothing read.
    add(QStringLiteral("other"));
    const std::size_t reads = loader->reads.size();
    EXPECT_EQ(attach(QStringLiteral("/work/a/../a/./report.txt")),
              Outcome::alreadyAdded(QStringLiteral("report.txt")));
    EXPECT_EQ(loader->reads.size(), reads);
    EXPECT_EQ(session().selectedSourceID(), first.id);

    // One name in two folders, and in the root folder.
    EXPECT_EQ(attach(QStringLiteral("/work/b/report.txt")),
              Outcome::added(QStringLiteral("report.txt (b)")));
    EXPECT_EQ(attach(QStringLiteral("/report.txt")),
              Outcome::added(QStringLiteral("report.txt 2")));

    // A part read only: the note says what questions cover.
    AssistSource cut = document(QStringLiteral("/work/big.log"), QStringLiteral("start"));
    cut.truncated = true;
    cut.fileSize = 5'000'000;
    const Outcome partial = attach(QStringLiteral("/work/big.log"), cut);
    // The note is taken from the source itself, so the test fixes how the sentence is put together
    // and not how the note is worded.
    EXPECT_EQ(partial, Outcome::added(QStringLiteral("big.log (") + *cut.coverageNote() +
                                      QStringLiteral("; questions cover only what was read)")));
}

// Two loads overlap on purpose: read 0 is the file and read 1 the picture, in the order they were
// started. The message belongs to both and may go just when the second has ended.
TEST_F(LoadsTest, ProgressShowsWhileReadingAndEndsWithTheLastLoad) {
    QFuture<Outcome> a = session().attachDocument(QUrl::fromLocalFile(QStringLiteral("/a.txt")));
    QFuture<Outcome> b = session().addClipboardImage(QByteArray("png"));
    EXPECT_EQ(loader->reads[1].title, QStringLiteral("Clipboard image"));
    // From the reading thread, as the loader calls it.
    std::thread([&] { loader->reads[0].progress(QStringLiteral("Reading a.txt…")); }).join();
    // The callback merely queues the text for the main thread, so the event loop has to run before
    // it shows.
    ASSERT_TRUE(runUntil([&] { return session().loadingMessage().has_value(); }));
    EXPECT_EQ(session().loadingMessage(), QStringLiteral("Reading a.txt…"));

    const FakeDocumentLoader::Read first = loader->reads[0];
    first.answer(document(QStringLiteral("/a.txt"), QStringLiteral("A")));
    finished(a);
    EXPECT_TRUE(session().loadingMessage());  // the picture is still read
    // A progress text after its load has ended is dropped.
    first.progress(QStringLiteral("late"));
    // Lets the queued late text arrive. Without this the next check would pass simply because the
    // text had not been handled yet.
    settle();
    // The file's own text is still shown after the file is done, since the picture has sent no
    // text to replace it.
    EXPECT_EQ(session().loadingMessage(), QStringLiteral("Reading a.txt…"));
    loader->reads[1].answer(picture(QStringLiteral("Receipt 12 EUR")));
    EXPECT_EQ(finished(b), Outcome::added(QStringLiteral("Clipboard image")));
    EXPECT_FALSE(session().loadingMessage());
    // The picture had text, so there is no note about an image without any.
    EXPECT_FALSE(session().contextMessage());
}

// Two guards are seen here: the reset asks the running read to stop, and a read that succeeds all
// the same is turned away because it began before the reset.
TEST_F(LoadsTest, ResetWhileReadingDiscardsTheResult) {
    QFuture<Outcome> outcome =
        session().attachDocument(QUrl::fromLocalFile(QStringLiteral("/a.txt")));
    session().reset();
    EXPECT_TRUE(loader->reads[0].cancellation->isCancelled());
    // The read had finished anyway: its source is still dropped.
    loader->reads[0].answer(document(QStringLiteral("/a.txt"), QStringLiteral("A")));
    EXPECT_EQ(finished(outcome), Outcome::discarded());
    EXPECT_TRUE(session().sources().empty());
    // The discarded read was the last one, so its end still clears the message.
    EXPECT_FALSE(session().loadingMessage());
}

// Covers the three kinds of read: a new file and a picture, which are not added, and a reload,
// where the text from before stays.
TEST_F(LoadsTest, CancelledReadsSayWhatWasKept) {
    session().cancelLoading();  // nothing loading: nothing happens
    QFuture<Outcome> file =
        session().attachDocument(QUrl::fromLocalFile(QStringLiteral("/d/scan.pdf")));
    QFuture<Outcome> clip = session().addClipboardImage(QByteArray("png"));
    session().cancelLoading();
    // Cancelling is just a request: both reads stay open until the loader answers, here with the
    // cancelled result for each.
    for (const auto& read : loader->reads) {
        EXPECT_TRUE(read.cancellation->isCancelled());
        read.answer(ReadCancelled{});
    }
    EXPECT_EQ(
        finished(file),
        Outcome::failed(QStringLiteral("Stopped reading \u201Cscan.pdf\u201D; it was not added.")));
    EXPECT_EQ(finished(clip), Outcome::failed(QStringLiteral(
                                  "Stopped reading the clipboard's image; it was not added.")));

    attach(QStringLiteral("/d/notes.txt"));
    // The first source is the notes file, as the two cancelled reads above added nothing.
    QFuture<void> reload = session().reloadDocument(session().sources()[0].id);
    session().cancelLoading();
    loader->reads.back().answer(ReadCancelled{});
    ASSERT_TRUE(runUntil([&] { return reload.isFinished(); }));
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral(
                  "Stopped reading \u201Cnotes.txt\u201D again; the text read before is kept."));
    // The text is still the path that the attach helper gave it as default content.
    EXPECT_EQ(session().sources()[0].text, QStringLiteral("/d/notes.txt"));
}

// First the backend takes no images, and the provider's name decides which sentence comes before
// the loader's message. Then images are switched on, and the same picture is attached with a note
// instead.
TEST_F(LoadsTest, PictureWithoutTextIsRefusedOrAttachedByTheBackend) {
    // The opening words matter: the session recognizes the case by them and adds the backend's
    // sentence for no other error.
    const AssistError noText =
        documentUnreadable(QStringLiteral("No text was recognized in \u201Cphoto.png\u201D."));
    struct Case {
        QString provider;
        QString sentence;
    };
    const std::vector<Case> cases{
        {QStringLiteral("On-device model"),
         QStringLiteral("The on-device model does not accept images.")},
        {QStringLiteral("Ollama"), QStringLiteral("Ollama does not accept images.")},
        {QStringLiteral("LM Studio"),
         QStringLiteral("This server is not set to accept images (the checkbox in Settings \u203A "
                        "Assist is off).")},
    };
    for (const Case& c : cases) {
        // Changes the backend between two reads, so each attempt must be worded for the provider
        // then in use.
        script->descriptor.provider = c.provider;
        // The same path can be tried again and again, because a refused file is not added and so
        // is no duplicate.
        const Outcome outcome = attach(QStringLiteral("/pictures/photo.png"), noText);
        EXPECT_FALSE(loader->reads.back().allowImageWithoutText);
        EXPECT_EQ(outcome, Outcome::failed(c.sentence + u' ' + noText.message))
            << c.provider.toStdString();
    }
    // Any other refusal is passed on as it is.
    const AssistError other =
        documentUnreadable(QStringLiteral("\u201Cx.docx\u201D is a Word document."));
    // The backend still takes no images here, so it is the different wording of the error that
    // keeps the image sentence away.
    EXPECT_EQ(attach(QStringLiteral("/x.docx"), other), Outcome::failed(other.message));

    script->descriptor.acceptsImages = true;
    // A space and a line break count as no text, so this goes down the path of an attached image
    // without text and not that of an ordinary document.
    EXPECT_EQ(attach(QStringLiteral("/pictures/photo.png"), picture(QStringLiteral(" \n"))),
              Outcome::added(QStringLiteral("photo.png")));
    EXPECT_TRUE(loader->reads.back().allowImageWithoutText);
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral("No text was recognized in photo.png. The image is attached."));
}

// Reloads one document three times: with the same text, with new text and with an error. The
// calculation built on it shows whether a reload counted as a change.
TEST_F(LoadsTest, ReloadStepsTheRevisionOnlyWhenTheTextChanged) {
    attach(QStringLiteral("/d/report.txt"),
           document(QStringLiteral("/d/report.txt"), QStringLiteral("Total 12")));
    const Uuid id = session().sources()[0].id;
    // Makes a second source that depends on the document; it has to outlive the first reload and
    // go with the second.
    session().setCalculation(QStringLiteral("12"), {{id, 0}});
    session().setContextMessage(QStringLiteral("an old note"));

    AssistSource same = document(QStringLiteral("/d/report.txt"), QStringLiteral("Total 12"));
    // Just date and size differ from the stored document. They must be taken over, while the
    // revision stays 0 and the calculation stays in the list.
    same.fileModified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    same.fileSize = 8;
    QFuture<void> unchanged = session().reloadDocument(id);
    loader->reads.back().answer(same);
    ASSERT_TRUE(runUntil([&] { return unchanged.isFinished(); }));
    const AssistSource* reread = &session().sources()[0];
    EXPECT_EQ(reread->revision, 0);
    EXPECT_EQ(reread->fileModified, same.fileModified);
    EXPECT_EQ(reread->id, id);
    // A successful reload clears the old note even when the text has not changed.
    EXPECT_FALSE(session().contextMessage());
    EXPECT_EQ(session().sources().size(), 2u);

    QFuture<void> changed = session().reloadDocument(id);
    loader->reads.back().answer(
        document(QStringLiteral("/d/report.txt"), QStringLiteral("Total 13")));
    ASSERT_TRUE(runUntil([&] { return changed.isFinished(); }));
    // Down from two to one: the new text took the calculation with it.
    EXPECT_EQ(session().sources().size(), 1u);
    // From 0 to 1, as the first reload did not count.
    EXPECT_EQ(session().sources()[0].revision, 1);
    EXPECT_EQ(session().sources()[0].title, QStringLiteral("report.txt"));
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral(
                  "The calculation was removed from the context because \u201Creport.txt\u201D "
                  "changed on disk. Add it again from Calculate (Ctrl+Shift+U)."));

    // A failed reload keeps the text and says why.
    QFuture<void> failed = session().reloadDocument(id);
    // The document now holds "Total 13" from the second reload, and that text has to survive the
    // error.
    loader->reads.back().answer(
        documentUnreadable(QStringLiteral("\u201Creport.txt\u201D is gone.")));
    ASSERT_TRUE(runUntil([&] { return failed.isFinished(); }));
    EXPECT_EQ(session().contextMessage(), QStringLiteral("\u201Creport.txt\u201D is gone."));
    EXPECT_EQ(session().sources()[0].text, QStringLiteral("Total 13"));
}

// The list is built as notes, scan, calculation, comparison, with both results based on the notes.
// Removing the notes must take three of the four and leave the scan.
TEST_F(LoadsTest, RemovalMovesTheSelectionAndTakesDerivedSourcesAlong) {
    const Uuid notes = add(QStringLiteral("Lunch 12"), QStringLiteral("Notes")).id;
    attach(QStringLiteral("/d/scan.pdf"));
    const Uuid scan = session().sources()[1].id;
    session().setCalculation(QStringLiteral("12"), {{notes, 0}});
    session().setComparison(QStringLiteral("12 -> 13"), {{notes, 0}});
    // Moves the selection to the source about to be removed; otherwise the selection would have no
    // reason to change.
    session().select(notes);

    session().removeSource(notes);
    EXPECT_EQ(session().sources().size(), 1u);
    EXPECT_EQ(session().selectedSourceID(), scan);
    // Both notices stand in one message, calculation first; the second does not overwrite the
    // first.
    EXPECT_EQ(
        session().contextMessage(),
        QStringLiteral("The calculation was removed from the context because \u201CNotes\u201D was "
                       "removed. Add it again from Calculate (Ctrl+Shift+U). The comparison was "
                       "removed from the context because \u201CNotes\u201D was removed. Add it "
                       "again from Compare (Ctrl+Shift+U)."));

    // Removing the calculation itself empties its inputs, with no notice.
    const AssistSource calculation = *session().setCalculation(QStringLiteral("1"), {{scan, 0}});
    // Clears the notice from the removal above, so an empty message at the end shows that this
    // removal added none.
    session().setContextMessage(std::nullopt);
    session().removeSource(calculation.id);
    EXPECT_TRUE(session().calculationInputs().empty());
    EXPECT_FALSE(session().contextMessage());

    session().removeSource(scan);
    EXPECT_TRUE(session().sources().empty());
    // With the list empty there is no source to fall back on, so the selection becomes empty too.
    EXPECT_FALSE(session().selectedSourceID());

    // Each removal is said; an id no longer there removes and says nothing.
    const int before = heard.size();
    // The scan is already gone, so this call goes through the clean-up alone; the unchanged count
    // shows it stayed silent.
    session().removeSource(scan);
    EXPECT_EQ(heard.size(), before);
    EXPECT_TRUE(heard.contains(QStringLiteral("Removed \u201CNotes\u201D")));
    EXPECT_TRUE(heard.contains(QStringLiteral("Removed \u201Cscan.pdf\u201D")));
}

}  // namespace
}  // namespace tarnix::assist

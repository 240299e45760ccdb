// The Markdown and HTML previews: what they render, what they load, what a
// click does, and the pane's switch between the rendered and source views.
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QThreadPool>

#include "preview/core/preview_test_files.h"
#include "preview/ui/html_host.h"
#include "preview/ui/local_text_browser.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// The pictures cover four cases: beside the file, on the network, in the parent folder and in a
// subfolder. The task item, table, script and links each feed a check in the tests below.
const char* const kReadme =
    "# Project\n\n"
    "![local](shot.png)\n\n"
    "![remote](https://example.org/remote.png)\n\n"
    "![parent](../secret.png)\n\n"
    "Text with an inline ![icon](sub/icon.png) picture.\n\n"
    "| col | val |\n|---|---|\n| a | 1 |\n\n"
    "- [x] done\n\n"
    "<script>document.title = 'ran'</script>\n\n"
    "[site](https://example.org) [mail](mailto:a@b.c) [other](other.md) [anchor](#project)\n";

// The application exists before the fixture's widgets.
struct WithApp {
    // Used as a base class of the fixture, because bases are constructed before members and the
    // host member is a widget, which needs the application to exist.
    WithApp() { qt_test::widgetTestApp(); }
};

// A rendered view's document is made on a worker: until it is in place.
template <class Host>
void waitRendered(const Host& host) {
    // The wait runs the event loop, which lets the worker's result be delivered. A failed ASSERT
    // here leaves only this helper, so the calling test carries on to its own checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.isRendering(); }));
}

// Lays out a small tree on disk with the README in "repo", and collects the links that the host
// hands on in opened.
class MarkdownHostTest : public ::testing::Test, WithApp {
  protected:
    MarkdownHostTest() {
        // Larger than the 600x500 host in both directions and exactly 2:1, so the size test can
        // see both the shrinking and the kept proportions.
        files.write(QStringLiteral("repo/shot.png"), test::pngOfSize(2000, 1000));
        files.write(QStringLiteral("repo/sub/icon.png"), test::pngOfSize(16, 16));
        // This file really exists one level above the README, so when it does not load the reason
        // is its place and not its absence.
        files.write(QStringLiteral("secret.png"), test::pngOfSize(8, 8));
        readme = files.write(QStringLiteral("repo/README.md"), kReadme);
        host.resize(600, 500);
        QObject::connect(&host, &MarkdownHostView::webLinkClicked,
                         [this](const QUrl& url) { opened.push_back(url); });
    }

    // Looks a picture up by its canonical path, since the temporary folder may be reached through
    // a symbolic link. A picture that was never asked for comes back as a null image, whose size
    // matches none of the expected ones.
    QImage loaded(const QString& name) const {
        const QString real = QFileInfo(files.path(name)).canonicalFilePath();
        return host.loadedImages().value(QUrl::fromLocalFile(real));
    }

    test::Files files;
    QString readme;
    MarkdownHostView host;
    std::vector<QUrl> opened;
};

TEST_F(MarkdownHostTest, RendersLocallyWithOnlyTheFoldersImages) {
    host.show(QString::fromUtf8(kReadme), false, readme);
    // Checked before the event loop runs again, so the result cannot have been put in place yet.
    EXPECT_TRUE(host.isRendering());
    EXPECT_TRUE(host.browser()->toPlainText().isEmpty()) << "made on a worker, not here";
    waitRendered(host);
    const QString text = host.browser()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Project")));
    // The script tag must come through as readable text, which shows that raw HTML in Markdown is
    // displayed and not interpreted.
    EXPECT_TRUE(text.contains(QStringLiteral("<script>document.title = 'ran'</script>")));
    EXPECT_TRUE(text.contains(QStringLiteral("done")));
    const QTextBlock done = host.browser()->document()->find(QStringLiteral("done")).block();
    EXPECT_EQ(done.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
    // A QTextTable is a QTextFrame, so a child of the root frame shows that the pipe syntax became
    // a real table.
    EXPECT_FALSE(host.browser()->document()->rootFrame()->childFrames().isEmpty());  // the table
    // The local pictures loaded; the remote and the parent's did not.
    EXPECT_EQ(loaded(QStringLiteral("repo/shot.png")).size(), QSize(2000, 1000));
    EXPECT_EQ(loaded(QStringLiteral("repo/sub/icon.png")).size(), QSize(16, 16));
    // Refused pictures are still entered in the map, with a null image. Of the four in the README,
    // shot.png and sub/icon.png lie under the README's folder; the https one is not a local file
    // and ../secret.png resolves outside that folder, which makes two.
    int refused = 0;
    for (auto it = host.loadedImages().begin(); it != host.loadedImages().end(); ++it) {
        const bool local = it.key().isLocalFile() &&
                           it.key().toLocalFile().startsWith(QFileInfo(readme).canonicalPath());
        if (!local) {
            EXPECT_TRUE(it.value().isNull()) << it.key().toString().toStdString();
            ++refused;
        }
    }
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(host.bannerHeight(), 0);
    EXPECT_TRUE(host.banner()->isHidden());

    // The block picture fits the column and is at most 480 high.
    QTextDocument* doc = host.browser()->document();
    // Guards the loop below: without it the size checks would pass unnoticed if no fragment named
    // shot.png existed.
    bool sawBlock = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                if (f.name() != QLatin1String("shot.png")) continue;
                sawBlock = true;
                EXPECT_LE(f.height(), 480.0);
                EXPECT_LE(f.width(), host.browser()->viewport()->width());
                // In a 600 wide host the width is the tighter limit, as a height of 480 would need
                // a width of 960. The ratio of 2000 to 1000 has to survive the fitting.
                EXPECT_NEAR(f.width() / f.height(), 2.0, 0.01);
            }
    EXPECT_TRUE(sawBlock);
}

// Emits the browser's click signal directly, so no mouse position or layout matters. Of the six
// links only the http and https ones may reach opened; mail, relative, anchor and file links are
// dropped.
TEST_F(MarkdownHostTest, OnlyWebLinksAreHandedOnAndTheViewNeverNavigates) {
    host.show(QString::fromUtf8(kReadme), false, readme);
    waitRendered(host);
    const QString before = host.browser()->toPlainText();
    for (const char* link : {"https://example.org", "HTTP://Example.org/x", "mailto:a@b.c",
                             "other.md", "#project", "file:///etc/passwd"})
        Q_EMIT host.browser()->anchorClicked(QUrl(QString::fromLatin1(link)));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org")));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("http"));
    EXPECT_EQ(host.browser()->toPlainText(), before);
    // An empty source together with the unchanged text shows that no click made the browser load
    // another document.
    EXPECT_TRUE(host.browser()->source().isEmpty());
}

// The banner, the browser's offset below it and the toggle are all settled inside show(), so these
// checks need no wait for the rendering.
TEST_F(MarkdownHostTest, BannerWhenTruncatedAndToggleBackOnRenderedForEachFile) {
    std::vector<bool> modes;
    QObject::connect(&host, &MarkdownHostView::sourceModeChosen,
                     [&modes](bool source) { modes.push_back(source); });
    host.show(QStringLiteral("# a"), true, readme);
    EXPECT_FALSE(host.banner()->isHidden());
    EXPECT_EQ(host.banner()->stringValue(), QStringLiteral("Showing first 2 MB — file truncated"));
    EXPECT_EQ(host.browser()->y(), MarkdownHostView::kBannerHeight);
    // Segment 1 is the source view. Clicking it twice must add a single true to modes, since the
    // second click changes nothing.
    host.modeToggle()->segment(1)->click();
    host.modeToggle()->segment(1)->click();  // no change, no second report
    EXPECT_EQ(modes, std::vector<bool>{true});
    host.show(QStringLiteral("# b"), false, readme);
    // The toggle was left on source by the clicks above; showing another file puts it back on
    // segment 0.
    EXPECT_EQ(host.modeToggle()->selectedSegment(), 0);
    EXPECT_TRUE(host.banner()->isHidden());
    EXPECT_EQ(host.browser()->y(), 0);
    // Without a file no picture loads.
    host.show(QStringLiteral("![x](shot.png)"), false, QString());
    waitRendered(host);
    // The picture was asked for and answered with a null image. Without this check the loop below
    // would also pass on an empty map.
    EXPECT_FALSE(host.loadedImages().isEmpty());
    for (const QImage& image : host.loadedImages()) EXPECT_TRUE(image.isNull());
}

// A file no README comes near is not rendered: the host says why at once,
// and a newer file wins over an older one still being made.
TEST_F(MarkdownHostTest, TooDeepIsRefusedAndOnlyTheNewestFileShows) {
    std::vector<RenderRefusal> refusals;
    QObject::connect(&host, &MarkdownHostView::refused,
                     [&](RenderRefusal r) { refusals.push_back(r); });
    // Each ">" opens another block quote, so this one line asks for 100,000 nested levels.
    host.show(QString(100'000, u'>') + QStringLiteral(" [x\n"), false, readme);
    waitRendered(host);
    // Comparing the whole list also proves that the refusal is reported once, not once per stage.
    EXPECT_EQ(refusals, std::vector{RenderRefusal::nested});
    EXPECT_TRUE(host.browser()->toPlainText().isEmpty());

    refusals.clear();
    // A table of 5000 columns, superseded by the next show() before the event loop has run, so
    // neither its text nor a refusal of it may appear.
    host.show(QStringLiteral("| a ").repeated(5000) + QStringLiteral("|\n") +
                  QStringLiteral("|---").repeated(5000) + QStringLiteral("|\n"),
              false, readme);
    host.show(QStringLiteral("# newest"), false, readme);
    waitRendered(host);
    // Lets jobs in the global pool finish and then delivers what they posted. A late result of the
    // overtaken table would therefore arrive before the checks below, which would otherwise pass
    // merely by being early.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(refusals.empty());
    EXPECT_EQ(host.browser()->toPlainText().trimmed(), QStringLiteral("newest"));
}

// The HTML page with what it must not do: run its script, load from the
// network or the disk, refresh or follow a link.
const char* const kPage =
    "<html><head><title>Original</title>"
    "<meta http-equiv=\"refresh\" content=\"0; url=https://example.org/away\">"
    "<link rel=\"stylesheet\" href=\"https://example.org/style.css\">"
    "<link rel=\"stylesheet\" href=\"local.css\">"
    "<script>document.title = 'Changed'; document.body.innerHTML = 'gone';</script>"
    "</head><body><h1>Heading</h1>"
    "<img src=\"https://example.org/remote.png\"><img src=\"file:///etc/hostname\">"
    "<img src=\"data:image/png;base64,%1\">"
    "<a href=\"https://example.org/next\">next</a> <a href=\"#top\">top</a>"
    "</body></html>";

// Runs one page through the text browser, then checks the text, the title, the log of load
// requests and the effect of a click, and finally how the view is replaced and cleared.
TEST(HTMLHost, RendersWithoutScriptsNetworkOrNavigation) {
    qt_test::widgetTestApp();
    // Tests run offscreen (and in CI as root): the text browser shows pages.
    ASSERT_FALSE(HTMLHostView::webEngineUsable());
    HTMLHostView host;
    host.resize(500, 400);
    // The inline picture is put in as base64 at the page's single %1, so it needs neither disk nor
    // network.
    const QString page =
        QString::fromLatin1(kPage).arg(QString::fromLatin1(test::pngOfSize(3, 3).toBase64()));
    host.show(page, false);
    LocalTextBrowser* browser = host.browser();
    ASSERT_NE(browser, nullptr);
    waitRendered(host);
    // Qualified because the host's own show(), which takes a page, hides the one inherited from
    // QWidget.
    host.QWidget::show();
    QCoreApplication::processEvents();  // lays out, which asks for the pictures
    const QString text = browser->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Heading")));
    EXPECT_FALSE(text.contains(QStringLiteral("gone")));
    EXPECT_FALSE(text.contains(QStringLiteral("document.title")));
    // The page's script sets the title to "Changed", so the original title is a sign that it did
    // not run.
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Original"));
    // Every load but the inline picture was refused.
    ASSERT_FALSE(host.requests().empty());
    int allowed = 0;
    for (const auto& request : host.requests()) {
        // Checks both directions: a data URL must be allowed, and a request with another scheme
        // must be refused.
        EXPECT_EQ(request.allowed, request.url.scheme() == QLatin1String("data"))
            << request.url.toString().toStdString();
        // Adds 1 for an allowed request and 0 for a refused one; the single data picture should
        // bring the total to 1.
        allowed += request.allowed;
    }
    EXPECT_EQ(allowed, 1);
    // A click and the refresh go nowhere.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("https://example.org/next")));
    // Gives a navigation started by the click, or by the page's zero-second refresh, a chance to
    // happen before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(browser->source().isEmpty());
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Heading")));

    // Each page in a fresh view; the banner when cut.
    host.show(QStringLiteral("<p>second</p>"), true);
    EXPECT_NE(host.browser(), nullptr);
    waitRendered(host);
    // The browser is fetched from the host again, because the pointer taken for the first page
    // belongs to the view that this page replaced.
    EXPECT_EQ(host.browser()->toPlainText().trimmed(), QStringLiteral("second"));
    EXPECT_EQ(host.banner()->stringValue(), QStringLiteral("Showing first 2 MB — HTML truncated"));
    EXPECT_EQ(host.pageView()->y(), HTMLHostView::kBannerHeight);
    host.clear();
    EXPECT_EQ(host.pageView(), nullptr);
}

// Code shown uncoloured.
struct PlainCode final : PreviewServices {
    // Returns the contents unchanged and ignores the other two arguments, so the tests can look
    // for the raw source in the text view.
    StyledText highlight(const QString& contents, const std::optional<QString>&,
                         bool) const override {
        return StyledText{contents, {}};
    }
};

// The pane's Markdown and HTML views.
class RichPaneTest : public ::testing::Test {
  protected:
    RichPaneTest() {
        qt_test::widgetTestApp();
        PreviewPaneOptions options;
        options.debounceMs = 0;
        options.services = &plainCode;
        pane = std::make_unique<PreviewPane>(std::move(options));
        pane->resize(600, 500);
        md = QUrl::fromLocalFile(files.write(QStringLiteral("notes.md"), "# Notes\n\nfind me\n"));
        html = QUrl::fromLocalFile(
            files.write(QStringLiteral("page.html"), "<p>find me</p><script>x()</script>"));
    }
    // The spy is set up before show() so that no signal is missed. The loop compares ids because a
    // rendered signal may belong to an earlier preview; it goes on until the id current after
    // show() and the optional find is the one rendered, waiting up to 5 seconds for each signal.
    void showAndWait(const QUrl& url, std::optional<QString> term = std::nullopt) {
        QSignalSpy spy(pane.get(), &PreviewPane::rendered);
        ASSERT_TRUE(pane->show({url}));
        if (term) pane->scheduleFind(term, std::nullopt);
        const std::uint64_t id = pane->previewId();
        while (pane->renderedPreviewId() != id) ASSERT_TRUE(spy.wait(5000));
    }
    QWidget* host() const { return pane->currentHost(); }
    // Uses isHidden() because the pane itself is never put on screen here, and isVisible() would
    // be false for its children whatever their own state.
    bool toggleShown() const { return !pane->markdownSourceToggle()->isHidden(); }

    // Declared before the pane, which holds a pointer to it through the options: members are
    // destroyed in reverse order, so the pane goes first.
    PlainCode plainCode;
    test::Files files;
    QUrl md, html;
    std::unique_ptr<PreviewPane> pane;
};

// The rendered view and the source view each have a toggle. The pane's own toggle appears only
// over the source, and the two must agree on the selected segment after each switch.
TEST_F(RichPaneTest, MarkdownTogglesBetweenRenderedAndSource) {
    showAndWait(md);
    EXPECT_EQ(pane->activeKindName(), QStringLiteral("markdown"));
    EXPECT_EQ(host(), pane->markdownHost());
    EXPECT_FALSE(toggleShown());
    EXPECT_FALSE(pane->copySelection());

    pane->markdownHost()->modeToggle()->segment(1)->click();
    EXPECT_EQ(host(), pane->textHost());
    // Only the host changes; the file still counts as Markdown while its source is shown.
    EXPECT_EQ(pane->activeKindName(), QStringLiteral("markdown"));
    EXPECT_TRUE(toggleShown());
    EXPECT_EQ(pane->markdownSourceToggle()->selectedSegment(), 1);
    EXPECT_TRUE(pane->textHost()->textView()->toPlainText().contains(QStringLiteral("# Notes")));

    pane->markdownSourceToggle()->segment(0)->click();
    EXPECT_EQ(host(), pane->markdownHost());
    EXPECT_FALSE(toggleShown());
    EXPECT_EQ(pane->markdownHost()->modeToggle()->selectedSegment(), 0);

    // The user's choice holds until a new selection from the panel.
    pane->setMarkdownSource(true);
    showAndWait(md);
    EXPECT_EQ(host(), pane->markdownHost());
    EXPECT_FALSE(pane->markdownShowsSource());
}

TEST_F(RichPaneTest, EditingARenderedMarkdownFileShowsItsSourceWithoutTheToggle) {
    showAndWait(md);
    // An empty optional means that editing began; otherwise it holds the reason for the refusal,
    // as the HTML check further down shows.
    EXPECT_EQ(pane->beginEditing(), std::nullopt);
    EXPECT_TRUE(pane->isEditing());
    EXPECT_EQ(host(), pane->textHost());
    EXPECT_FALSE(toggleShown());
    pane->setMarkdownSource(false);  // ignored while editing
    EXPECT_EQ(host(), pane->textHost());
    pane->endEditing();
}

// A find works on source text, so it moves the pane to the text host and marks the switch as
// forced. That mark is what lets the end of the find bring the rendered view back.
TEST_F(RichPaneTest, AFindShowsTheSourceAndItsEndTheRenderedViewAgain) {
    struct Case {
        QUrl* url;
        QString kind;
    };
    for (const Case& c :
         {Case{&md, QStringLiteral("markdown")}, Case{&html, QStringLiteral("html")}}) {
        SCOPED_TRACE(c.kind.toStdString());
        showAndWait(*c.url, QStringLiteral("find me"));
        EXPECT_EQ(pane->activeKindName(), c.kind);
        EXPECT_EQ(host(), pane->textHost());
        EXPECT_TRUE(pane->sourceForcedByFind());
        EXPECT_TRUE(pane->isFindActive());
        // An empty term ends the find.
        pane->scheduleFind(QString(), std::nullopt);
        EXPECT_NE(host(), pane->textHost());
        EXPECT_FALSE(pane->sourceForcedByFind());
        // An interactive find does the same.
        pane->find(QStringLiteral("find"));
        EXPECT_EQ(host(), pane->textHost());
    }
    // HTML is never editable, and its rendered view copies nothing.
    showAndWait(html);
    // The loop left a find active on the HTML source; selecting the file again without a term
    // returns to the rendered page.
    EXPECT_EQ(host(), pane->htmlHost());
    EXPECT_FALSE(pane->copySelection());
    EXPECT_EQ(pane->beginEditing(), QStringLiteral("This kind of file cannot be edited in Tarnix"));
}

// Selecting a file a view cannot render costs the main thread nothing of
// its size: it is refused on the worker, and its source shows with the
// reason above it, each time the rendered view is asked for.
TEST_F(RichPaneTest, AFileTooDeepOrTooLargeShowsItsSourceWithANotice) {
    const QUrl nested = QUrl::fromLocalFile(files.write(
        QStringLiteral("nested.md"), QByteArray(100'000, '>') + QByteArray(100'000, '[')));
    // A header and a separator of 5000 columns, followed by 20 rows: 21 x 5000 makes 105,000
    // cells.
    QByteArray wide =
        QByteArray("| a ").repeated(5000) + "|\n" + QByteArray("|---").repeated(5000) + "|\n";
    wide += QByteArray("| x ").repeated(5000).append("|\n").repeated(20);
    const QUrl table = QUrl::fromLocalFile(files.write(QStringLiteral("table.md"), wide));
    QString page = QStringLiteral("<table>");
    // 200 rows of 1 + 9 cells make 2000 cells, enough for the HTML view to refuse the table.
    for (int row = 0; row < 200; ++row)
        page += QStringLiteral("<tr><td>x</td>").repeated(1) +
                QStringLiteral("<td>y</td>").repeated(9) + QStringLiteral("</tr>");
    const QUrl bigTable = QUrl::fromLocalFile(
        files.write(QStringLiteral("table.html"), (page + QStringLiteral("</table>")).toUtf8()));
    struct Case {
        const QUrl* url;
        QString notice;
    };
    for (const Case& c : {Case{&nested, refusalNotice(RenderRefusal::nested)},
                          Case{&table, refusalNotice(RenderRefusal::table)},
                          Case{&bigTable, refusalNotice(RenderRefusal::table)}}) {
        SCOPED_TRACE(c.url->fileName().toStdString());
        showAndWait(*c.url);
        // showAndWait() can return while the worker is still deciding, so the switch to the source
        // needs a wait of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host() == pane->textHost(); }));
        EXPECT_TRUE(pane->textHost()->banner()->stringValue().startsWith(c.notice));
        EXPECT_FALSE(pane->textHost()->banner()->isHidden());
    }
    // The rendered view asked for again: the source again, with its notice,
    // which the toggle does not hide.
    showAndWait(nested);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host() == pane->textHost(); }));
    // The banner lies inside the text host, so its rectangle is mapped to the pane's coordinates
    // before it is compared with the toggle's.
    const QRect banner(pane->textHost()->banner()->mapTo(pane.get(), QPoint(0, 0)),
                       pane->textHost()->banner()->size());
    EXPECT_FALSE(pane->markdownSourceToggle()->geometry().intersects(banner));
    pane->markdownSourceToggle()->segment(0)->click();
    // No wait follows the click: the source and its notice must be in place straight away, with no
    // moment of an empty rendered view.
    EXPECT_EQ(host(), pane->textHost());
    EXPECT_EQ(pane->textHost()->banner()->stringValue(), refusalNotice(RenderRefusal::nested));
    // A file that renders after it shows rendered, without the notice.
    showAndWait(md);
    // Waits for the rendering to end before looking at the host, since a refusal would only then
    // have moved the pane to the source.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->markdownHost()->isRendering(); }));
    EXPECT_EQ(host(), pane->markdownHost());
}

// The counterpart of the forced switch: the source was already chosen when the find began, so the
// find does not claim it, and ending the find leaves the text host in place.
TEST_F(RichPaneTest, AChosenSourceViewStaysThroughAFind) {
    showAndWait(md);
    pane->setMarkdownSource(true);
    pane->find(QStringLiteral("find"));
    EXPECT_FALSE(pane->sourceForcedByFind());
    pane->scheduleFind(QString(), std::nullopt);
    EXPECT_EQ(host(), pane->textHost());
}

}  // namespace
}  // namespace tarnix::preview

#include "preview/ui/preview_pane.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

#include "preview/ui/archive_host.h"
#include "preview/ui/card_host.h"
#include "preview/ui/directory_host.h"
#include "preview/ui/grid_host.h"
#include "preview/ui/text_host.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// Holds a worker thread at one point until the test lets it go.
class Gate {
  public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // On the worker: waits while the gate is closed.
    void pass() {
        std::unique_lock lock(mutex_);
        if (!closed_) return;
        entered_ = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);  // wakes the test's loop
        changed_.wait(lock, [this] { return !closed_; });
    }
    // Runs the event loop (timers start the jobs) until a worker waits.
    void waitUntilHeld() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (entered_) return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false, entered_ = false;
};

// A classifier that can hold one path until the test lets it go.
class ScriptedClassifier final : public PreviewServices {
  public:
    PreviewKind classify(const QString& path, const ClassifierHooks&) const override {
        {
            std::lock_guard lock(mutex_);
            ++calls_;
        }
        if (path == held_) gate_.pass();
        return kind::Text{path, QStringLiteral("contents of ") + QFileInfo(path).fileName(), false};
    }
    void hold(const QString& path) {
        held_ = path;
        gate_.close();
    }
    void waitUntilHeld() { gate_.waitUntilHeld(); }
    void release() { gate_.open(); }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    mutable Gate gate_;
    QString held_;
    mutable int calls_ = 0;
};

PreviewPaneOptions paneOptions(int debounceMs, PreviewServices* services = nullptr) {
    PreviewPaneOptions options;
    options.debounceMs = debounceMs;
    options.services = services;
    return options;
}

class PreviewPaneTest : public ::testing::Test {
  protected:
    PreviewPaneTest() { qt_test::widgetTestApp(); }

    QUrl file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(path);
    }

    // Shows `urls` and waits for that request to be rendered.
    void showAndWait(PreviewPane& pane, const std::vector<QUrl>& urls) {
        QSignalSpy spy(&pane, &PreviewPane::rendered);
        pane.show(urls);
        const std::uint64_t id = pane.previewId();
        while (pane.renderedPreviewId() != id) ASSERT_TRUE(spy.wait(5000));
    }

    QTemporaryDir dir;
};

TEST_F(PreviewPaneTest, SelectionTable) {
    PreviewPane pane(paneOptions(0));
    pane.resize(500, 400);
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("card"));
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("Search files"));

    // One text file: the text host with its gutter.
    showAndWait(pane, {file("notes.txt", "first\nsecond\n")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("text"));
    EXPECT_EQ(pane.currentHost(), pane.textHost());
    EXPECT_EQ(pane.textHost()->text(), QStringLiteral("first\nsecond\n"));

    // Code.
    showAndWait(pane, {file("main.cpp", "int main() {}\n")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("code"));

    // A table and an archive, each in its own host inside the content card.
    showAndWait(pane, {file("table.csv", "a,b\n1,2\n")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("grid"));
    EXPECT_EQ(pane.currentHost(), pane.gridHost());
    EXPECT_EQ(pane.gridHost()->model()->rowCount(), 2);
    EXPECT_EQ(pane.gridHost()->model()->index(1, 1).data().toString(), QStringLiteral("2"));
    QByteArray tar(1024, '\0');  // an archive of no entries
    showAndWait(pane, {file("empty.tar", tar)});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("archive"));
    EXPECT_EQ(pane.currentHost(), pane.archiveHost());
    EXPECT_TRUE(pane.gridHost()->isHidden());

    // Several: the summary card; a folder adds nothing to the total.
    QDir().mkpath(dir.filePath("folder"));
    showAndWait(pane, {file("a.bin", QByteArray(1500, 'a')), file("b.txt", QByteArray(500, 'b')),
                       QUrl::fromLocalFile(dir.filePath("folder"))});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("card"));
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("3 items selected"));
    EXPECT_EQ(pane.cardHost()->subtitleLabel()->text(), CardHostView::formatBytes(2000));
    EXPECT_EQ(pane.cardHost()->detailLabel()->text(),
              QStringLiteral("Batch actions apply to all selected items"));

    // A binary file: the card with facts and the reason.
    showAndWait(pane, {file("blob.dat", QByteArray("ab\0cd", 5))});
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("blob.dat"));
    EXPECT_EQ(pane.cardHost()->subtitleLabel()->text(), QStringLiteral("Binary file"));
    EXPECT_FALSE(pane.cardHost()->detailLabel()->text().isEmpty());

    // Gone, and nothing.
    showAndWait(pane, {QUrl::fromLocalFile(dir.filePath("absent.txt"))});
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("File not found"));
    showAndWait(pane, {});
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("Search files"));
}

TEST_F(PreviewPaneTest, AStaleAnswerIsDropped) {
    auto classifier = std::make_shared<ScriptedClassifier>();
    const QUrl slow = file("slow.txt", "s"), fast = file("fast.txt", "f");
    classifier->hold(slow.toLocalFile());
    PreviewPane pane(paneOptions(0, classifier.get()));
    QSignalSpy spy(&pane, &PreviewPane::rendered);

    pane.show({slow});
    classifier->waitUntilHeld();  // the slow answer is being worked out
    showAndWait(pane, {fast});
    EXPECT_EQ(pane.textHost()->text(), QStringLiteral("contents of fast.txt"));

    classifier->release();
    const std::uint64_t current = pane.previewId();
    pane.show({fast});  // a later request to wait for, after the slow answer came back
    while (pane.renderedPreviewId() != pane.previewId()) ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(pane.textHost()->text(), QStringLiteral("contents of fast.txt"));
    for (const auto& args : spy) EXPECT_GE(args.at(0).value<std::uint64_t>(), current);
}

// A preview that takes long to read (a folder of a million entries) shows
// the loading card meanwhile, never the last file's view as if it were this
// one's; the preview replaces it once read.
TEST_F(PreviewPaneTest, ASlowPreviewShowsTheLoadingCardMeanwhile) {
    auto classifier = std::make_shared<ScriptedClassifier>();
    const QUrl slow = file("huge folder.txt", "x");
    PreviewPaneOptions options = paneOptions(0, classifier.get());
    options.loadingDelayMs = 0;
    PreviewPane pane(options);
    showAndWait(pane, {file("first.txt", "a")});
    ASSERT_EQ(pane.currentHost(), pane.textHost());
    classifier->hold(slow.toLocalFile());
    QSignalSpy rendered(&pane, &PreviewPane::rendered);
    pane.show({slow});
    classifier->waitUntilHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pane.activeKindName() == QStringLiteral("card") &&
               pane.cardHost()->titleLabel()->text() == QStringLiteral("Loading\u2026");
    }));
    EXPECT_EQ(pane.cardHost()->subtitleLabel()->text(), QStringLiteral("huge folder.txt"));
    classifier->release();
    ASSERT_TRUE(rendered.count() > 0 || rendered.wait(5000));
    EXPECT_EQ(pane.currentHost(), pane.textHost());
}

TEST_F(PreviewPaneTest, ABurstCostsOneClassification) {
    auto classifier = std::make_shared<ScriptedClassifier>();
    PreviewPane pane(paneOptions(67, classifier.get()));
    for (int i = 0; i < 9; ++i) pane.show({file(QStringLiteral("f%1.txt").arg(i), "x")});
    showAndWait(pane, {file("last.txt", "x")});
    EXPECT_EQ(classifier->calls(), 1);
    EXPECT_EQ(pane.textHost()->text(), QStringLiteral("contents of last.txt"));
}

TEST_F(PreviewPaneTest, ScheduledFindAppliesOnceRenderedAndTeardownDropsIt) {
    PreviewPane pane(paneOptions(0));
    pane.resize(500, 400);
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += i == 30 ? QStringLiteral("the needle line\n") : QStringLiteral("hay\n");
    pane.show({file("hay.txt", text.toUtf8())});
    pane.scheduleFind(QStringLiteral(" needle "), 30);
    QSignalSpy spy(&pane, &PreviewPane::rendered);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_TRUE(pane.isFindActive());
    EXPECT_EQ(pane.textHost()->findPill()->text(), QStringLiteral("  1 of 1  "));

    pane.show({file("other.txt", "needle")});
    pane.teardown();
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("card"));
    // The request before the teardown is dropped when its debounce ends.
    const auto renderedBefore = spy.count();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), renderedBefore);
    EXPECT_EQ(pane.cardHost()->titleLabel()->text(), QStringLiteral("Search files"));
    EXPECT_FALSE(pane.isFindActive());
    EXPECT_FALSE(pane.copySelection());
}

// A colouring that paints every character red, and can hold its caller
// until the test lets it go.
class ScriptedColouring final : public PreviewServices {
  public:
    StyledText highlight(const QString& contents, const std::optional<QString>& language,
                         bool) const override {
        {
            std::lock_guard lock(mutex_);
            languages_.push_back(language.value_or(QString()));
        }
        gate_.pass();
        return StyledText{contents, {{0, contents.size(), TextStyle{QColor(Qt::red)}}}};
    }
    void hold() { gate_.close(); }
    void waitUntilHeld() { gate_.waitUntilHeld(); }
    void release() { gate_.open(); }
    std::vector<QString> languages() {
        std::lock_guard lock(mutex_);
        return languages_;
    }

  private:
    mutable std::mutex mutex_;
    mutable Gate gate_;
    mutable std::vector<QString> languages_;
};

TEST_F(PreviewPaneTest, CodeIsColouredOnceAndALateColouringIsDropped) {
    auto colouring = std::make_shared<ScriptedColouring>();
    PreviewPane pane(paneOptions(0, colouring.get()));
    pane.resize(500, 400);
    QSignalSpy coloured(&pane, &PreviewPane::coloured);

    // Shown plain at once, then in colour, with the language of its extension.
    showAndWait(pane, {file("main.py", "def f():\r\n    return 1\r\n")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("code"));
    ASSERT_TRUE(coloured.wait(5000));
    EXPECT_EQ(coloured.back().at(0).value<std::uint64_t>(), pane.previewId());
    EXPECT_EQ(pane.textHost()->colorAt(0), QColor(Qt::red));
    EXPECT_EQ(pane.textHost()->text(), QStringLiteral("def f():\n    return 1\n"));
    EXPECT_EQ(colouring->languages(), std::vector<QString>{QStringLiteral("python")});

    // A colouring that ends after another file was selected is dropped.
    colouring->hold();
    pane.show({file("slow.cpp", "int x;\n")});
    colouring->waitUntilHeld();
    showAndWait(pane, {file("notes.txt", "plain words\n")});
    colouring->release();
    const auto colouredBefore = coloured.count();
    pane.show({file("notes.txt", "plain words\n")});  // a request to wait for afterwards
    showAndWait(pane, {file("notes.txt", "plain words\n")});
    EXPECT_EQ(coloured.count(), colouredBefore);
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("text"));
    EXPECT_NE(pane.textHost()->colorAt(0), QColor(Qt::red));
}

TEST_F(PreviewPaneTest, FindBarFindsStepsAndWraps) {
    PreviewPane pane(paneOptions(0));
    pane.resize(600, 400);
    pane.QWidget::show();
    showAndWait(pane, {file("hay.txt", "needle one\nhay\nNeedle two\nhay\nneedle three\n")});
    EXPECT_FALSE(pane.findBarVisible());

    QTest::keyClick(pane.textHost()->textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(pane.findBarVisible());
    EXPECT_EQ(pane.textHost()->topInset(), 36);
    QTest::keyClicks(pane.findField(), QStringLiteral("needle"));
    EXPECT_TRUE(pane.isFindActive());
    const auto pill = [&] { return pane.textHost()->findPill()->text(); };
    EXPECT_EQ(pill(), QStringLiteral("  1 of 3  "));

    QTest::keyClick(pane.findField(), Qt::Key_Return);  // Return steps forward
    EXPECT_EQ(pill(), QStringLiteral("  2 of 3  "));
    pane.findPreviousButton()->click();
    pane.findPreviousButton()->click();  // before the first: the last
    EXPECT_EQ(pill(), QStringLiteral("  3 of 3  "));
    pane.findNextButton()->click();  // after the last: the first
    EXPECT_EQ(pill(), QStringLiteral("  1 of 3  "));

    // A scheduled term does not replace what the user typed.
    pane.scheduleFind(QStringLiteral("hay"), std::nullopt);
    EXPECT_EQ(pill(), QStringLiteral("  1 of 3  "));

    // Escape closes the bar, forgets its text and clears the find.
    QTest::keyClick(pane.findField(), Qt::Key_Escape);
    EXPECT_FALSE(pane.findBarVisible());
    EXPECT_TRUE(pane.findField()->text().isEmpty());
    EXPECT_FALSE(pane.isFindActive());
    EXPECT_EQ(pane.textHost()->topInset(), 10);

    // No find bar over a folder (nothing to find in it).
    QDir().mkpath(dir.filePath("folder"));
    showAndWait(pane, {QUrl::fromLocalFile(dir.filePath("folder"))});
    pane.beginFind();
    EXPECT_FALSE(pane.findBarVisible());
}

TEST_F(PreviewPaneTest, FolderRowsOpenAndBackReturns) {
    file("top/b", "bb");
    file("top/a10", "a");
    file("top/a2", "a");
    file("top/.git/config", "x");
    file("top/z/inner.txt", "inside\n");
    const QUrl top = QUrl::fromLocalFile(dir.filePath("top"));
    PreviewPane pane(paneOptions(0));
    pane.resize(500, 400);
    pane.QWidget::show();
    QSignalSpy rendered(&pane, &PreviewPane::rendered);
    auto waitRendered = [&] {
        while (pane.renderedPreviewId() != pane.previewId()) ASSERT_TRUE(rendered.wait(5000));
    };

    showAndWait(pane, {top});
    ASSERT_EQ(pane.activeKindName(), QStringLiteral("directory"));
    DirectoryHostView* host = pane.directoryHost();
    std::vector<QString> names;
    for (const DirChild& c : host->children()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<QString>{"z", "a2", "a10", "b"}));
    EXPECT_EQ(host->headerHeight(), 0);  // from the panel: no way back, nothing cut
    EXPECT_EQ(DirectoryHostView::sizeText(host->children()[0]), QString());
    EXPECT_FALSE(DirectoryHostView::sizeText(host->children()[3]).isEmpty());

    host->openRow(0);  // the folder z
    waitRendered();
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("directory"));
    EXPECT_EQ(pane.browseStack(), std::vector<QUrl>{top});
    EXPECT_FALSE(host->backButton()->isHidden());
    EXPECT_TRUE(pane.browseBackButton()->isHidden());  // the folder host shows its own

    host->openRow(0);  // inner.txt
    waitRendered();
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("text"));
    EXPECT_EQ(pane.browseStack().size(), 2u);
    EXPECT_FALSE(pane.browseBackButton()->isHidden());

    pane.browseBack();
    waitRendered();
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("directory"));
    EXPECT_EQ(host->children().front().name, QStringLiteral("inner.txt"));
    host->backButton()->click();
    waitRendered();
    EXPECT_TRUE(pane.browseStack().empty());
    EXPECT_EQ(host->children().size(), 4u);
    EXPECT_TRUE(host->backButton()->isHidden());
    pane.browseBack();  // an empty stack: nothing happens
    EXPECT_EQ(pane.renderedPreviewId(), pane.previewId());

    // A new selection from the panel forgets the folders left.
    host->openRow(0);
    waitRendered();
    showAndWait(pane, {top});
    EXPECT_TRUE(pane.browseStack().empty());
}

// A name wider than the card is cut in the middle: its start and its
// extension show, and the label still holds the whole name.
TEST(CardHostTest, ALongTitleIsCutInTheMiddle) {
    qt_test::widgetTestApp();
    CardHostView card;
    card.resize(320, 300);
    card.QWidget::show();
    const QString name =
        QStringLiteral("quarterly-report-").repeated(8) + QStringLiteral("final.dat");
    FileMeta meta;
    meta.name = name;
    meta.size = 1;
    card.showMeta(QStringLiteral("/f/") + name, meta, QStringLiteral("Binary file"));
    card.layout()->activate();
    const QString shown = card.titleLabel()->shownText();
    EXPECT_TRUE(shown.startsWith(QLatin1String("quarterly"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QLatin1String("final.dat"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(card.titleLabel()->text(), name);
    EXPECT_TRUE(card.detailLabel()->text().startsWith(QLatin1String("1 byte")));
}

// Screen readers meet the pane as a group and a banner as static text.
TEST(PreviewAccessibility, ThePaneIsAGroupAndItsBannerStaticText) {
    qt_test::widgetTestApp();
    PreviewPane pane;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&pane);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Grouping);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Preview"));
    QAccessibleInterface* banner = QAccessible::queryAccessibleInterface(pane.textHost()->banner());
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->role(), QAccessible::StaticText);
}

TEST(DirectoryHostTest, HeaderCountsACutListingAndRowsOpen) {
    qt_test::widgetTestApp();
    DirectoryHostView host;
    host.resize(400, 300);
    std::vector<DirChild> children;
    for (int i = 0; i < 300; ++i)
        children.push_back({QStringLiteral("/f/%1").arg(i), QString::number(i), false, 10});
    host.show(children, 1000, false);
    EXPECT_EQ(host.headerHeight(), 28);
    EXPECT_EQ(host.countLabel()->text(), QStringLiteral("300 of 1000"));
    EXPECT_TRUE(host.backButton()->isHidden());

    children.resize(120);
    host.show(children, 120, false);
    EXPECT_EQ(host.headerHeight(), 0);
    EXPECT_TRUE(host.countLabel()->isHidden());

    std::vector<QString> opened;
    int backs = 0;
    QObject::connect(&host, &DirectoryHostView::childOpened,
                     [&](const DirChild& c) { opened.push_back(c.name); });
    QObject::connect(&host, &DirectoryHostView::backRequested, [&] { ++backs; });
    host.openRow(2);
    host.openRow(-1);   // below the last row
    host.openRow(120);  // past the children
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("2")});
    host.show(children, 120, true);
    EXPECT_EQ(host.headerHeight(), 28);
    host.backButton()->click();
    EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace tarnix::preview

#include "preview/ui/preview_pane.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

#include "preview/ui/archive_host.h"
#include "preview/ui/card_host.h"
#include "preview/ui/grid_host.h"
#include "preview/ui/text_host.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// A classifier that can hold one path until the test lets it go.
class ScriptedClassifier {
  public:
    PreviewKind operator()(const QString& path) {
        std::unique_lock lock(mutex_);
        ++calls_;
        if (path == held_) {
            entered_ = true;
            QMetaObject::invokeMethod(
                qApp, [] {}, Qt::QueuedConnection);  // wakes the test's event loop
            changed_.wait(lock, [this] { return released_; });
        }
        return kind::Text{path, QStringLiteral("contents of ") + QFileInfo(path).fileName(), false};
    }
    void hold(const QString& path) { held_ = path; }
    // Runs the event loop (the debounce timer starts the job) until the
    // held path is being classified.
    void waitUntilHeld() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (entered_) return;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QString held_;
    bool entered_ = false, released_ = false;
    int calls_ = 0;
};

PreviewPaneOptions paneOptions(int debounceMs,
                               std::function<PreviewKind(const QString&)> classify = {}) {
    PreviewPaneOptions options;
    options.debounceMs = debounceMs;
    options.classify = std::move(classify);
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
    PreviewPane pane(paneOptions(0, [classifier](const QString& p) { return (*classifier)(p); }));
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

TEST_F(PreviewPaneTest, ABurstCostsOneClassification) {
    auto classifier = std::make_shared<ScriptedClassifier>();
    PreviewPane pane(paneOptions(67, [classifier](const QString& p) { return (*classifier)(p); }));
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

}  // namespace
}  // namespace tarnix::preview

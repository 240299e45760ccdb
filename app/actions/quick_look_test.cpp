/*
 * Checks the preview window's movement and closing, and the facts given for a file and a folder.
 * The first test follows one controller through a chain of calls, counting its signals. The second
 * calls quickLookFacts directly, without a window.
 */
#include "actions/quick_look.h"

#include <gtest/gtest.h>

#include "core/test_support.h"
#include "preview/core/file_size_text.h"
#include "results/results_test_support.h"
#include "testing/panel_test_app.h"

namespace tarnix::actions {
namespace {

// The paths /q/0.txt and so on need not exist: the first test looks only at position, visibility
// and signals.
std::vector<QUrl> urls(int n) {
    std::vector<QUrl> out;
    for (int i = 0; i < n; ++i) out.push_back(QUrl::fromLocalFile(QString("/q/%1.txt").arg(i)));
    return out;
}

TEST(QuickLook, ClampsStepsAndCloses) {
    panel::panelTestApp();
    QuickLookController ql;
    std::vector<int> moved;
    int closed = 0;
    QObject::connect(&ql, &panel::QuickLookService::indexDidChange,
                     [&](int i) { moved.push_back(i); });
    QObject::connect(&ql, &panel::QuickLookService::didClose, [&] { ++closed; });

    ql.toggle(urls(3), 7);  // beyond the list: the last item
    ASSERT_TRUE(ql.isVisible());
    EXPECT_EQ(ql.currentIndex(), 2);
    EXPECT_TRUE(ql.handleKey(Qt::Key_Right));  // at the end: taken, no move
    EXPECT_TRUE(moved.empty());
    // Up steps back from 2 to 1, the first move to send a signal.
    EXPECT_TRUE(ql.handleKey(Qt::Key_Up));
    EXPECT_EQ(moved, std::vector<int>{1});
    EXPECT_FALSE(ql.handleKey(Qt::Key_A));

    // The list shrinks from 3 items to 1 while the window is open.
    ql.update(urls(1), 0);
    EXPECT_EQ(ql.currentIndex(), 0);
    EXPECT_TRUE(ql.handleKey(Qt::Key_Escape));
    EXPECT_FALSE(ql.isVisible());
    EXPECT_EQ(closed, 1);

    ql.toggle(urls(2), 0);
    // The window was visible again, so this closing is counted as the second.
    ql.toggle({}, 0);  // an empty list closes
    EXPECT_FALSE(ql.isVisible());
    EXPECT_EQ(closed, 2);
}

TEST(QuickLook, FactsOfFilesAndFolders) {
    enginetest::TempDir tmp;
    enginetest::writeFile(tmp / "notes.txt", std::string(2048, 'x'));
    const QuickLookFacts file = quickLookFacts(QString::fromStdString(tmp / "notes.txt"));
    EXPECT_EQ(file.name, "notes.txt");
    EXPECT_FALSE(file.kind.isEmpty());
    EXPECT_EQ(file.size, preview::fileSizeText(2048));  // the form of the preview's cards
    EXPECT_TRUE(file.size.endsWith(QLatin1String("kB")));
    EXPECT_EQ(quickLookFacts(QString::fromStdString(tmp.path())).kind, "Folder");
    EXPECT_EQ(quickLookFacts(QString::fromStdString(tmp.path())).size, "");
}

}  // namespace
}  // namespace tarnix::actions

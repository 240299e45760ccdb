/*
 * Checks when the count above an archive's list appears and what room it takes, and what the size
 * column and the model say of files and folders. The fixture gives each test a host of its own,
 * 400 by 300 and on screen, which the tests fill through show().
 */
#include "preview/ui/archive_host.h"

#include <QApplication>

#include "preview/ui/card_host.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

class ArchiveHostTest : public ::testing::Test {
  protected:
    ArchiveHostTest() {
        host.resize(400, 300);
        // Named in full because the host's own show(), which takes entries, hides the one of
        // QWidget.
        host.QWidget::show();
    }
    // Names run from "file0" up, without a trailing slash, so all of them count as files.
    static std::vector<ArchiveListing::Entry> entries(int n) {
        std::vector<ArchiveListing::Entry> out;
        for (int i = 0; i < n; ++i) out.push_back({"file" + std::to_string(i), 10});
        return out;
    }
    // Declared before the host, because members are made in this order and a widget needs the
    // application to exist.
    QApplication& app = qt_test::widgetTestApp();
    ArchiveHostView host;
};

TEST_F(ArchiveHostTest, CountAboveTheListOnlyWhenEntriesAreMissing) {
    struct Case {
        int shown;
        std::uint64_t total;
        bool capped;
        const char* header;  // empty: hidden
    } cases[] = {
        {300, 1000, false, "300 of 1000"},
        {300, 10000, true, "300 of 10000+"},
        {300, 1234567, false, "300 of 1234567"},  // no digit grouping
        {5, 5, false, ""},
        {5, 3, false, ""},
        {0, 0, false, ""},
    };
    for (const Case& c : cases) {
        // One host goes through all the cases, so the later ones also check that a count shown
        // before is taken away again.
        host.show(entries(c.shown), c.total, c.capped);
        EXPECT_EQ(host.header()->text(), QString::fromLatin1(c.header)) << c.header;
        const bool shown = *c.header != '\0';
        EXPECT_EQ(host.header()->isHidden(), !shown);
        EXPECT_EQ(host.headerHeight(), shown ? 18 : 0);
        // The 6 on top plus the header's 18, or the 6 alone.
        EXPECT_EQ(host.list()->geometry().top(), shown ? 24 : 6);
        EXPECT_EQ(host.model()->rowCount(), c.shown);
    }
}

TEST_F(ArchiveHostTest, SizesOfFilesFoldersAndImpossibleSizes) {
    using E = ArchiveListing::Entry;
    EXPECT_EQ(ArchiveHostView::sizeText(E{"docs/", 0}), QString());
    EXPECT_EQ(ArchiveHostView::sizeText(E{"docs", 0}), CardHostView::formatBytes(0));
    EXPECT_EQ(ArchiveHostView::sizeText(E{"a.bin", 5'000'000}),
              CardHostView::formatBytes(5'000'000));
    // The largest 64-bit value, as a damaged archive may claim, must still give some text.
    EXPECT_FALSE(ArchiveHostView::sizeText(E{"crafted", ~0ull}).isEmpty());

    host.show({E{"docs/", 0}, E{"docs/a.txt", 1500}}, 2);
    const QModelIndex file = host.model()->index(1);
    EXPECT_EQ(file.data().toString(), QStringLiteral("docs/a.txt"));
    EXPECT_EQ(file.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("docs/a.txt, ") + CardHostView::formatBytes(1500));
    EXPECT_EQ(host.model()->index(0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("docs/"));
    EXPECT_EQ(host.list()->selectionMode(), QAbstractItemView::NoSelection);
}

}  // namespace
}  // namespace tarnix::preview

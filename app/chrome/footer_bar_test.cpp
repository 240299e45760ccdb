#include "chrome/footer_bar.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QLayout>

#include <algorithm>

#include "style/glass.h"

#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::Hit;
using engine_client::TarnixIndexState;
using engine_client::TarnixStatus;

Hit hit(std::string path, std::uint16_t hitFlags = 0, std::uint32_t flags = 0,
        std::optional<std::string> volume = std::nullopt) {
    Hit h;
    h.path = std::move(path);
    h.basename = h.path.substr(h.path.rfind('/') + 1);
    h.kind = 1;
    h.hitFlags = hitFlags;
    h.flags = flags;
    h.volumeName = std::move(volume);
    return h;
}

std::vector<QString> titles(const std::vector<FooterHint>& hints) {
    std::vector<QString> out;
    for (const auto& h : hints) out.push_back(h.title);
    return out;
}

struct WithApp {
    WithApp() { panelTestApp(); }
};

class FooterBarTest : public ::testing::Test, WithApp {
  protected:
    FooterBar footer{[](const std::string& path) -> std::optional<DefaultApplication> {
        if (path.ends_with(".txt"))
            return DefaultApplication{QStringLiteral("Text Editor"), QIcon()};
        return std::nullopt;
    }};
};

TEST_F(FooterBarTest, NameLineHintsAndDetailPerSelection) {
    struct Case {
        const char* name;
        std::vector<Hit> selection;
        int matchingLines;
        QString nameLine;
        bool icon;
        std::vector<QString> hintTitles;
        QString statusLine;
    };
    const std::vector<QString> open = {"Open", "Reveal", "Open With", "Copy path"};
    // "Copy path" is in both sets and shows once.
    const std::vector<QString> openAndContent = {"Open",      "Reveal",     "Open With",
                                                 "Copy path", "Next match", "Copy snippet"};
    const Case cases[] = {
        // Return does nothing on nothing: no hints.
        {"empty", {}, 0, "No selection", false, {}, "Starting…"},
        {"two files", {hit("/a/x.pdf"), hit("/a/y.txt")}, 0, "2 selected", true, open, "Starting…"},
        {"one deleted",
         {hit("/a/gone.txt", 0x10)},
         2,
         "In the Trash",
         true,
         {"In the Trash"},
         "Starting… · 2 matching lines"},
        {"one matching line",
         {hit("/a/n.txt")},
         1,
         "Open in Text Editor",
         false,
         openAndContent,
         "Starting… · 1 matching line"},
        {"three matching lines",
         {hit("/a/n.txt")},
         3,
         "Open in Text Editor",
         false,
         openAndContent,
         "Starting… · 3 matching lines"},
        {"no application", {hit("/a/n.xyz")}, 0, "Default application", false, open, "Starting…"},
        {"offline volume",
         {hit("/Volumes/B/n.txt", 0, 0x10, "Backup")},
         2,
         "Open in Text Editor",
         false,
         openAndContent,
         "Starting… · Connect volume · on Backup"},
        {"offline, no name",
         {hit("/Volumes/B/n.txt", 0, 0x10)},
         0,
         "Open in Text Editor",
         false,
         open,
         "Starting… · Connect volume · on offline volume"},
    };
    for (const Case& c : cases) {
        footer.show(c.selection, c.matchingLines);
        EXPECT_EQ(footer.nameText(), c.nameLine) << c.name;
        EXPECT_EQ(footer.iconShown(), c.icon) << c.name;
        EXPECT_EQ(titles(footer.hintsView()->hints()), c.hintTitles) << c.name;
        EXPECT_EQ(footer.statusLineText(), c.statusLine) << c.name;
    }
}

TEST_F(FooterBarTest, EditorAwareHintsAndHintText) {
    footer.show(std::vector<Hit>{hit("/r/main.cpp")}, 0, QStringLiteral("Code"));
    EXPECT_EQ(titles(footer.returnHints()),
              (std::vector<QString>{"Open", "Open in Code", "Reveal", "Open With", "Copy path"}));
    footer.show(std::vector<Hit>{hit("/r/notes.txt")}, 0);
    EXPECT_EQ(footer.hintsView()->text(),
              QStringLiteral(
                  "Enter Open    Ctrl+Shift+Enter Reveal    Ctrl+O Open With    Ctrl+C Copy path"));
}

// A screen reader hears every part of the footer by a name: the
// decorations (the hairline, the application's icon) are left out.
TEST_F(FooterBarTest, EveryPartAScreenReaderListsHasAName) {
    footer.show(std::vector<Hit>{hit("/a/n.txt")}, 2);
    footer.QWidget::show();
    QApplication::processEvents();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&footer);
    ASSERT_NE(face, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < face->childCount(); ++i)
        if (face->child(i)->object() &&
            static_cast<QWidget*>(face->child(i)->object())->isVisible())
            names.push_back(face->child(i)->text(QAccessible::Name).toStdString());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) EXPECT_FALSE(name.empty());
}

TEST_F(FooterBarTest, StatusLine) {
    TarnixStatus s;
    s.state = TarnixIndexState::ready;
    EXPECT_EQ(FooterBar::statusText(s, 10'000), QStringLiteral("Ready"));
    s.deltaOps = 12;
    s.lastFSEventMs = 10'000;
    EXPECT_EQ(FooterBar::statusText(s, 13'400),
              QStringLiteral("Ready · 12 pending · updated 3 s ago"));
    EXPECT_EQ(FooterBar::statusText(s, 9'000),
              QStringLiteral("Ready · 12 pending · updated 0 s ago"));
    // No folder chosen: the footer says what to do.
    s = {};
    s.state = TarnixIndexState::error;
    s.message = "Choose or enable a folder in Settings → Index to begin.";
    EXPECT_EQ(FooterBar::statusText(s, 10'000),
              QStringLiteral("Error · Choose or enable a folder in Settings → Index to begin."));
    // What could not be saved comes first, whole in the tool tip.
    s = {};
    s.state = TarnixIndexState::ready;
    s.deltaOps = 33961;
    s.notices = {"The index couldn't be saved: the disk is full.", "Settings couldn't be saved."};
    EXPECT_EQ(FooterBar::statusText(s, 0),
              QStringLiteral("The index couldn't be saved: the disk is full. · Settings couldn't "
                             "be saved. · Ready · 33961 pending"));
    footer.show(s);
    EXPECT_EQ(footer.statusLineToolTip(),
              QStringLiteral("The index couldn't be saved: the disk is full.\nSettings couldn't "
                             "be saved."));
    s = {};
    s.state = TarnixIndexState::walking;
    footer.show(s);
    EXPECT_EQ(footer.statusLineToolTip(), QStringLiteral("Index status"));
    footer.show(std::vector<Hit>{hit("/a/n.txt")}, 1);
    EXPECT_EQ(footer.statusLineText(), QStringLiteral("Walking · 1 matching line"));

    // Wide enough, it shows whole; pressed by the hints, it is cut with an
    // ellipsis rather than clipped mid-word ("Ready · 1 matchin").
    footer.resize(1400, 40);
    footer.QWidget::show();
    footer.layout()->activate();
    EXPECT_EQ(footer.statusLineShown(), footer.statusLineText());
    footer.resize(620, 40);
    footer.layout()->activate();
    const QString cut = footer.statusLineShown();
    EXPECT_TRUE(cut.isEmpty() || cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_NE(cut, footer.statusLineText());
    EXPECT_EQ(footer.statusLineText(), QStringLiteral("Walking · 1 matching line"));
}

// The status is read without its ticking age: shown again each second, its
// accessible name stays the same (so no rename reaches a screen reader)
// until the state or the pending count changes.
TEST_F(FooterBarTest, TheStatusIsNotRenamedAsItsAgeTicks) {
    QLabel* status = nullptr;
    for (QLabel* label : footer.findChildren<QLabel*>())
        if (label->toolTip() == QStringLiteral("Index status")) status = label;
    ASSERT_NE(status, nullptr);
    TarnixStatus s;
    s.state = TarnixIndexState::ready;
    s.lastFSEventMs = 1000;  // long ago: the age is shown
    footer.show(s);
    EXPECT_TRUE(footer.statusLineText().contains(QStringLiteral(" s ago")));
    const auto spoken = [&] {
        return QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name);
    };
    EXPECT_EQ(spoken(), QStringLiteral("Ready"));
    s.lastFSEventMs = 2000;  // a second later
    footer.show(s);
    EXPECT_EQ(spoken(), QStringLiteral("Ready"));
    s.deltaOps = 3;
    footer.show(s);
    EXPECT_EQ(spoken(), QStringLiteral("Ready · 3 pending"));
}

TEST_F(FooterBarTest, EditingAndTransientMessages) {
    footer.show(std::vector<Hit>{hit("/a/notes.txt")}, 2);
    footer.setEditing(true, true);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Editing notes.txt •"));
    EXPECT_EQ(titles(footer.hintsView()->hints()), (std::vector<QString>{"Save", "Stop editing"}));
    footer.setEditing(false, false);
    EXPECT_EQ(footer.hintsView()->hints().size(), 6u);  // Return hints and content hints again

    // A plug-in's output with a right-to-left override shows it, and the
    // words after it keep their order.
    footer.showTransientMessage(QString::fromUtf16(u"Done: \u202Efdp.exe"));
    EXPECT_EQ(footer.nameText(), QStringLiteral("Done: <U+202E>fdp.exe"));
    footer.showTransientMessage(QStringLiteral("Copied 2 paths"));
    EXPECT_EQ(footer.nameText(), QStringLiteral("Copied 2 paths"));
    // A new selection rewrites the name line at once and drops the restore.
    footer.show(std::vector<Hit>{}, 0);
    EXPECT_EQ(footer.nameText(), QStringLiteral("No selection"));
    EXPECT_FALSE(footer.restoreTimer().isActive());
}

// A message lasts its time whatever only refreshes the footer: the list
// publishing the same selection again (as it does after every settings
// change), the status line, the editing state. Then the restore shows what
// is current by then.
TEST_F(FooterBarTest, ATransientMessageOutlastsRefreshesOfTheSameSelection) {
    const std::vector<Hit> selection{hit("/a/notes.txt")};
    footer.show(selection, 0);
    footer.showTransientMessage(QStringLiteral("Pinned: Tarnix stays open until Esc"));
    footer.show(selection, 0);
    footer.show(TarnixStatus{});
    footer.setEditing(true, false);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Pinned: Tarnix stays open until Esc"));
    ASSERT_TRUE(footer.restoreTimer().isActive());
    EXPECT_EQ(footer.restoreTimer().interval(), FooterBar::kTransientMs);
    EXPECT_GT(footer.restoreTimer().remainingTime(), FooterBar::kTransientMs - 1000);

    // A second message restarts the time; "Copied" has its shorter one.
    footer.flashCopied();
    EXPECT_EQ(footer.nameText(), QStringLiteral("Copied"));
    EXPECT_EQ(footer.restoreTimer().interval(), FooterBar::kCopiedMs);

    QMetaObject::invokeMethod(&footer.restoreTimer(), "timeout");
    EXPECT_EQ(footer.nameText(), QStringLiteral("Editing notes.txt"));

    // The same launcher row shown again keeps a message too; another row
    // replaces it.
    const FooterLauncherRow row{
        QStringLiteral("Calculator"), QStringLiteral("doc"), {}, QStringLiteral("Copy")};
    footer.show(row);
    footer.showTransientMessage(QStringLiteral("Enter: paste"));
    footer.show(row);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Enter: paste"));
    footer.show(FooterLauncherRow{
        QStringLiteral("Clock"), QStringLiteral("doc"), {}, QStringLiteral("Copy")});
    EXPECT_EQ(footer.nameText(), QStringLiteral("Clock"));
    EXPECT_FALSE(footer.restoreTimer().isActive());
}

TEST_F(FooterBarTest, LauncherRows) {
    footer.show(FooterLauncherRow{
        QStringLiteral("Calculator"), QStringLiteral("doc"), {}, QStringLiteral("Copy")});
    EXPECT_EQ(footer.nameText(), QStringLiteral("Calculator"));
    EXPECT_EQ(footer.hintsView()->text(), QStringLiteral("Enter Copy"));
    footer.show(
        FooterLauncherRow{QStringLiteral("Nothing"), QStringLiteral("no.such.symbol"), {}, {}});
    EXPECT_TRUE(footer.hintsView()->isHidden());
    EXPECT_FALSE(footer.iconShown());  // an unknown symbol shows no icon
}

TEST(FooterBarLookup, AsksTheDesktopOncePerSelectedPath) {
    WithApp app;
    std::vector<std::string> asked;
    FooterBar footer([&](const std::string& path) -> std::optional<DefaultApplication> {
        asked.push_back(path);
        if (path.ends_with(".txt")) return DefaultApplication{QStringLiteral("Text Editor"), {}};
        return std::nullopt;
    });
    for (int i = 0; i < 3; ++i) footer.show(std::vector<Hit>{hit("/a/y.txt")}, 0);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Open in Text Editor"));
    footer.show(std::vector<Hit>{hit("/a/x.pdf")}, 0);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Default application"));
    footer.show(std::vector<Hit>{hit("/a/y.txt")}, 0);
    EXPECT_EQ(footer.nameText(), QStringLiteral("Open in Text Editor"));
    EXPECT_EQ(asked, (std::vector<std::string>{"/a/y.txt", "/a/x.pdf", "/a/y.txt"}));
}

// The titles the hint row shows on screen, left to right.
std::vector<QString> shownTitles(const FooterHintsView& view) {
    std::vector<std::pair<int, QString>> found;
    for (const GlassLabel* label : view.findChildren<GlassLabel*>()) {
        if (!label->isVisibleTo(&view) || qobject_cast<KeycapView*>(label->parentWidget()))
            continue;
        found.emplace_back(label->mapTo(&view, QPoint()).x(), label->text());
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

TEST_F(FooterBarTest, HintRowsShownAgainMatchTheirHints) {
    // Rows are kept and shown again: after many different verbs (more than
    // are kept) and back, the row on screen is always the current one.
    footer.resize(900, 40);
    footer.QWidget::show();
    const FooterHintsView& view = *footer.hintsView();
    for (int i = 0; i < 12; ++i) {
        const QString verb = QStringLiteral("Verb %1").arg(i);
        footer.show(FooterLauncherRow{QStringLiteral("Row"), QStringLiteral("doc"), {}, verb});
        EXPECT_EQ(shownTitles(view), std::vector<QString>{verb}) << i;
        footer.show(std::vector<Hit>{hit("/a/x.pdf")}, i % 2);
        EXPECT_EQ(shownTitles(view), titles(view.hints())) << i;
    }
    footer.show(FooterLauncherRow{QStringLiteral("Row"), QStringLiteral("doc"), {}, "Verb 11"});
    EXPECT_EQ(shownTitles(view), std::vector<QString>{"Verb 11"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LE(view.findChildren<KeycapView*>().size(), 8u * 7u);  // old rows are freed
}

}  // namespace
}  // namespace tarnix::panel

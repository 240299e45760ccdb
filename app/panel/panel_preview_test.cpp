// The panel's preview through the controller with the real pane, on a fake
// search backend: what each kind of selected row previews, the find in a
// PDF by keys, and an edit that a refresh of the results must not disturb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "engine_client/fake_search_backend.h"
#include "launcher/launcher_sources.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_test_home.h"
#include "platform/window/fake_window_system.h"
#include "preview/ui/clipboard_text_preview.h"
#include "preview/ui/markdown_host.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/fake_assist_link.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::ContentSnippet;
using engine_client::Hit;

Hit hitAt(const std::string& path) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = 500;
    h.kind = 1;
    return h;
}

struct History final : launcher::ClipboardSource {
    std::vector<launcher::ClipboardEntry> matching(std::string_view) const override {
        return entries;
    }
    std::vector<launcher::ClipboardEntry> entries;
};

struct Snippets final : launcher::SnippetSearch {
    std::vector<settings::Snippet> search(std::string_view) const override { return all; }
    std::vector<settings::Snippet> all;
};

class PanelPreviewTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelPreviewTest() {
        panelTestApp();
        snippet = settings::Snippet{settings::Uuid::random(), "sig", "Sent {date} by {clipboard}",
                                    std::string("Signature")};
        store->update([&](settings::Settings& s) {
            s.clipboardHistory = true;
            s.snippets = {snippet};
            s.preview.debounceMs = 0;
            s.indexContent = true;  // else a notice row heads content searches
        });
        history.entries = {{settings::Uuid::random(), "copied words",
                            std::chrono::system_clock::now(), false, std::nullopt}};
        snippets.all = {snippet};
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        o.launcherSources.clipboard = &history;
        o.launcherSources.snippets = &snippets;
        o.assist = &assist;
        controller = std::make_unique<PanelController>(std::move(o));
        controller->show();
    }

    preview::PreviewPane& pane() const { return *peer(controller).previewPane(); }
    preview::ClipboardTextPreview& textPreview() const {
        return *peer(controller).clipboardPreview();
    }
    std::string file(const std::string& name, const std::string& contents) const {
        const std::string path = tmp / name;
        std::ofstream(path) << contents;
        return path;
    }
    // The query as typed, then the backend's answer.
    void search(const QString& query, std::vector<Hit> hits) {
        controller->replaceQuery(query);
        ASSERT_TRUE(backend.publish(std::move(hits)));
    }
    bool rendered(const char* kind) const {
        return QTest::qWaitFor(
            [&] {
                return pane().renderedPreviewId() == pane().previewId() &&
                       pane().activeKindName() == QLatin1String(kind);
            },
            5000);
    }

    settings::Snippet snippet;
    History history;
    Snippets snippets;
    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    FakeAssistLink assist;  // outlives the panel, which owns its views
    std::unique_ptr<PanelController> controller;
};

// Each kind of selection chooses its preview: a row with a text shows it in
// the text preview over the pane, files and nothing show in the pane.
TEST_F(PanelPreviewTest, EachSelectionChoosesItsPreview) {
    const std::string notes = file("notes.txt", "some notes\n");
    const std::string plan = file("plan.txt", "a plan\n");
    struct Case {
        const char* name;
        QString query;
        std::optional<std::vector<Hit>> hits;  // the answer of a file search
        bool selectAll = false;
        std::optional<QString> text;  // the text preview's text; none: the pane shows
        const char* paneKind = "card";
    };
    const Case cases[] = {
        {"a clipboard entry", QStringLiteral("clip "), std::nullopt, false,
         QStringLiteral("copied words")},
        {"one file", QStringLiteral("notes"), std::vector{hitAt(notes)}, false, std::nullopt,
         "text"},
        {"a calculator answer", QStringLiteral("= 2+3"), std::nullopt, false, QStringLiteral("5")},
        {"a snippet, placeholders as stored", QStringLiteral("snip "), std::nullopt, false,
         QStringLiteral("Sent {date} by {clipboard}")},
        {"several files", QStringLiteral("t"), std::vector{hitAt(notes), hitAt(plan)}, true,
         std::nullopt, "card"},
        {"nothing", QStringLiteral("zz"), std::vector<Hit>{}, false, std::nullopt, "card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hits)
            search(c.query, *c.hits);
        else
            controller->replaceQuery(c.query);
        if (c.selectAll) controller->resultsTable()->tableView()->selectAll();
        if (c.text) {
            EXPECT_FALSE(textPreview().isHidden());
            EXPECT_TRUE(pane().isHidden());
            EXPECT_EQ(textPreview().text(), *c.text);
        } else {
            EXPECT_TRUE(textPreview().isHidden());
            EXPECT_TRUE(textPreview().text().isEmpty());
            EXPECT_FALSE(pane().isHidden());
            EXPECT_TRUE(rendered(c.paneKind));
        }
    }
}

// A clipboard entry past the cap is cut to 100,000 bytes and ends with "…";
// a snippet the settings no longer hold leaves the preview empty.
TEST_F(PanelPreviewTest, LongAndVanishedTexts) {
    history.entries.front().text = std::string(200000, 'a');
    controller->replaceQuery(QStringLiteral("clip "));
    EXPECT_EQ(textPreview().text(), QString(100000, u'a') + QChar(0x2026));

    store->update([](settings::Settings& s) { s.snippets.clear(); });
    controller->replaceQuery(QStringLiteral("snip "));
    ASSERT_FALSE(peer(controller).launcherRows().empty());
    EXPECT_TRUE(textPreview().isHidden());
    EXPECT_TRUE(textPreview().text().isEmpty());
    EXPECT_FALSE(pane().isHidden());
    EXPECT_TRUE(rendered("card"));
}

// Ctrl+F in a previewed PDF opens the find bar; typing finds, Return and
// Ctrl+G step on, Ctrl+Shift+G steps back, Escape closes the find.
TEST_F(PanelPreviewTest, FindInAPdfByKeys) {
    const QString pdf = QString::fromStdString(tmp / "report.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        p.setFont(font);
        p.drawText(30, 40, QStringLiteral("alpha beta alpha"));
        p.drawText(30, 60, QStringLiteral("gamma alpha"));
    }
    search(QStringLiteral("report"), {hitAt(pdf.toStdString())});
    ASSERT_TRUE(rendered("pdf"));
    preview::PDFHostView* host = pane().pdfHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->hasDocument(); }, 5000));

    QTest::mouseClick(host->pagesView(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(host->pagesView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(pane().state().find.barOpen);
    QLineEdit* field = pane().findField();
    QTest::keyClicks(field, QStringLiteral("alpha"));
    const auto position = [&] { return pane().state().find.position(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return position() == QLatin1String("1 of 3"); }, 5000))
        << position().toStdString();
    EXPECT_EQ(host->findPill()->text(), QStringLiteral("1 of 3"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(position(), QStringLiteral("2 of 3"));
    QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(position(), QStringLiteral("3 of 3"));
    QTest::keyClick(field, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(position(), QStringLiteral("2 of 3"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(pane().state().find.barOpen);
    EXPECT_TRUE(position().isEmpty());
    EXPECT_TRUE(host->findTerm().isEmpty());

    // A content term opens the PDF at its first match, though the engine
    // gives no lines of a PDF.
    search(QStringLiteral("content:gamma"), {hitAt(pdf.toStdString())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return position() == QLatin1String("1 of 1"); }, 5000))
        << position().toStdString();
}

// A content term forces a Markdown file's source; while the user edits it, a
// new query that keeps the file selected changes nothing: the editor stays,
// with its unsaved text.
TEST_F(PanelPreviewTest, ARefreshKeepsTheEditorOfAFindForcedSource) {
    const std::string md = file("plan.md", "# Plan\n\nsteps to take\n");
    backend.snippets = {ContentSnippet{3, 1, "steps to take"}};
    search(QStringLiteral("content:steps"), {hitAt(md)});
    ASSERT_TRUE(rendered("markdown"));
    ASSERT_TRUE(pane().sourceForcedByFind());
    ASSERT_EQ(pane().currentHost(), pane().textHost());

    QTest::keyClick(controller->searchField(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pane().isEditing());
    QTest::keyClicks(pane().textHost()->textView(), QStringLiteral("new "));
    ASSERT_TRUE(pane().isDirty());

    backend.snippets.clear();
    search(QStringLiteral("plan"), {hitAt(md)});
    EXPECT_TRUE(pane().isEditing());
    EXPECT_EQ(pane().currentHost(), pane().textHost());
    EXPECT_TRUE(pane().textHost()->text().startsWith(QLatin1String("new # Plan")));
    EXPECT_TRUE(pane().state().edit.isDirty());
}

// Ctrl+Shift+J while the previewed file has unsaved edits asks first; kept
// edits cancel the switch to the assistant, discarded ones let it go on.
class PanelAssistEditsTest : public PanelPreviewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PanelAssistEditsTest, KeptEditsCancelTheSwitchToTheAssistant) {
    const bool keep = GetParam();
    const std::string notes = file("notes.txt", "some notes\n");
    search(QStringLiteral("notes"), {hitAt(notes)});
    ASSERT_TRUE(rendered("text"));
    QTest::keyClick(controller->searchField(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pane().isEditing());
    QTest::keyClicks(pane().textHost()->textView(), QStringLiteral("more "));
    ASSERT_TRUE(pane().isDirty());
    // Back in the field with the edits unsaved; the save question: Cancel
    // keeps the edits, Discard drops them.
    controller->searchField()->setFocus();
    bool asked = false;
    QTimer::singleShot(0, [keep, &asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked = true;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == (keep ? QStringLiteral("Cancel") : QStringLiteral("Discard")))
                b->click();
    });
    QTest::keyClick(controller->searchField(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(asked);
    if (keep) {
        EXPECT_EQ(controller->activeView(), PanelView::search);
        EXPECT_TRUE(pane().isEditing());
        EXPECT_TRUE(pane().isDirty());
        EXPECT_TRUE(assist.attached.empty());
    } else {
        EXPECT_EQ(controller->activeView(), PanelView::assist);
        EXPECT_FALSE(pane().isEditing());
        ASSERT_EQ(assist.attached.size(), 1u);
        EXPECT_EQ(assist.attached.front().front().toLocalFile().toStdString(), notes);
    }
}

INSTANTIATE_TEST_SUITE_P(KeepOrDiscard, PanelAssistEditsTest, ::testing::Bool());

}  // namespace
}  // namespace tarnix::panel

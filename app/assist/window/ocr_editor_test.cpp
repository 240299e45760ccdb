/*
 * Checks when a typed draft survives an update, what Return sends, and how rows, scrolling and
 * colours follow the editor's input. The row tests drive one AssistOCRRow through setLine() and
 * its field; the editor tests go through setLines() and look at the rows it keeps, creates or
 * drops. Lines come from the two line() helpers, and commits are collected from the signals into a
 * vector. Each test calls panelTestApp() before it creates a widget.
 */
#include "assist/window/ocr_editor.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/appearance/fake_appearance.h"
#include "preview/ui/preview_chrome.h"
#include "style/glass.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

AssistOCRLine line(int id, const QString& original, const QString& text) {
    AssistOCRLine l;
    l.id = id;
    l.original = original;
    l.text = text;
    return l;
}

// An uncorrected line: original and text are equal, so the row hides its original label.
AssistOCRLine line(int id, const QString& text) {
    return line(id, text, text);
}

TEST(AssistOCRRow, DraftRules) {
    panel::panelTestApp();
    struct Step {
        const char* what;
        std::optional<QString> typed;  // typed into the field first, not committed
        AssistOCRLine line;
        QString field;
    };
    // The steps share one row and must stay in this order, as each builds on the line stored by
    // the one before. The third keeps id 0 and changes only the text; the fourth changes the id.
    const std::vector<Step> steps = {
        {"first shown: the line's text", std::nullopt, line(0, "T0TAL 12.50"), "T0TAL 12.50"},
        {"the same line again keeps the draft", "TOTAL 12.50", line(0, "T0TAL 12.50"),
         "TOTAL 12.50"},
        {"a new stored text replaces the draft", "typed away", line(0, "T0TAL 12.50", "TOTAL"),
         "TOTAL"},
        {"another line replaces the draft", "typed again", line(1, "THANK YOU"), "THANK YOU"},
    };
    AssistOCRRow row;
    for (const Step& step : steps) {
        // Sets a draft without Return, so the row's stored line stays as it was.
        if (step.typed) row.field()->setText(*step.typed);
        row.setLine(step.line);
        EXPECT_EQ(row.field()->text(), step.field) << step.what;
    }
}

TEST(AssistOCRRow, ReturnCommitsTheDraftAlsoUnchanged) {
    panel::panelTestApp();
    AssistOCRRow row;
    std::vector<std::pair<int, QString>> commits;
    QObject::connect(&row, &AssistOCRRow::committed,
                     [&](int id, const QString& text) { commits.emplace_back(id, text); });
    row.setLine(line(4, "T0TAL"));
    QTest::keyClick(row.field(), Qt::Key_Return);
    row.field()->setText(QStringLiteral("TOTAL"));
    // Leaving the field commits nothing; only Return does.
    QFocusEvent out(QEvent::FocusOut);
    // QLineEdit reports editingFinished on losing focus as well; the row listens to returnPressed,
    // which this event must not trigger.
    QCoreApplication::sendEvent(row.field(), &out);
    // Key_Enter is the keypad's key and must commit just like Key_Return.
    QTest::keyClick(row.field(), Qt::Key_Enter);
    const std::vector<std::pair<int, QString>> expected = {{4, "T0TAL"}, {4, "TOTAL"}};
    EXPECT_EQ(commits, expected);
}

TEST(AssistOCRRow, OriginalShownWhileCorrected) {
    panel::panelTestApp();
    AssistOCRRow row;
    row.setLine(line(0, "T0TAL"));
    // isHidden() reports the label's own state. isVisible() would be false throughout, because the
    // row is never shown.
    EXPECT_TRUE(row.original()->isHidden());
    row.setLine(line(0, "T0TAL", "TOTAL"));
    EXPECT_FALSE(row.original()->isHidden());
    EXPECT_EQ(row.original()->text(), "Original: T0TAL");
    EXPECT_EQ(row.field()->text(), "TOTAL");
    // Typed back and committed, the correction is gone.
    row.setLine(line(0, "T0TAL"));
    EXPECT_TRUE(row.original()->isHidden());
}

TEST(AssistOCREditor, RowsFollowTheLinesByID) {
    panel::panelTestApp();
    AssistOCREditor editor;
    std::vector<std::pair<int, QString>> commits;
    QObject::connect(&editor, &AssistOCREditor::committed,
                     [&](int id, const QString& text) { commits.emplace_back(id, text); });
    editor.setLines({line(0, "first"), line(1, "second")});
    ASSERT_EQ(editor.rows().size(), 2u);
    AssistOCRRow* second = editor.rows()[1];
    second->field()->setText(QStringLiteral("second, typed"));

    // The same lines in another order: rows and drafts go with their lines.
    editor.setLines({line(1, "second"), line(0, "first")});
    ASSERT_EQ(editor.rows().size(), 2u);
    // The same pointer, not just equal text: the widget itself moved, which is what keeps its
    // draft.
    EXPECT_EQ(editor.rows()[0], second);
    EXPECT_EQ(second->field()->text(), "second, typed");
    QTest::keyClick(second->field(), Qt::Key_Return);
    // Exactly one commit shows that the reused row was not connected to the editor a second time.
    EXPECT_EQ(commits, (std::vector<std::pair<int, QString>>{{1, "second, typed"}}));

    // Another page's lines replace the rows; the typed draft is dropped.
    editor.setLines({line(7, "other page")});
    ASSERT_EQ(editor.rows().size(), 1u);
    EXPECT_EQ(editor.rows()[0]->field()->text(), "other page");
    // Id 1 comes back, but its row went when the other page arrived, so a new row starts from the
    // stored text.
    editor.setLines({line(1, "second")});
    EXPECT_EQ(editor.rows()[0]->field()->text(), "second");

    // No lines: only the explanation.
    editor.setLines({});
    EXPECT_TRUE(editor.rows().empty());
    // Dropped rows are removed with deleteLater(). Until those deletions are delivered, their
    // labels would still be found as children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QLabel*> labels = editor.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels[0]->text().startsWith("Recognized lines. Edit a line and press Return."));
}

TEST(AssistOCREditor, ManyLinesScrollAtFullHeight) {
    panel::panelTestApp();
    // A screenshot of a receipt: far more lines than the column is high.
    std::vector<AssistOCRLine> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(line(i, QStringLiteral("item %1").arg(i)));
    AssistOCREditor editor;
    editor.setLines(lines);
    editor.resize(400, 200);
    editor.show();
    QCoreApplication::processEvents();
    // Rows only 20 high would need 40 * 20 + 39 * 6 = 1034 without the scroll area; the editor
    // must still fit into 200.
    EXPECT_LE(editor.minimumSizeHint().height(), 200);
    // A field squeezed by the layout would be lower than its own hint; the first and last rows
    // stand for the list.
    for (AssistOCRRow* row : {editor.rows().front(), editor.rows().back()})
        EXPECT_EQ(row->field()->height(), row->field()->sizeHint().height())
            << row->line().text.toStdString();
}

// The fields are Qt's own: they take the colours of each new appearance,
// not the light ones they were made with.
TEST(AssistOCREditor, FieldsFollowTheAppearance) {
    panel::panelTestApp();
    using platform::ColorScheme;
    for (const ColorScheme start : {ColorScheme::light, ColorScheme::dark}) {
        platform::FakeAppearance appearance;
        appearance.set(start, false);
        // Set before the editor is made, since its constructor connects to the appearance it finds
        // here. The inner scope destroys the editor before the appearance is taken away again.
        panel::Glass::setAppearance(&appearance);
        {
            AssistOCREditor editor;
            editor.setLines({line(0, "T0TAL 12.50")});
            // From light this runs light, dark, light, light; from dark it runs dark, dark, light,
            // dark. Both directions of change occur, and so does setting the same scheme twice.
            for (const ColorScheme now : {start, ColorScheme::dark, ColorScheme::light, start}) {
                appearance.set(now, false);
                const bool dark = now == ColorScheme::dark;
                const QPalette field = editor.rows().front()->field()->palette();
                // Naming the Active group keeps the check independent of whether the window has
                // focus.
                EXPECT_EQ(field.color(QPalette::Active, QPalette::Text),
                          preview::PreviewGlass::labelColor(dark))
                    << "dark: " << dark;
                EXPECT_EQ(field.color(QPalette::Active, QPalette::Base),
                          panel::Glass::cardFill.color())
                    << "dark: " << dark;
            }
        }
        // The pointer is global and `appearance` ends with this pass, so it must not stay behind
        // for later tests.
        panel::Glass::setAppearance(nullptr);
    }
}

}  // namespace
}  // namespace tarnix::assist

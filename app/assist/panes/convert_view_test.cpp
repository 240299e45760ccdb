/*
 * Tests the Convert pane against a real convert model whose wait and thread pool the test
 * controls. The menu's items are checked without a widget; the other tests put texts into the
 * rig's sources, schedule a run, end it with finish() and then read the pane's parts. Button
 * clicks land in RecordedToolActions, which keeps their names in order. Between schedule() and
 * finish() the pane is still converting, which one test uses to see the progress bar.
 */
#include "assist/panes/convert_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "assist/compare_convert/test_print.h"
#include "assist/panes/tool_test_rig.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/text_surface.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using Item = AssistPopUp::Item;

class ConvertViewTest : public ::testing::Test, public ConvertTestRig {
  protected:
    ConvertViewTest() {
        // This comes before the view is made, since Qt allows no widget without an application
        // object.
        panel::panelTestApp();
        view = std::make_unique<AssistConvertView>(*model, focus, actions);
        view->resize(640, 480);
        // isVisible() is false for a child of a window that is not shown, so the visibility checks
        // below depend on this call.
        view->show();
    }

    // The context holds one text: the pane redraws and the model runs.
    void convert(const QString& body) {
        // The test edits the list directly, which tells the view nothing, so refresh() is called
        // by hand as the pane's owner would do.
        sources = {text(u"Notes"_qs, body)};
        view->refresh();
        model->schedule();
        finish();
    }
    QColor summaryColour() const {
        return static_cast<panel::GlassLabel*>(view->summary())->color();
    }

    // The view holds references to the focus targets and the actions. It is declared after them
    // and so destroyed first; the model, in a base class, outlives it too.
    AssistFocusTargets focus;
    RecordedToolActions actions;
    std::unique_ptr<AssistConvertView> view;
};

TEST(ConvertViewItems, PlaceholderGroupsAndSuggestion) {
    const std::vector<Item> none = AssistConvertView::conversionItems({}, {});
    ASSERT_GE(none.size(), 3u);
    EXPECT_EQ(none[0], (Item{u"Choose a conversion"_qs, -1, false, false, std::nullopt}));
    EXPECT_TRUE(none[1].isSeparator);
    // Row 0 is the placeholder and row 1 its separator, so the first conversion is at row 2; with
    // a suggestion or a choice it moves to row 0.
    EXPECT_EQ(none[2].title, u"Format JSON"_qs);
    std::size_t separators = 0, conversions = 0;
    for (const Item& item : none) {
        if (item.isSeparator) {
            ++separators;
            EXPECT_EQ(item.tag, AssistConvertView::kSeparatorTag);
        } else if (item.tag >= 0) {
            ++conversions;
        }
    }
    EXPECT_EQ(separators, 5u);  // after the placeholder, and between the five groups
    EXPECT_EQ(conversions, 16u);

    // A suggestion: marked, no placeholder; a choice: nothing marked.
    const std::vector<Item> suggested =
        AssistConvertView::conversionItems({}, AssistConversion::formatJSON);
    EXPECT_EQ(suggested[0].title, u"Format JSON (suggested)"_qs);
    EXPECT_EQ(suggested[0].tag, int(AssistConversion::formatJSON));
    // The suggestion is passed as well, to show that a choice equal to it still removes the mark.
    const std::vector<Item> chosen = AssistConvertView::conversionItems(
        AssistConversion::formatJSON, AssistConversion::formatJSON);
    EXPECT_EQ(chosen[0].title, u"Format JSON"_qs);
}

TEST_F(ConvertViewTest, EmptyAndNothingSuggested) {
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->choiceRow()->isVisible());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_FALSE(view->copyButton()->isEnabled());

    convert(u"just some words"_qs);
    EXPECT_TRUE(view->choiceRow()->isVisible());
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->hint()->isVisible());
    EXPECT_EQ(view->hint()->text(), u"Choose a conversion above."_qs);
    EXPECT_EQ(view->conversionPopUp()->currentText(), u"Choose a conversion"_qs);
    EXPECT_EQ(focus.convertSource, view->sourcePopUp());
    EXPECT_EQ(focus.convertConversion, view->conversionPopUp());
    EXPECT_EQ(focus.conversionOutput, view->resultSurface());
    // The placeholder chosen changes nothing.
    Q_EMIT view->conversionPopUp()->activated(0);
    // Row 0 carries the tag -1, which the view's callback turns away before it reaches the model.
    EXPECT_FALSE(model->conversionChoice());
}

TEST_F(ConvertViewTest, SuggestionThenChoice) {
    convert(u"{\"a\":[1,2]}"_qs);
    ASSERT_TRUE(model->result());
    EXPECT_EQ(view->conversionPopUp()->currentText(), u"Format JSON (suggested)"_qs);
    // The help is expected on the tooltip's last line, so section() with -1 takes the part after
    // the last line break.
    EXPECT_EQ(view->conversionPopUp()->toolTip().section(u'\n', -1),
              u"Suggested from the text; choose another any time"_qs);
    EXPECT_FALSE(view->hint()->isVisible());
    EXPECT_TRUE(view->summary()->isVisible());
    EXPECT_EQ(summaryColour(), panel::Glass::labelColor());
    EXPECT_FALSE(view->showWhereButton()->isVisible());
    EXPECT_EQ(view->resultSurface()->toPlainText(), *model->result()->output);
    EXPECT_EQ(view->resultSurface()->accessibleName(), u"Conversion result"_qs);
    EXPECT_TRUE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->copyButton()->isEnabled());

    // Choosing the suggestion makes it the user's choice.
    const int index = view->conversionPopUp()->currentIndex();
    // Emitting the signal stands in for a user's pick of the row already shown.
    Q_EMIT view->conversionPopUp()->activated(index);
    EXPECT_EQ(model->conversionChoice(), AssistConversion::formatJSON);
    // The pick scheduled a new run, which has to be ended before the menu's final text is read.
    finish();
    EXPECT_EQ(view->conversionPopUp()->currentText(), u"Format JSON"_qs);
    EXPECT_EQ(view->conversionPopUp()->toolTip().section(u'\n', -1),
              u"What to do with the text"_qs);

    view->addButton()->click();
    view->copyButton()->click();
    EXPECT_EQ(actions.calls, (QStringList{u"add"_qs, u"copy"_qs}));
}

// The result is read as a code view: a Markdown table's long rows stay one
// line each and the view scrolls sideways to them.
TEST_F(ConvertViewTest, LongRowsScrollSidewaysInsteadOfWrapping) {
    // The rows carry the dates 2024-03-01 to 2024-03-03 and a description of 120 letters, meant to
    // be wider than the 640 pixel view.
    QString table = u"Date,Description,Amount\n"_qs;
    for (int row = 0; row < 3; ++row)
        table += u"2024-03-0"_qs + QString::number(row + 1) + u","_qs + QString(120, u'x') +
                 u",12.50\n"_qs;
    convert(table);
    ASSERT_TRUE(model->result() && model->result()->output);
    // No conversion is chosen here, so the test rests on the model suggesting a table; this stops
    // it early if another conversion ran.
    ASSERT_TRUE(model->result()->output->startsWith(u"| Date"_qs)) << "not read as a table";
    AssistTextSurface* surface = view->resultSurface();
    EXPECT_EQ(surface->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Lets pending layout work happen before the line counts and the scroll range are read.
    QCoreApplication::processEvents();
    // A block that has not been laid out reports 0 lines, so the check is for at most one line and
    // not exactly one.
    for (QTextBlock block = surface->document()->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.layout()->lineCount(), 1) << block.text().toStdString();
    EXPECT_GT(surface->horizontalScrollBar()->maximum(), 0);
}

TEST_F(ConvertViewTest, FailedReadingInOrangeWithShowWhere) {
    // The comma before the bracket makes this invalid JSON. The steps of convert() are written out
    // because the conversion is chosen by hand and the progress bar must be checked before
    // finish().
    sources = {text(u"Notes"_qs, u"[1,]"_qs)};
    model->setConversionChoice(AssistConversion::formatJSON);
    view->refresh();
    model->schedule();
    EXPECT_TRUE(view->progress()->isVisible());
    finish();
    ASSERT_TRUE(model->result());
    ASSERT_FALSE(model->result()->output);
    EXPECT_EQ(view->summary()->text(), model->result()->summary);
    EXPECT_EQ(view->summary()->accessibleName(), u"Conversion: "_qs + model->result()->summary);
    EXPECT_EQ(summaryColour(), panel::Glass::systemOrange.color());
    EXPECT_EQ(view->summary()->font().weight(), QFont::Medium);
    // The button shows when the result has an error range, not for the missing output alone.
    EXPECT_TRUE(view->showWhereButton()->isVisible());
    EXPECT_TRUE(view->resultSurface()->toPlainText().isEmpty());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_FALSE(view->copyButton()->isEnabled());
    view->showWhereButton()->click();
    EXPECT_EQ(actions.calls, QStringList{u"show"_qs});
}

}  // namespace
}  // namespace tarnix::assist

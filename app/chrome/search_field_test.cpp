/*
 * Drives a SearchField by key presses and checks which SearchCommands come out, whether each key
 * counts as taken, and where the focus goes. One table of key cases serves several tests: it is
 * replayed with the field focused, with a neighbouring list focused, with text selected and with
 * routing switched off, so a new row is checked in each of those states. The table tests call the
 * field's route directly, while the typing tests send key events through Qt so that the text
 * really changes. Further tests cover the accessible names, the styling of the query and the
 * titles of the result sorts.
 */
#include "chrome/search_field.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <optional>
#include <vector>

#include "results/result_sort.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using Kind = SearchCommand::Kind;

// A window with the field and a list beside it, the field's commands
// recorded.
class SearchFieldTest : public ::testing::Test {
  protected:
    // The field is created before the list, and Qt's default Tab order follows creation, so Tab
    // leads from the field to the list; the full keyboard access test relies on this. Every test
    // starts with the field focused.
    SearchFieldTest() {
        auto* row = new QHBoxLayout(&window);
        field = new SearchField(&window);
        list = new QListView(&window);
        row->addWidget(field);
        row->addWidget(list);
        field->commandHandler = [this](const SearchCommand& c) { sent.push_back(c); };
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() gives a widget only in an active window, so the focus call
        // below would time out if this wait were left out.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        focus(field);
    }

    // Waits up to 5 seconds until the focus has really moved, since route decides by the focus:
    // Space, for example, is a command only while the list has it.
    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 5000));
    }

    // What one key press does: taken or not, and the commands it sent.
    bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        // Clearing first means sent holds the commands of this press alone. The event goes
        // straight to route and is never delivered to the widget, so a key that is not taken
        // leaves the text and the selection as they were, and a whole table can run against one
        // field state.
        sent.clear();
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        return field->route(&event);
    }

    // Members are initialised in the order of their declaration, so app must stay above window: Qt
    // needs the application object before the first QWidget is constructed.
    struct App {
        App() { panelTestApp(); }
    } app;
    QWidget window;
    // Both widgets belong to window through Qt's parent link and are deleted with it, so these
    // pointers own nothing.
    SearchField* field = nullptr;
    QListView* list = nullptr;
    std::vector<SearchCommand> sent;
};

// One row of the key table. The name is what a failure prints, so it says what the key is expected
// to do.
struct RouteCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<SearchCommand> command;  // none: not taken
};

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

// For commands that carry no value; moves, pages and places are built with their own factories in
// the table.
SearchCommand cmd(Kind kind) {
    return SearchCommand::plain(kind);
}

// Every key of the panel's map as it reaches the field while the field has
// the focus and no text is selected.
const std::vector<RouteCase>& fieldCases() {
    // Built once and shared. Places count from 0, so Ctrl+1 expects placeAt(0). Shift+Tab is
    // listed as Key_Backtab because Qt reports it so, and Ctrl+Shift+1 appears both as Key_Exclam
    // and as Key_1, since the key code for the shifted digit depends on the keyboard layout.
    static const std::vector<RouteCase> cases{
        {"Enter opens", Qt::Key_Return, kNone, cmd(Kind::open)},
        {"keypad Enter opens", Qt::Key_Enter, Qt::KeypadModifier, cmd(Kind::open)},
        {"Shift+Enter opens", Qt::Key_Return, kShift, cmd(Kind::open)},
        {"Alt+Enter opens", Qt::Key_Return, kAlt, cmd(Kind::open)},
        {"Ctrl+Shift+Enter reveals", Qt::Key_Return, kCtrl | kShift, cmd(Kind::reveal)},
        {"Ctrl+Enter opens in the editor", Qt::Key_Return, kCtrl, cmd(Kind::openInEditor)},
        {"Ctrl+Alt+Enter opens in the editor", Qt::Key_Enter, kCtrl | kAlt,
         cmd(Kind::openInEditor)},
        {"Menu key: context menu", Qt::Key_Menu, kNone, cmd(Kind::contextMenu)},
        {"Shift+F10: context menu", Qt::Key_F10, kShift, cmd(Kind::contextMenu)},
        {"F10 alone is not taken", Qt::Key_F10, kNone, std::nullopt},
        {"Ctrl+Shift+F10 is not taken", Qt::Key_F10, kCtrl | kShift, std::nullopt},
        {"Tab completes", Qt::Key_Tab, kNone, cmd(Kind::complete)},
        {"Shift+Tab is not taken", Qt::Key_Backtab, kShift, std::nullopt},
        {"Space types in the field", Qt::Key_Space, kNone, std::nullopt},
        {"Ctrl+Delete trashes", Qt::Key_Delete, kCtrl, cmd(Kind::trash)},
        {"Delete edits the text", Qt::Key_Delete, kNone, std::nullopt},
        {"Backspace edits the text", Qt::Key_Backspace, kNone, std::nullopt},
        {"Ctrl+Backspace deletes a word", Qt::Key_Backspace, kCtrl, std::nullopt},
        {"Escape dismisses", Qt::Key_Escape, kNone, cmd(Kind::dismiss)},
        {"Ctrl+Escape dismisses", Qt::Key_Escape, kCtrl, cmd(Kind::dismiss)},
        {"Home selects the first row", Qt::Key_Home, kNone, cmd(Kind::first)},
        {"Shift+End selects the last row", Qt::Key_End, kShift, cmd(Kind::last)},
        {"Page Up", Qt::Key_PageUp, kNone, SearchCommand::pageBy(-1)},
        {"Page Down", Qt::Key_PageDown, kCtrl, SearchCommand::pageBy(1)},
        {"Down moves", Qt::Key_Down, kNone, SearchCommand::moveBy(1, false)},
        {"Shift+Down extends", Qt::Key_Down, kShift, SearchCommand::moveBy(1, true)},
        {"Alt+Down moves without extending", Qt::Key_Down, kAlt, SearchCommand::moveBy(1, false)},
        {"Shift+Up extends upwards", Qt::Key_Up, kShift, SearchCommand::moveBy(-1, true)},
        {"Left is not taken", Qt::Key_Left, kNone, std::nullopt},
        {"a letter types", Qt::Key_A, kNone, std::nullopt},
        {"Ctrl+C copies the paths", Qt::Key_C, kCtrl, cmd(Kind::copyPath)},
        {"Ctrl+Shift+C copies the snippet", Qt::Key_C, kCtrl | kShift, cmd(Kind::copySnippet)},
        {"Ctrl+G finds the next", Qt::Key_G, kCtrl, cmd(Kind::findNext)},
        {"Ctrl+Shift+G finds the previous", Qt::Key_G, kCtrl | kShift, cmd(Kind::findPrevious)},
        {"Ctrl+O open with", Qt::Key_O, kCtrl, cmd(Kind::openWith)},
        {"Ctrl+Shift+O open with", Qt::Key_O, kCtrl | kShift, cmd(Kind::openWith)},
        {"Ctrl+I info", Qt::Key_I, kCtrl, cmd(Kind::info)},
        {"Ctrl+Z undo", Qt::Key_Z, kCtrl, cmd(Kind::undo)},
        {"Ctrl+R related", Qt::Key_R, kCtrl, cmd(Kind::related)},
        {"Ctrl+T tags", Qt::Key_T, kCtrl, cmd(Kind::tags)},
        {"Ctrl+E edit", Qt::Key_E, kCtrl, cmd(Kind::toggleEdit)},
        {"Ctrl+S save", Qt::Key_S, kCtrl, cmd(Kind::save)},
        {"Ctrl+P pins a clipboard row", Qt::Key_P, kCtrl, cmd(Kind::pinClipboard)},
        {"Ctrl+Alt+Shift+P pins a clipboard row", Qt::Key_P, kCtrl | kAlt | kShift,
         cmd(Kind::pinClipboard)},
        {"Ctrl+comma settings", Qt::Key_Comma, kCtrl, cmd(Kind::settings)},
        {"Ctrl+J assist", Qt::Key_J, kCtrl, cmd(Kind::assist)},
        {"Ctrl+Shift+J assist with the selection", Qt::Key_J, kCtrl | kShift,
         cmd(Kind::assistWithSelection)},
        {"Ctrl+1 first place", Qt::Key_1, kCtrl, SearchCommand::placeAt(0)},
        {"Ctrl+2 second place", Qt::Key_2, kCtrl, SearchCommand::placeAt(1)},
        {"Ctrl+3 third place", Qt::Key_3, kCtrl, SearchCommand::placeAt(2)},
        {"Ctrl+Shift+1 is not taken", Qt::Key_Exclam, kCtrl | kShift, std::nullopt},
        {"Ctrl+Shift+digit key is not taken", Qt::Key_1, kCtrl | kShift, std::nullopt},
        {"Ctrl+4 is not taken", Qt::Key_4, kCtrl, std::nullopt},
        {"Ctrl+A selects the text", Qt::Key_A, kCtrl, std::nullopt},
        {"Ctrl+V pastes", Qt::Key_V, kCtrl, std::nullopt},
    };
    return cases;
}

TEST_F(SearchFieldTest, EveryKeyOfTheMapInTheField) {
    for (const RouteCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press(c.key, c.mods), c.command.has_value());
        if (c.command) {
            // Compares the whole vector, so a key that sends its command twice, or a second
            // command with it, fails too.
            EXPECT_EQ(sent, std::vector<SearchCommand>{*c.command});
        } else {
            // A key that is not taken must send nothing: otherwise it would run a command and also
            // reach the field as ordinary input.
            EXPECT_TRUE(sent.empty());
        }
    }
}

// With the list focused the same keys give the same commands, except that
// Space now opens Quick Look.
TEST_F(SearchFieldTest, TheListFocusedAndSelectedText) {
    focus(list);
    for (const RouteCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        // Only the Space row differs here. The command is wrapped in std::optional so that both
        // arms of the conditional have the same type.
        const std::optional<SearchCommand> expected =
            c.key == Qt::Key_Space ? std::optional(cmd(Kind::quickLook)) : c.command;
        EXPECT_EQ(press(c.key, c.mods), expected.has_value());
        if (expected) {
            EXPECT_EQ(sent, std::vector<SearchCommand>{*expected});
        }
    }

    // Selected text in the field: Ctrl+C copies it while the field has the
    // focus; from the list it still copies the paths.
    field->setText(QStringLiteral("report"));
    // The text is selected while the list still has the focus, which shows that a selection alone
    // doesn't change Ctrl+C; the field must have the focus as well.
    field->selectAll();
    EXPECT_TRUE(press(Qt::Key_C, kCtrl));
    EXPECT_EQ(sent, std::vector<SearchCommand>{cmd(Kind::copyPath)});
    focus(field);
    // Selected again because a change of focus may alter a line edit's selection, and the next
    // check needs one.
    field->selectAll();
    EXPECT_FALSE(press(Qt::Key_C, kCtrl));
    // Only plain Ctrl+C gives way to the selection; with Shift it still copies the snippet.
    EXPECT_TRUE(press(Qt::Key_C, kCtrl | kShift));
    EXPECT_EQ(sent, std::vector<SearchCommand>{cmd(Kind::copySnippet)});
    for (const RouteCase& c : fieldCases()) {
        // The C rows were checked above, and Ctrl+C now differs from its row. The other keys must
        // behave as they do without a selection.
        if (c.key == Qt::Key_C) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(press(c.key, c.mods), c.command.has_value());
    }
}

TEST_F(SearchFieldTest, OffNoHandlerAndFullKeyboardAccess) {
    // Off (the assistant view): the field is a plain field.
    field->routesSearchCommands = false;
    // Even Enter, Escape and the arrows must be left alone here, so that the plain field handles
    // them itself.
    for (const RouteCase& c : fieldCases()) EXPECT_FALSE(press(c.key, c.mods)) << c.name;
    field->routesSearchCommands = true;

    // Without a handler the routed keys are still taken.
    field->commandHandler = nullptr;
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(press(Qt::Key_Down));
    // A missing handler must not make the field swallow everything: a letter is still left to
    // typing.
    EXPECT_FALSE(press(Qt::Key_A));
    field->commandHandler = [this](const SearchCommand& c) { sent.push_back(c); };

    // Tab moves the focus and never completes; Shift+Tab moves it back.
    field->fullKeyboardAccess = true;
    EXPECT_TRUE(press(Qt::Key_Tab));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(QApplication::focusWidget(), list);
    // The press goes through the field's route although the list has the focus now, so the step
    // back has to start from the focused widget for the field to be reached.
    EXPECT_TRUE(press(Qt::Key_Backtab, kShift));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// A screen reader reads the field's clear button as a button: it needs a
// name; clicking it empties the field.
TEST_F(SearchFieldTest, TheClearButtonHasAName) {
    field->setText(QStringLiteral("invoice"));
    // Lets Qt handle what setText left pending before the button is looked up, as the search below
    // accepts only a visible one.
    QApplication::processEvents();
    QToolButton* clear = nullptr;
    for (QToolButton* b : field->findChildren<QToolButton*>())
        if (b->isVisible() && b->accessibleName() == QStringLiteral("Clear text")) clear = b;
    // Stops the test here when no button matched; the click below would go through a null pointer.
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(field->text().isEmpty());
}

// Each part of the field a screen reader lists has a name; the magnifier,
// which does nothing when pressed, is read as a picture, not a button.
TEST_F(SearchFieldTest, EveryPartOfTheFieldReadsWithAName) {
    field->setText(QStringLiteral("invoice"));
    QApplication::processEvents();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(face, nullptr);
    std::vector<std::pair<QAccessible::Role, std::string>> parts;
    // Collects role and name in the order a screen reader meets them. The comparison below covers
    // order and count, so an added part without a name fails the test as well.
    for (int i = 0; i < face->childCount(); ++i)
        parts.emplace_back(face->child(i)->role(),
                           face->child(i)->text(QAccessible::Name).toStdString());
    const std::vector<std::pair<QAccessible::Role, std::string>> expected = {
        {QAccessible::Button, "Clear text"}, {QAccessible::Graphic, "Search"}};
    EXPECT_EQ(parts, expected);
}

// Keys sent to the field itself: Space and letters type, Ctrl+Backspace
// deletes a word, Tab and Escape become commands instead of moving the focus.
TEST_F(SearchFieldTest, TypingStaysTyping) {
    // These keys are delivered as events, unlike those of press, so the test covers the way from
    // the widget's event handling to route and back to normal editing.
    QTest::keyClicks(field, QStringLiteral("hello world"));
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("hello "));
    sent.clear();
    QTest::keyClick(field, Qt::Key_Tab);
    QTest::keyClick(field, Qt::Key_Escape);
    // Tab comes first and Escape second, each exactly once; the check after it shows that Tab did
    // not also move the focus.
    EXPECT_EQ(sent, (std::vector<SearchCommand>{cmd(Kind::complete), cmd(Kind::dismiss)}));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// Styling leaves the text and the caret alone; a rejected filter is
// underlined.
TEST_F(SearchFieldTest, PresentationKeepsTextAndCaret) {
    // "report" takes bytes 0 to 5 and the space byte 6, so the filter begins at byte 7. The caret
    // is put at 3, inside the first word, where a styling step that set the text anew would be
    // noticed.
    field->setText(QStringLiteral("report size:>zz"));
    field->setCursorPosition(3);
    field->applyPresentation(0);
    EXPECT_EQ(field->text(), QStringLiteral("report size:>zz"));
    EXPECT_EQ(field->cursorPosition(), 3);
    // Reads the presentation afresh at each call, so the same check serves before and after the
    // error is set.
    const auto underlined = [&] {
        return std::any_of(
            field->presentation().formats.begin(), field->presentation().formats.end(),
            [](const QTextLayout::FormatRange& r) { return r.format.fontUnderline(); });
    };
    EXPECT_FALSE(underlined());
    // The error position counts from 1, so byte 7 is passed as 8 and 0 stays free to mean no
    // error.
    field->applyPresentation(8);  // the filter starts at byte 7
    EXPECT_TRUE(underlined());
    EXPECT_EQ(field->presentedFilterError(), 8u);
    EXPECT_EQ(field->cursorPosition(), 3);
    // Typing after styling edits the text as usual.
    field->setCursorPosition(6);
    // The caret at 6 is just behind "report", so the letter lands inside styled text and ahead of
    // the underlined filter.
    QTest::keyClicks(field, QStringLiteral("s"));
    EXPECT_EQ(field->text(), QStringLiteral("reports size:>zz"));
}

// Matching is exact: another case or an empty title gives no sort. The loop takes each sort to its
// title and back, so two sorts sharing a title, or one whose title isn't recognised, would fail.
TEST(ResultSortTest, TitlesNameTheCasesExactly) {
    EXPECT_EQ(resultSortFromTitle("Relevance"), ResultSort::relevance);
    EXPECT_EQ(resultSortFromTitle("Modified"), ResultSort::modified);
    EXPECT_EQ(resultSortFromTitle("relevance"), std::nullopt);
    EXPECT_EQ(resultSortFromTitle(""), std::nullopt);
    for (ResultSort sort : kAllResultSorts)
        EXPECT_EQ(resultSortFromTitle(resultSortTitle(sort)), sort);
}

}  // namespace
}  // namespace tarnix::panel

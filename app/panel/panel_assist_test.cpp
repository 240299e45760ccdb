// The panel's assistant view through its keys: Ctrl+J and Ctrl+Shift+J with
// and without a selection, the ask card, both texts kept across switches,
// the chrome of each view, Escape, and the assistant's keys handed on.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "chrome/footer_bar.h"
#include "chrome/search_field.h"
#include "engine_client/fake_search_backend.h"
#include "panel/ask_selection_card_host.h"
#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_test_home.h"
#include "panel/tarnix_panel.h"
#include "platform/appearance/fake_appearance.h"
#include "platform/window/fake_window_system.h"
#include "results/results_table.h"
#include "style/glass.h"
#include "testing/fake_action_service.h"
#include "testing/fake_assist_link.h"
#include "testing/fake_settings_opener.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using engine_client::Hit;

Hit hitAt(const std::string& path, std::uint32_t kind = 1, std::uint16_t flags = 0) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.score = 500;
    h.kind = kind;
    h.hitFlags = flags;
    return h;
}

class PanelAssistTest : public ::testing::Test, protected PanelTestHome {
  protected:
    PanelAssistTest() {
        panelTestApp();
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.actions = &actions;
        o.watchScreenLock = false;
        o.dismissOnClickOutside = false;
        o.assist = &assist;
        o.settings = &settings;
        controller = std::make_unique<PanelController>(std::move(o));
        controller->show();
    }

    SearchField* field() const { return controller->searchField(); }
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(field(), k, m);
    }
    void ctrlJ() { key(Qt::Key_J, Qt::ControlModifier); }
    void ctrlShiftJ() { key(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier); }
    void selectOnly(Hit hit) {
        type(QStringLiteral("plan"));
        ASSERT_TRUE(backend.publish({std::move(hit)}));
        ASSERT_EQ(controller->session().hits().size(), 1u);
        if (controller->session().selection().all.empty()) controller->resultsTable()->select(0);
        ASSERT_FALSE(controller->session().selection().all.empty());
    }
    bool assistShown() const { return controller->activeView() == PanelView::assist; }

    // A card that is one field: Escape closes it through the host, Return counts.
    struct CardField : QLineEdit {
        using QLineEdit::QLineEdit;
        std::function<void()> close;
        int returns = 0;
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_Escape && close) return close();
            if (e->key() == Qt::Key_Return) ++returns;
            QLineEdit::keyPressEvent(e);
        }
    };
    // Makes the panel again with `link` as its assistant and a card that is
    // one field, which `card` follows.
    void useFieldCard(FakeAssistLink& link, QPointer<CardField>& card) {
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.watchScreenLock = false;
        o.dismissOnClickOutside = false;
        o.assist = &link;
        o.askCard = [&card](QWidget* parent) {
            auto* view = new CardField(parent);
            card = view;
            AskCard made;
            made.view = view;
            made.show = [view](const QUrl&, std::function<void()> onClose) {
                view->close = std::move(onClose);
            };
            return made;
        };
        controller.reset();
        controller = std::make_unique<PanelController>(std::move(o));
        controller->show();
    }
    // Clicks the list's row of `path`, as the user chooses it.
    void clickRowOf(const std::string& path) {
        QCoreApplication::processEvents();  // the list lays its rows out
        ResultsTable* table = controller->resultsTable();
        for (int row = 0; row < static_cast<int>(table->rows().size()); ++row) {
            const Hit* hit = table->model().hitAt(row);
            if (!hit || hit->path != path) continue;
            QListView* view = table->tableView();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(table->model().index(row)).center());
            return;
        }
        ADD_FAILURE() << "no row of " << path;
    }

    FakeAssistLink assist;  // outlives the panel, which owns its views
    FakeSettingsOpener settings;
    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    FakeActionService actions;
    std::unique_ptr<PanelController> controller;
};

TEST_F(PanelAssistTest, BothTextsSurviveARoundTrip) {
    type(QStringLiteral("report"));
    ctrlJ();  // nothing selected: straight to the assistant
    ASSERT_TRUE(assistShown());
    EXPECT_EQ(field()->text(), QString());
    type(QStringLiteral("what is due?"));
    EXPECT_EQ(assist.draft, QStringLiteral("what is due?"));
    ctrlJ();
    EXPECT_FALSE(assistShown());
    EXPECT_EQ(field()->text(), QStringLiteral("report"));
    EXPECT_EQ(backend.queries.back(), "report") << "the search runs again";
    ctrlJ();
    ASSERT_TRUE(assistShown());
    EXPECT_EQ(field()->text(), QStringLiteral("what is due?"));
    EXPECT_EQ(
        actions.announced.back(),
        QStringLiteral("Ask Tarnix. Add context on the left, type a question, and press Return."));
}

TEST_F(PanelAssistTest, CtrlJWithAFileShowsTheCardThenTheAssistant) {
    selectOnly(hitAt("/t/plan.md"));
    ctrlJ();
    EXPECT_FALSE(assistShown());
    AskSelectionCardHost* host = controller->askHost();
    ASSERT_TRUE(host->isShowingCard());
    EXPECT_EQ(host->card()->objectName(), QStringLiteral("askCardPlaceholder"));
    ctrlJ();
    EXPECT_TRUE(assistShown());
    EXPECT_FALSE(host->isShowingCard());
    EXPECT_TRUE(assist.attached.empty()) << "the card's way in attaches nothing";
}

TEST_F(PanelAssistTest, ThePlaceholderCloseHidesTheCardAndFocusesTheField) {
    selectOnly(hitAt("/t/plan.md"));
    ctrlJ();
    AskSelectionCardHost* host = controller->askHost();
    ASSERT_TRUE(host->isShowingCard());
    auto* close = host->card()->findChild<QAbstractButton*>();
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(host->isShowingCard());
    EXPECT_FALSE(assistShown());
}

TEST_F(PanelAssistTest, AFactoryCardGetsTheFileAndTheCloseHandler) {
    QUrl given;
    std::function<void()> closeHandler;
    PanelController::Options o;
    o.engine = &backend;
    o.store = store.get();
    o.watchScreenLock = false;
    o.dismissOnClickOutside = false;
    o.assist = &assist;
    o.askCard = [&](QWidget* parent) {
        AskCard card;
        card.view = new QWidget(parent);
        card.show = [&](const QUrl& file, std::function<void()> onClose) {
            given = file;
            closeHandler = std::move(onClose);
        };
        return card;
    };
    controller.reset();
    FakeAssistLink other;
    o.assist = &other;
    controller = std::make_unique<PanelController>(std::move(o));
    controller->show();
    selectOnly(hitAt("/t/plan.md"));
    ctrlJ();
    EXPECT_EQ(given, QUrl::fromLocalFile(QStringLiteral("/t/plan.md")));
    ASSERT_TRUE(closeHandler);
    closeHandler();
    EXPECT_FALSE(controller->askHost()->isShowingCard());
    controller.reset();
}

TEST_F(PanelAssistTest, TheCardKeepsItsTypingReturnAndEscapeButNotTheCtrlKeys) {
    QPointer<CardField> card;
    FakeAssistLink other;
    useFieldCard(other, card);
    selectOnly(hitAt("/t/plan.md"));
    ctrlJ();
    ASSERT_TRUE(card);
    QApplication::setActiveWindow(controller->panel());
    card->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), card);
    QTest::keyClicks(card, QStringLiteral("due?"));
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_EQ(card->text(), QStringLiteral("due?"));
    EXPECT_EQ(card->returns, 1) << "Return is the card's, not the list's";
    QTest::keyClick(card, Qt::Key_Escape);
    EXPECT_FALSE(controller->askHost()->isShowingCard());
    EXPECT_TRUE(controller->isVisible()) << "Escape closed the card, not the panel";
    EXPECT_EQ(field()->text(), QStringLiteral("plan")) << "the query is kept";

    // Ctrl+J from inside the card still goes on to the assistant.
    ctrlJ();
    ASSERT_TRUE(card);
    card->setFocus();
    QTest::keyClick(card, Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(assistShown());
    controller.reset();
}

TEST_F(PanelAssistTest, TheIndexChangingLeavesTheCardUntilTheUserChoosesAnotherRow) {
    // The same query answered again while the user types in the card: files
    // changed elsewhere, the rows moved, or the card's own file went away.
    const auto topHit = [](const std::string& path) {
        Hit h = hitAt(path);
        h.score = 950;
        return h;
    };
    struct Case {
        const char* name;
        std::vector<Hit> again;
        std::string chosen;  // the row the user then chooses
    };
    const Case cases[] = {
        {"a file made elsewhere",
         {hitAt("/t/other.md"), hitAt("/t/plan.md"), hitAt("/t/new.txt")},
         "/t/other.md"},
        {"the rows in another order", {topHit("/t/other.md"), hitAt("/t/plan.md")}, "/t/other.md"},
        {"the card's file gone", {topHit("/t/other.md"), hitAt("/t/notes.md")}, "/t/notes.md"},
    };
    for (const Case& c : cases) {
        QPointer<CardField> card;
        useFieldCard(assist, card);
        type(QStringLiteral("plan"));
        Hit plan = hitAt("/t/plan.md");
        plan.score = 900;  // the best hit: selected
        ASSERT_TRUE(backend.publish({plan, hitAt("/t/other.md")})) << c.name;
        ASSERT_EQ(controller->session().selection().all.front().path, "/t/plan.md") << c.name;
        ctrlJ();
        ASSERT_TRUE(card) << c.name;
        QApplication::setActiveWindow(controller->panel());
        card->setFocus();
        QTest::keyClicks(card, QStringLiteral("what is"));

        for (int round = 0; round < 3; ++round) {
            controller->contentDidChange();
            ASSERT_TRUE(backend.publish(c.again)) << c.name;
        }
        EXPECT_TRUE(controller->askHost()->isShowingCard()) << c.name;
        ASSERT_TRUE(card) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), card) << c.name;
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" due?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(card->text(), QStringLiteral("what is due?")) << c.name;
        EXPECT_EQ(card->returns, 1) << c.name << ": Return is the question's";
        EXPECT_EQ(field()->text(), QStringLiteral("plan")) << c.name;

        // Choosing another row is the user's: the card gives way to its preview.
        clickRowOf(c.chosen);
        EXPECT_FALSE(controller->askHost()->isShowingCard()) << c.name;
    }
}

TEST_F(PanelAssistTest, SelectionMessagesAndAttaching) {
    struct Case {
        const char* name;
        std::optional<Hit> hit;
        std::optional<QString> message;
        std::vector<QUrl> attached;
    };
    const Case cases[] = {
        {"nothing selected",
         std::nullopt,
         QStringLiteral("No file was selected in search. Add a document with Ctrl+O."),
         {}},
        {"a folder",
         hitAt("/t/Projects", 2),
         QStringLiteral("“Projects” is a folder. Choose a text document."),
         {}},
        {"a file",
         hitAt("/t/plan.md"),
         std::nullopt,
         {QUrl::fromLocalFile(QStringLiteral("/t/plan.md"))}},
    };
    for (const Case& c : cases) {
        assist.contextMessage.reset();
        assist.attached.clear();
        peer(controller).showSearch();
        field()->clear();
        if (c.hit) selectOnly(*c.hit);
        ctrlShiftJ();
        EXPECT_TRUE(assistShown()) << c.name;
        EXPECT_EQ(assist.contextMessage, c.message) << c.name;
        if (c.attached.empty()) {
            EXPECT_TRUE(assist.attached.empty()) << c.name;
        } else {
            ASSERT_EQ(assist.attached.size(), 1u) << c.name;
            EXPECT_EQ(assist.attached.front(), c.attached) << c.name;
        }
    }
}

TEST_F(PanelAssistTest, FoldersAndDeletedFilesGoStraightToTheAssistant) {
    for (const Hit& hit : {hitAt("/t/Projects", 2), hitAt("/t/gone.txt", 1, 0x10)}) {
        peer(controller).showSearch();
        field()->clear();
        selectOnly(hit);
        ctrlJ();
        EXPECT_TRUE(assistShown()) << hit.path;
        EXPECT_FALSE(controller->askHost()->isShowingCard()) << hit.path;
    }
}

TEST_F(PanelAssistTest, ChromePerView) {
    const auto visible = [this](QWidget* w) { return w && w->isVisibleTo(controller->panel()); };
    EXPECT_FALSE(visible(assist.view()));
    EXPECT_FALSE(visible(assist.modeControl()));
    EXPECT_TRUE(visible(peer(controller).footer()));
    EXPECT_TRUE(visible(peer(controller).history().button()));
    ctrlJ();
    EXPECT_TRUE(visible(assist.view()));
    EXPECT_TRUE(visible(assist.modeControl()));
    EXPECT_FALSE(visible(peer(controller).footer()));
    EXPECT_FALSE(visible(peer(controller).history().button()));
    EXPECT_FALSE(visible(controller->resultsTable()));
    EXPECT_FALSE(field()->routesSearchCommands);
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Ask about your context…"));
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Ask Tarnix"));
    EXPECT_GE(assist.transcriptVersion, 1);
    ctrlJ();
    EXPECT_FALSE(visible(assist.view()));
    EXPECT_FALSE(visible(assist.modeControl()));
    EXPECT_TRUE(visible(peer(controller).footer()));
    EXPECT_TRUE(field()->routesSearchCommands);
    EXPECT_EQ(field()->accessibleName(), QStringLiteral("Search files"));
    EXPECT_EQ(actions.announced.back(), QStringLiteral("Search files"));
}

TEST_F(PanelAssistTest, KeysEscapeAndHidingKeepTheSession) {
    ctrlJ();
    type(QStringLiteral("why?"));
    // The assistant gets the keys the panel does not keep.
    assist.keys.clear();
    key(Qt::Key_3, Qt::ControlModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(assist.keys,
              (std::vector<QKeyCombination>{QKeyCombination(Qt::ControlModifier, Qt::Key_3),
                                            QKeyCombination(Qt::Key_Return)}));
    // Escape closes an inspector first, then hides the panel.
    assist.inspectorsOpen = 1;
    key(Qt::Key_Escape);
    EXPECT_TRUE(controller->isVisible());
    key(Qt::Key_Escape);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(assist.escapes, 2);
    // Shown again: still the assistant, the question in the field.
    field()->clear();
    controller->show();
    EXPECT_TRUE(assistShown());
    EXPECT_EQ(field()->text(), QStringLiteral("why?"));
    // A handed-over search returns to the search view.
    controller->show(QStringLiteral("plan"));
    EXPECT_FALSE(assistShown());
    EXPECT_FALSE(assist.view()->isVisibleTo(controller->panel()));
}

TEST_F(PanelAssistTest, TheHostHooks) {
    ctrlJ();
    ASSERT_TRUE(assist.host);
    EXPECT_EQ(assist.host->hostWindow(), controller->panel());
    QApplication::setActiveWindow(controller->panel());
    controller->resultsTable()->setFocus();
    EXPECT_FALSE(assist.host->questionIsFocused());
    assist.host->focusQuestion();
    EXPECT_TRUE(assist.host->questionIsFocused());
    assist.host->openAssistSettings();
    EXPECT_EQ(settings.opened, std::vector<std::string>{"assist"});
    // The field shows the draft: a sent question leaves it empty.
    type(QStringLiteral("what is due?"));
    assist.host->showQuestion(QString());
    EXPECT_EQ(field()->text(), QString());
    ctrlJ();
    assist.host->showQuestion(QStringLiteral("late"));
    EXPECT_EQ(field()->text(), QString()) << "the search's own text is not the draft";
    ctrlJ();
    assist.host->setModalPresented(true);
    EXPECT_TRUE(peer(controller).isPresentingModal());
    assist.host->setModalPresented(false);
    assist.host->dismissOverlay();
    EXPECT_FALSE(controller->isVisible());
    // The assistant outlives the panel: its host goes with the panel.
    controller.reset();
    EXPECT_EQ(assist.host, nullptr);
}

// The desktop turns dark while the assistant is open: the question is drawn
// in the dark look's ink from its first character on (no style of the last
// query stays on the first characters), and so is the magnifier.
TEST_F(PanelAssistTest, TheQuestionFollowsADarkDesktop) {
    platform::FakeAppearance appearance;
    appearance.set(platform::ColorScheme::light, false);
    Glass::setAppearance(&appearance);
    PanelController::Options o;
    o.engine = &backend;
    o.store = store.get();
    o.windows = &windows;
    o.watchScreenLock = false;
    o.dismissOnClickOutside = false;
    o.assist = &assist;
    controller.reset();
    controller = std::make_unique<PanelController>(std::move(o));
    controller->show();
    type(QStringLiteral("report kind:pdf"));
    ASSERT_TRUE(backend.publish({hitAt("/t/report.pdf")}));  // the query is styled
    ctrlJ();
    type(QStringLiteral("When is the rent due"));
    appearance.set(platform::ColorScheme::dark, false);
    // The darkest pixel drawn in the field: dark ink would be near black.
    const auto darkest = [&](QRect area) {
        const QImage drawn = field()->grab(area).toImage();
        int least = 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (const QColor c = drawn.pixelColor(x, y); c.alpha() == 255)
                    least = std::min(least, c.lightness());
        return least;
    };
    const QRect text = field()->rect().adjusted(40, 0, -field()->width() / 2, 0);
    const QRect magnifier(0, 0, 36, field()->height());
    // The field lies on the panel's dark glass, which the grab does not
    // draw: only ink is opaque here.
    EXPECT_GT(darkest(text), 100) << "every character in light ink";
    EXPECT_GT(darkest(magnifier), 60) << "the magnifier too";
    Glass::setAppearance(nullptr);
}

// A dialog over the panel (the file dialog of Ctrl+O) takes the focus; when
// it closes, the window manager may hand the keyboard to another window, or
// the toolkit may report the panel's loss late: the panel takes the keyboard
// back rather than hiding, and a later click outside hides it again.
TEST_F(PanelAssistTest, TheFocusLostAroundADialogKeepsThePanel) {
    PanelController::Options o;
    o.engine = &backend;
    o.store = store.get();
    o.windows = &windows;
    o.watchScreenLock = false;
    o.assist = &assist;  // dismissOnClickOutside: the default
    controller.reset();
    controller = std::make_unique<PanelController>(std::move(o));
    controller->show();
    ctrlJ();
    ASSERT_TRUE(assist.host);
    auto focusLost = [&] {
        controller->panel()->events()->focusLost();
        QCoreApplication::processEvents();
    };
    const WId panel = controller->panel()->winId();
    auto panelActivations = [&] {
        return std::count_if(windows.activations.begin(), windows.activations.end(),
                             [&](const auto& a) { return a.window == std::uintptr_t(panel); });
    };

    assist.host->setModalPresented(true);
    focusLost();  // to the dialog
    EXPECT_TRUE(controller->isVisible());
    const auto before = panelActivations();
    assist.host->setModalPresented(false);
    EXPECT_GT(panelActivations(), before) << "the panel asks for the keyboard back";
    focusLost();  // the late loss as the dialog goes
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(assistShown());
    EXPECT_GT(panelActivations(), before + 1) << "and again for a loss while it settles";

    QTest::qWait(int(PanelControllerTestPeer::kModalSettle.count()) + 200);
    focusLost();  // a click outside
    EXPECT_FALSE(controller->isVisible());

    // A dialog that closes while the panel is hidden does not bring it back.
    controller->show();
    assist.host->setModalPresented(true);
    controller->dismiss(false, false);
    const auto hidden = panelActivations();
    assist.host->setModalPresented(false);
    focusLost();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(panelActivations(), hidden);
}

TEST_F(PanelAssistTest, TearDownStopsTheAnswerBeingGiven) {
    ctrlJ();
    EXPECT_EQ(assist.stops, 0) << "hiding alone stops nothing";
    controller->dismiss(true, true);
    EXPECT_EQ(assist.stops, 0);
    controller->tearDown();
    EXPECT_EQ(assist.stops, 1);
}

}  // namespace
}  // namespace tarnix::panel

// The assistant's answers and tools as a keyboard user meets them in the
// real program, offscreen in a fresh home, against a scripted Ollama server
// on loopback whose answers each test queues: citations judged by the claim
// they end, the Check pane's two menus, the Assist settings taking effect
// for the next question, the "Ask about this file" card over a file that
// gives no text, amounts too long to add, Copy Answer after a failed or
// stopped answer, Delete on a source, and the units and word counts of the
// Convert and Compare panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "actions/announcer.h"
#include "application.h"
#include "application_test_home.h"
#include "application_test_keys.h"
#include "assist/calculation/pane/amount_cell.h"
#include "assist/calculation/pane/amount_table.h"
#include "assist/calculation/pane/calculation_view.h"
#include "assist/check/pane/check_view.h"
#include "assist/compare_convert/converter.h"
#include "assist/panes/compare_view.h"
#include "assist/panes/comparison_surface.h"
#include "assist/panes/convert_view.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/pop_up.h"
#include "assist/ui/text_surface.h"
#include "assist/window/ask_card.h"
#include "assist/window/context_column.h"
#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/source_row.h"
#include "assist/window/status_bar.h"
#include "assist/window/transcript_surface.h"
#include "chrome/search_field.h"
#include "panel/ask_selection_card_host.h"
#include "panel/panel_controller.h"
#include "panel/tarnix_panel.h"
#include "settings/settings_store.h"
#include "settings_window/settings_window.h"
#include "testing/scripted_http_server.h"

namespace tarnix {
namespace {

// An Ollama server with two models whose answers the test queues, one a
// chat; a chat with none queued fails with HTTP 500. An answer can be held:
// its words are sent and the reply stays open without its end, as a model
// still writing. The model each chat asked for is kept.
class QueuedOllama {
  public:
    QueuedOllama() = default;
    QueuedOllama(const QueuedOllama&) = delete;
    QueuedOllama& operator=(const QueuedOllama&) = delete;

    void answer(std::string text, bool held = false) {
        std::lock_guard lock(mutex_);
        answers_.push_back({std::move(text), held});
    }
    std::vector<std::string> chatModels() const {
        std::lock_guard lock(mutex_);
        return models_;
    }
    std::string url() const { return server.url(); }

  private:
    struct Answer {
        std::string text;
        bool held = false;
    };
    testing::ScriptedReply reply(const testing::RecordedRequest& r) {
        static const std::vector<std::string> kModels{"llama3.2:latest", "qwen2.5:7b"};
        if (r.path != "/api/chat") return testing::ollamaDouble(kModels, "")(r);
        std::optional<Answer> next;
        {
            std::lock_guard lock(mutex_);
            models_.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(r.body))
                                  .object()
                                  .value(QStringLiteral("model"))
                                  .toString()
                                  .toStdString());
            if (!answers_.empty()) {
                next = answers_.front();
                answers_.pop_front();
            }
        }
        if (!next) return testing::ScriptedReply::text(500, R"({"error":"the model crashed"})");
        testing::ScriptedReply out = testing::ollamaDouble(kModels, next->text)(r);
        if (next->held) {
            out.parts.pop_back();  // no end: the model is still writing
            out.hold = true;
        }
        return out;
    }

    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<std::string> models_;

  public:
    testing::ScriptedHttpServer server{
        [this](const testing::RecordedRequest& r) { return reply(r); }};
};

class AnswersPathTest : public ProgramKeysTest {
  protected:
    static void SetUpTestSuite() { home_ = std::make_unique<FreshHome>(); }
    static void TearDownTestSuite() { home_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(ollama.server.listening());
        previousAnnouncer_ = actions::AccessibilityAnnouncer::install(&announcer);
    }
    void TearDown() override {
        if (application) QGuiApplication::clipboard()->clear();
        application.reset();
        actions::AccessibilityAnnouncer::install(previousAnnouncer_);
    }

    // The program on its settings ("mode" left out: no answer source chosen
    // yet), the panel shown and the assistant opened with Ctrl+J.
    void start(bool modeChosen = true) {
        std::filesystem::create_directories(home.dataFolder());
        // Past the first-run window and this version's what's-new alert,
        // which would take the keyboard.
        std::filesystem::create_directories(home.home() + "/.config/Tarnix");
        ASSERT_TRUE(writeFile(home.home() + "/.config/Tarnix/defaults.ini",
                              "[General]\ntarnix.onboarded=true\ntarnix.whatsNew.version=" +
                                  std::string(TARNIX_VERSION) + "\n"));
        ASSERT_TRUE(writeFile(home.dataFolder() + "/settings.json",
                              R"({"version": 3, "assist": {)" +
                                  std::string(modeChosen ? R"("mode": "local", )" : "") +
                                  R"("localRuntime": "ollama", "ollamaURL": ")" + ollama.url() +
                                  R"(", "ollamaModel": "llama3.2:latest"}})"));
        // The store keeps what it loaded for the process: read this file.
        settings::SettingsStore::resetShared();
        application = std::make_unique<Application>(argc, argv);
        QCoreApplication::processEvents();
        panel = application->panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_NO_FATAL_FAILURE(showPanel());
        press(Qt::Key_J, Qt::ControlModifier);
        ASSERT_EQ(panel->activeView(), panel::PanelView::assist);
    }
    // The shortcut again, after another window took the keyboard.
    void showPanel() {
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel->panel()));
        ASSERT_TRUE(wait([&] { return QApplication::focusWidget() != nullptr; }));
    }

    // Tab from the question field until `is` holds of the focused view.
    bool tabTo(const std::function<bool(QWidget*)>& is) {
        press(Qt::Key_L, Qt::ControlModifier);
        for (int n = 0; n < 60; ++n) {
            press(Qt::Key_Tab);
            if (QWidget* now = QApplication::focusWidget(); now && is(now)) return true;
        }
        return false;
    }
    std::size_t sourceCount() const {
        auto* column = find<assist::AssistContextColumn>();
        return column ? column->rows().size() : 0;
    }
    // Text put on the clipboard and pasted as a source with Ctrl+Shift+V.
    void paste(const QString& text) {
        const std::size_t before = sourceCount();
        QGuiApplication::clipboard()->setText(text);
        press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(wait([&] { return sourceCount() == before + 1; }));
    }
    void ask(const QString& question) {
        press(Qt::Key_L, Qt::ControlModifier);
        QTest::keyClicks(field(), question);
        press(Qt::Key_Return);
    }
    QString transcript() const {
        auto* surface = find<assist::AssistTranscriptSurface>();
        return surface ? surface->document()->toPlainText() : QString();
    }
    // No answer is being given and the transcript holds `text`.
    bool answered(const QString& text) const {
        auto* status = find<assist::AssistStatusBar>();
        return status && !status->stopButton()->isVisible() && transcript().contains(text);
    }
    bool heard(const QString& text) const {
        return std::find(announcer.texts.begin(), announcer.texts.end(), text) !=
               announcer.texts.end();
    }

    static inline std::unique_ptr<FreshHome> home_;
    const FreshHome& home = *home_;
    QueuedOllama ollama;
    actions::RecordingAnnouncer announcer;

  private:
    actions::Announcer* previousAnnouncer_ = nullptr;
};

// Two citations in one sentence, each right for the claim it ends, are not
// flagged; the same sentence with a wrong number flags only the citation
// that ends it.
TEST_F(AnswersPathTest, EachCitationIsJudgedByTheClaimItEnds) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("The monthly fee is EUR 2,450.00.")));
    ASSERT_NO_FATAL_FAILURE(
        paste(QStringLiteral("Either party may end the agreement with 60 days notice.")));

    const QString right = QStringLiteral(
        "The monthly fee is EUR 2,450.00 [P1] and the notice period is 60 days [P2].");
    ollama.answer(right.toStdString());
    ask(QStringLiteral("What are the fee and the notice period?"));
    ASSERT_TRUE(wait([&] { return answered(right); })) << transcript().toStdString();
    EXPECT_FALSE(transcript().contains(QStringLiteral("not in this passage")))
        << transcript().toStdString();

    const QString wrong = QStringLiteral(
        "The monthly fee is EUR 2,450.00 [P1] and the notice period is 90 days [P2].");
    ollama.answer(wrong.toStdString());
    ask(QStringLiteral("Once more?"));
    ASSERT_TRUE(wait([&] { return answered(QStringLiteral("90 days [P2]")); }));
    EXPECT_EQ(transcript().count(QStringLiteral("(not in this passage)")), 1);
    EXPECT_TRUE(transcript().contains(QStringLiteral("90 days [P2] (not in this passage)")));
    EXPECT_TRUE(transcript().contains(QStringLiteral("[P2] is not in this passage")));
}

// Arrowing through the Check pane's brief menu passes over the draft and
// never moves the draft menu, so the check runs on the draft shown.
TEST_F(AnswersPathTest, ArrowingThroughTheBriefNeverMovesTheDraft) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("- Write at most 30 words.\n")));
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("Notes on the garden and the shed.")));
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("My draft has only these few words in it.")));
    press(Qt::Key_5, Qt::ControlModifier);
    assist::AssistCheckView* pane = nullptr;
    ASSERT_TRUE(wait([&] {
        pane = find<assist::AssistCheckView>();
        return pane && pane->draftPicker()->isVisible();
    }));
    assist::AssistPopUpButton* brief = pane->briefPicker();
    assist::AssistPopUpButton* draft = pane->draftPicker();
    const QString drafted = draft->currentText();
    ASSERT_EQ(draft->currentIndex(), 2);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == brief; }));
    for (const auto& [key, shown] :
         {std::pair{Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}}) {
        press(key);
        QCoreApplication::processEvents();
        EXPECT_EQ(brief->currentIndex(), shown);
        EXPECT_EQ(draft->currentText(), drafted) << "the draft menu stays";
    }
}

// A change of "Answer with", the model or the server in Settings decides the
// next question without a restart, and the status line names the model;
// the chooser names only what answers on this computer.
TEST_F(AnswersPathTest, TheAssistSettingsDecideTheNextQuestionWithoutARestart) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("Rent: 950.00 per month.")));
    ask(QStringLiteral("What is the rent?"));
    auto* chooser = find<assist::AssistModeChoiceButton>();
    ASSERT_TRUE(wait([&] { return (chooser = find<assist::AssistModeChoiceButton>()); }));
    EXPECT_FALSE(chooser->accessibleName().contains(QStringLiteral("on-device")))
        << chooser->accessibleName().toStdString();
    for (QLabel* label : find<assist::AssistModeChooser>()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("on-device")))
            << label->text().toStdString();
    EXPECT_TRUE(ollama.chatModels().empty()) << "nothing is sent without an answer source";

    // The settings window takes the keyboard, and the panel, left, hides.
    const auto assistTab = [&]() -> QWidget* {
        application->settingsWindow()->show(int(settings_window::SettingsTab::assist));
        if (!wait([&] { return !panel->isVisible(); })) return nullptr;
        auto* controller = application->settingsWindow()->window();
        return controller ? controller->page(settings_window::SettingsTab::assist) : nullptr;
    };
    const auto named = []<class View>(QWidget* page, const QString& name, View*) -> View* {
        for (View* w : page->findChildren<View*>())
            if (w->accessibleName() == name && w->isVisibleTo(page)) return w;
        return nullptr;
    };
    const auto keysInto = [&](QWidget* view, std::vector<Qt::Key> keys) {
        view->activateWindow();
        view->setFocus(Qt::TabFocusReason);
        for (Qt::Key key : keys) QTest::keyClick(view, key);
    };
    const auto backToThePanel = [&] {
        application->settingsWindow()->window()->window()->close();
        ASSERT_NO_FATAL_FAILURE(showPanel());
        if (panel->activeView() != panel::PanelView::assist) press(Qt::Key_J, Qt::ControlModifier);
        ASSERT_EQ(panel->activeView(), panel::PanelView::assist);
    };
    const auto statusNames = [&](const QString& model) {
        return wait([&] {
            auto* status = find<assist::AssistStatusBar>();
            return status && status->text().contains(model);
        });
    };

    // Settings › Assist: Answer with → Local AI.
    QWidget* page = assistTab();
    ASSERT_TRUE(page);
    auto* answerWith = named(page, QStringLiteral("Answer with"), (QComboBox*)nullptr);
    ASSERT_TRUE(answerWith);
    keysInto(answerWith, {Qt::Key_Down});
    ASSERT_EQ(answerWith->currentText(), QStringLiteral("Local AI"));
    ASSERT_NO_FATAL_FAILURE(backToThePanel());
    EXPECT_TRUE(wait([&] { return !find<assist::AssistModeChooser>(); })) << "the chooser is gone";
    EXPECT_TRUE(statusNames(QStringLiteral("llama3.2:latest")));
    ollama.answer("The rent is 950.00 a month [P1].");
    ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(wait([&] { return answered(QStringLiteral("The rent is 950.00 a month")); }));
    EXPECT_EQ(ollama.chatModels(), std::vector<std::string>{"llama3.2:latest"});

    // Another model, typed into the model field.
    page = assistTab();
    auto* model = named(page, QStringLiteral("Ollama model"), (QLineEdit*)nullptr);
    ASSERT_TRUE(model);
    keysInto(model, {});
    model->selectAll();
    QTest::keyClicks(model, QStringLiteral("qwen2.5:7b"));
    QTest::keyClick(model, Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(backToThePanel());
    EXPECT_TRUE(statusNames(QStringLiteral("qwen2.5:7b")));
    ollama.answer("Still 950.00 [P1].");
    ask(QStringLiteral("And now?"));
    ASSERT_TRUE(wait([&] { return answered(QStringLiteral("Still 950.00")); }));
    EXPECT_EQ(ollama.chatModels().back(), "qwen2.5:7b");

    // Answer with → Choose each time: a new session's question waits.
    page = assistTab();
    answerWith = named(page, QStringLiteral("Answer with"), (QComboBox*)nullptr);
    keysInto(answerWith, {Qt::Key_Up});
    ASSERT_EQ(answerWith->currentText(), QStringLiteral("Choose each time (not set)"));
    ASSERT_NO_FATAL_FAILURE(backToThePanel());
    press(Qt::Key_N, Qt::ControlModifier);
    ask(QStringLiteral("Who are you?"));
    EXPECT_TRUE(wait([&] { return find<assist::AssistModeChoiceButton>() != nullptr; }));
    EXPECT_EQ(ollama.chatModels().size(), 2u) << "nothing more was sent";
}

// "Ask about this file" on a Word document says at once that it gives no
// text, names the file in its field, and sends no question without it; on a
// text file its hints name no key the card does not have.
TEST_F(AnswersPathTest, TheCardSaysAFileGivesNoTextAndItsHintsNameNoPaneKeys) {
    ASSERT_NO_FATAL_FAILURE(start());
    press(Qt::Key_J, Qt::ControlModifier);  // back to the search
    const std::string docs = home.home() + "/docs";
    std::filesystem::create_directories(docs);
    ASSERT_TRUE(writeFile(docs + "/report.docx", std::string("PK\x03\x04", 4) + "word/document"));
    ASSERT_TRUE(writeFile(docs + "/lease.txt", "Rent: 950.00 EUR\nDeposit: 1,900.00 EUR\n"));
    const auto card = [&](const std::string& path) -> assist::AskSelectionCard* {
        panel->askHost()->show(QUrl::fromLocalFile(QString::fromStdString(path)), [] {});
        assist::AskSelectionCard* shown = nullptr;
        wait([&] { return (shown = find<assist::AskSelectionCard>()) != nullptr; });
        return shown;
    };

    assist::AskSelectionCard* docx = card(docs + "/report.docx");
    ASSERT_TRUE(docx);
    EXPECT_EQ(docx->questionField()->accessibleName(),
              QStringLiteral("Question about report.docx"));
    ASSERT_TRUE(wait([&] { return docx->contextLine()->isVisible(); }));
    EXPECT_TRUE(docx->contextLine()->text().contains(QStringLiteral("report.docx")));
    EXPECT_TRUE(docx->contextLine()->text().contains(QStringLiteral("not supported")));
    QTest::keyClicks(docx->questionField(), QStringLiteral("What does it say?"));
    QTest::keyClick(docx->questionField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        docx->contextLine()->text().endsWith(QStringLiteral("Your question was not sent.")));
    EXPECT_EQ(docx->questionField()->text(), QStringLiteral("What does it say?"));
    EXPECT_TRUE(docx->session().turns().empty());
    EXPECT_TRUE(ollama.chatModels().empty()) << "nothing was sent";
    QTest::keyClick(docx->questionField(), Qt::Key_Escape);

    assist::AskSelectionCard* lease = card(docs + "/lease.txt");
    ASSERT_TRUE(lease);
    ollama.answer("The rent and the deposit come to 2,850.00 EUR [P1].");
    QTest::keyClicks(lease->questionField(), QStringLiteral("Please add up the amounts"));
    QTest::keyClick(lease->questionField(), Qt::Key_Return);
    ASSERT_TRUE(wait([&] {
        return lease->transcript()->toPlainText().contains(QStringLiteral("Tarnix adds them up"));
    })) << lease->transcript()->toPlainText().toStdString();
    const QString shown = lease->transcript()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("open Calculate in the assistant")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Ctrl+"))) << shown.toStdString();
}

// Amounts written with more significant digits than can be added exactly
// are named, not left out unsaid, and so is one typed with Ctrl+Shift+A;
// a long amount in the list gives way visibly in its middle.
TEST_F(AnswersPathTest, AmountsTooLongToAddAreSaidAndLongValuesElided) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(
        paste(QStringLiteral("Escrow A: EUR 9999999999999999999999999999999999999.99\n"
                             "Escrow B: EUR 999,999,999,999,999,999,999,999,999,999,999,999.99\n"
                             "Fee: EUR 12.50")));
    press(Qt::Key_2, Qt::ControlModifier);
    assist::AssistCalculationView* pane = nullptr;
    ASSERT_TRUE(wait([&] {
        pane = find<assist::AssistCalculationView>();
        return pane && pane->table()->model()->rowCount() == 2;
    }));
    const QString said = QStringLiteral(
        "“EUR 9999999999999999999999999999999999999.99” has more than 38 significant digits, "
        "too many for Tarnix to add exactly, so it is not listed.");
    ASSERT_TRUE(wait([&] { return pane->result()->toPlainText().contains(said); }))
        << pane->result()->toPlainText().toStdString();

    const QModelIndex escrowB = pane->table()->model()->index(0, 0);
    const auto content = escrowB.data(assist::amountContentRole).value<assist::AmountCellContent>();
    ASSERT_TRUE(content.value.contains(QStringLiteral("999,999,999,999,999")));
    const int width = assist::amountCellGeometry(pane->table()->visualRect(escrowB)).value.width();
    const QString drawn = assist::amountShownValue(content.value, width);
    EXPECT_TRUE(drawn.contains(u'…')) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(content.value.right(3))) << "its currency stays";

    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(wait([&] {
        return pane->table()->editingField() != nullptr &&
               pane->table()->editingField()->hasFocus();
    }));
    QTest::keyClicks(pane->table()->editingField(),
                     QStringLiteral("Escrow C 9999999999999999999999999999999999999.99"));
    press(Qt::Key_Return);
    const QString refused = QStringLiteral(
        "“Escrow C 9999999999999999999999999999999999999.99” has more than 38 significant "
        "digits, too many for Tarnix to add exactly. Type a shorter amount.");
    EXPECT_TRUE(wait([&] { return pane->notice()->isVisible(); }));
    EXPECT_EQ(pane->notice()->text(), refused);
    EXPECT_TRUE(heard(refused));
}

// Copy Answer after a failed question says whose answer it copied; a
// stopped answer is copied with the note that it is incomplete.
TEST_F(AnswersPathTest, CopyAnswerAfterAFailedOrStoppedAnswer) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("Rent: 950.00 per month.")));
    ollama.answer("The rent is 950.00 a month [P1].");
    ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(wait([&] { return answered(QStringLiteral("The rent is 950.00 a month")); }));
    ask(QStringLiteral("What is the deposit?"));  // nothing queued: the server fails
    ASSERT_TRUE(wait([&] {
        return find<assist::AssistRecoveryBar>() &&
               answered(QStringLiteral("What is the deposit?"));
    })) << transcript().toStdString();
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("The rent is 950.00 a month [P1].")));
    EXPECT_TRUE(
        heard(QStringLiteral("Copied the answer to “What is the rent?”, an earlier "
                             "question")));
    EXPECT_FALSE(heard(QStringLiteral("Copied the answer")));

    ollama.answer("The lease runs for two years and", true);
    ask(QStringLiteral("How long is the lease?"));
    ASSERT_TRUE(wait([&] { return transcript().contains(QStringLiteral("two years and")); }));
    press(Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(wait([&] { return answered(QStringLiteral("Stopped.")); }));
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("The lease runs for two years and\n\nStopped. The answer above is "
                             "incomplete."));
    EXPECT_TRUE(heard(QStringLiteral("Copied the answer")));
}

// Delete on a source in the context column says what it removed.
TEST_F(AnswersPathTest, DeleteOnASourceSaysWhatItRemoved) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("Rent: 950.00 per month.")));
    // "Remove " and the title: what the row's remove button is named.
    const QString title =
        find<assist::AssistContextColumn>()->rows().front()->removeButton()->accessibleName().mid(
            7);
    ASSERT_TRUE(tabTo([](QWidget* w) { return qobject_cast<assist::AssistSourceList*>(w); }));
    press(Qt::Key_Delete);
    ASSERT_TRUE(wait([&] { return sourceCount() == 0; }));
    EXPECT_TRUE(heard(QStringLiteral("Removed “") + title + u'”'));
}

// Several unit requests, one a line, are each converted; a word-by-word
// comparison counts words, not the colon before them.
TEST_F(AnswersPathTest, UnitsALineAndWordsCountedWithoutMarks) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("10 km to mi\n5 kg in lb")));
    press(Qt::Key_4, Qt::ControlModifier);
    assist::AssistConvertView* convert = nullptr;
    ASSERT_TRUE(wait([&] { return (convert = find<assist::AssistConvertView>()) != nullptr; }));
    assist::AssistPopUpButton* conversion = convert->conversionPopUp();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == conversion; }));
    const QString units = assist::AssistConverter::title(assist::AssistConversion::units);
    for (int n = 0; n < 30 && !conversion->currentText().startsWith(units); ++n)
        press(Qt::Key_Down);
    ASSERT_TRUE(conversion->currentText().startsWith(units));
    EXPECT_TRUE(wait([&] {
        return convert->summary()->text() == QStringLiteral("Converted 2 lines.");
    })) << convert->summary()->text().toStdString();

    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("Fee due.")));
    ASSERT_NO_FATAL_FAILURE(
        paste(QStringLiteral("Fee due. Note: pay by card or cash before the end.")));
    press(Qt::Key_3, Qt::ControlModifier);
    assist::AssistCompareView* compare = nullptr;
    ASSERT_TRUE(wait([&] { return (compare = find<assist::AssistCompareView>()) != nullptr; }));
    assist::AssistPopUpButton* by = compare->granularityPopUp();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == by; }));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(by->currentText(), QStringLiteral("Words (ignore line breaks)"));
    EXPECT_TRUE(wait([&] {
        return compare->surface()->toPlainText().contains(
            QStringLiteral("1 change: 0 words removed, 9 words added."));
    })) << compare->surface()->toPlainText().toStdString();
}

}  // namespace
}  // namespace tarnix

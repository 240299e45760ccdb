// The assistant as a keyboard user meets it in the real program, offscreen
// in a fresh home, with a scripted Ollama server on loopback: Ctrl+J, keys
// into the panel and nothing else. A question goes from the key press to a
// streamed, cited answer in the transcript; Tab reaches the citation,
// Return opens the passage, Escape comes back; a failed answer's recovery
// bar is next in the ring and Try Again works from the keyboard while the
// transcript keeps its end in sight; and Tab goes round the whole ring
// after each kind of source is added.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application.h"
#include "application_test_home.h"
#include "application_test_keys.h"
#include "assist/calculation/pane/amount_table.h"
#include "assist/calculation/pane/calculation_view.h"
#include "assist/calculation/pane/split_fields.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/text_surface.h"
#include "assist/window/context_column.h"
#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/source_row.h"
#include "assist/window/status_bar.h"
#include "assist/window/transcript_surface.h"
#include "chrome/search_field.h"
#include "panel/panel_controller.h"
#include "panel/tarnix_panel.h"
#include "supervisor/pdf_test_support.h"
#include "testing/scripted_http_server.h"

namespace tarnix {
namespace {

using assist::AssistContextColumn;
using assist::AssistRecoveryBar;
using assist::AssistTranscriptSurface;

// The scripted Ollama: the second answer fails with HTTP 500, every other
// one cites the first passage.
testing::ScriptedHttpServer::Script ollamaFailingOnce(std::atomic<int>& chats) {
    auto answers = testing::ollamaDouble({"llama3.2:latest"}, "The rent is 950.00 a month [P1].");
    return [answers, &chats](const testing::RecordedRequest& r) {
        if (r.path == "/api/chat" && ++chats == 2)
            return testing::ScriptedReply::text(500, R"({"error":"the model crashed"})");
        return answers(r);
    };
}

class AssistantPathTest : public ProgramKeysTest {
  protected:
    // One home for the whole program: it reads where its folders are once
    // per process.
    static void SetUpTestSuite() { home_ = std::make_unique<FreshHome>(); }
    static void TearDownTestSuite() { home_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server.listening());
        std::filesystem::create_directories(home.dataFolder());
        ASSERT_TRUE(
            writeFile(home.dataFolder() + "/settings.json",
                      R"({"version": 3, "assist": {"localRuntime": "ollama", "ollamaURL": ")" +
                          server.url() + R"(", "ollamaModel": "llama3.2:latest"}})"));
        application = std::make_unique<Application>(argc, argv);
        QCoreApplication::processEvents();
        panel = application->panel();
        ASSERT_NE(panel, nullptr);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel->panel()));
        ASSERT_TRUE(wait([&] { return field()->hasFocus(); }));
        press(Qt::Key_J, Qt::ControlModifier);
        ASSERT_EQ(panel->activeView(), panel::PanelView::assist);
    }
    void TearDown() override {
        if (application) QGuiApplication::clipboard()->clear();
        application.reset();
    }

    AssistContextColumn* column() const { return find<AssistContextColumn>(); }
    std::size_t sourceCount() const { return column() ? column()->rows().size() : 0; }
    // Asked in the field, sent with Return.
    void ask(const QString& question) {
        press(Qt::Key_L, Qt::ControlModifier);
        QTest::keyClicks(field(), question);
        press(Qt::Key_Return);
    }
    // The transcript shows the cited answer `times` times and no answer is
    // being given.
    bool answered(int times) const {
        auto* transcript = find<AssistTranscriptSurface>();
        auto* status = find<assist::AssistStatusBar>();
        return transcript && status && !status->stopButton()->isVisible() &&
               transcript->document()->toPlainText().count(kAnswer) == times;
    }
    static inline const QString kAnswer = QStringLiteral("The rent is 950.00 a month [P1].");
    // Two amounts pasted as a source, the Calculate pane showing them.
    void openCalculate(assist::AssistCalculationView*& pane) {
        QGuiApplication::clipboard()->setText(QStringLiteral("Taxi 12.00 EUR\nLunch 8.50 EUR"));
        press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(wait([&] { return sourceCount() == 1; }));
        press(Qt::Key_2, Qt::ControlModifier);
        ASSERT_TRUE(wait([&] {
            pane = find<assist::AssistCalculationView>();
            return pane && pane->table()->model()->rowCount() == 2;
        }));
    }

    static inline std::unique_ptr<FreshHome> home_;
    std::atomic<int> chats{0};
    testing::ScriptedHttpServer server{ollamaFailingOnce(chats)};
    const FreshHome& home = *home_;
};

TEST_F(AssistantPathTest, AQuestionFromTheKeysToACitedAnswerAndOnAfterAFailure) {
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Rent: 950.00 per month.\n\nDeposit: two months of rent."));
    press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(wait([&] { return sourceCount() == 1; }));

    // No answer source yet: the question waits in the field, and the
    // chooser is the next stop of the ring.
    ask(QStringLiteral("What is the rent?"));
    EXPECT_EQ(field()->text(), QStringLiteral("What is the rent?"));
    ASSERT_TRUE(wait([&] { return find<assist::AssistModeChooser>(); }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(focused<assist::AssistModeChoiceButton>()) << "Use Local AI is next";
    press(Qt::Key_Space);

    // The answer streams into the transcript, its citation a link; the
    // field is empty for the next question.
    ASSERT_TRUE(wait([&] { return answered(1); }));
    auto* transcript = find<AssistTranscriptSurface>();
    EXPECT_EQ(field()->text(), QString()) << "sending empties the field";

    // Tab round the ring to the transcript, then from link to link.
    press(Qt::Key_L, Qt::ControlModifier);
    for (int step = 0; step < 30 && QApplication::focusWidget() != transcript; ++step)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), transcript);
    const auto selected = [&] { return transcript->textCursor().selectedText(); };
    press(Qt::Key_Tab);
    EXPECT_EQ(selected(), QStringLiteral("Show request"));
    press(Qt::Key_Tab);
    ASSERT_EQ(selected(), QStringLiteral("[P1]"));

    // Return opens the cited passage with the keyboard in it; Escape
    // closes it and the keyboard is back on the citation.
    press(Qt::Key_Return);
    ASSERT_TRUE(wait([&] { return focused<assist::AssistTextSurface>(); }));
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Cited passage P1"));
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), transcript);
    EXPECT_EQ(selected(), QStringLiteral("[P1]"));
    EXPECT_TRUE(panel->isVisible()) << "Escape closed the passage, not the panel";

    // A failure: its recovery bar is the next stop after the question field,
    // and the transcript keeps its end in sight.
    ask(QStringLiteral("What else?"));
    ASSERT_TRUE(wait([&] { return find<AssistRecoveryBar>() && answered(1); }));
    EXPECT_EQ(field()->text(), QString());
    QScrollBar* scroll = transcript->verticalScrollBar();
    ASSERT_TRUE(wait([&] { return scroll->value() == scroll->maximum(); }))
        << "the error is in sight";
    press(Qt::Key_Tab);
    auto* tryAgain = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(tryAgain);
    EXPECT_EQ(tryAgain->text(), QStringLiteral("Try Again"));
    press(Qt::Key_Space);
    ASSERT_TRUE(wait([&] { return !find<AssistRecoveryBar>() && answered(2); }));
    EXPECT_EQ(chats.load(), 3);
    EXPECT_TRUE(wait([&] { return scroll->value() == scroll->maximum(); }))
        << "the newest answer is in sight";
    EXPECT_NE(QApplication::focusWidget(), nullptr) << "the focus did not go with the bar";
}

// In the Calculate pane Tab reaches every field and button in the order
// they are drawn, the people and share fields and Clear among them.
TEST_F(AssistantPathTest, CalculateTabReachesEveryField) {
    assist::AssistCalculationView* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCalculate(pane));
    // Tick the first amount, so Clear can be used.
    press(Qt::Key_L, Qt::ControlModifier);
    for (int n = 0; n < 30 && QApplication::focusWidget() != pane->table(); ++n) press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pane->table());
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    ASSERT_TRUE(wait([&] { return pane->clearButton()->isEnabled(); }));

    std::vector<QWidget*> visited;
    for (int n = 0; n < 30; ++n) {
        press(Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == field()) break;
        visited.push_back(now);
    }
    const auto at = [&](const std::function<bool(QWidget*)>& is) {
        return std::find_if(visited.begin(), visited.end(), is) - visited.begin();
    };
    const auto people = at([&](QWidget* w) { return pane->splitField()->isAncestorOf(w); });
    const auto clear = at([&](QWidget* w) { return w == pane->clearButton(); });
    const auto share = at([&](QWidget* w) { return w == pane->shareField(); });
    ASSERT_LT(share, std::ptrdiff_t(visited.size())) << "the share field";
    EXPECT_LT(people, clear) << "the people field, then Clear on its row";
    EXPECT_LT(clear, share) << "then the share field on the next";
}

// Escape in an amount's value field cancels the edit and leaves the panel
// open, with the keyboard back on the amounts.
TEST_F(AssistantPathTest, EscapeInAnAmountsValueFieldCancelsTheEdit) {
    assist::AssistCalculationView* pane = nullptr;
    ASSERT_NO_FATAL_FAILURE(openCalculate(pane));
    auto* table = pane->table();
    press(Qt::Key_L, Qt::ControlModifier);
    for (int n = 0; n < 30 && QApplication::focusWidget() != table; ++n) press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), table);
    press(Qt::Key_Down);  // the first amount
    const QVariant before = table->model()->index(0, 0).data(Qt::AccessibleTextRole);

    press(Qt::Key_Return);
    ASSERT_TRUE(table->editingField());
    ASSERT_EQ(QApplication::focusWidget(), table->editingField());
    QTest::keyClicks(table->editingField(), QStringLiteral("99"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(table->editingID()) << "the edit is cancelled";
    EXPECT_EQ(table->model()->index(0, 0).data(Qt::AccessibleTextRole), before);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), table);

    // Then Escape closes the amount's line shown in the context column, and
    // the next one hides the panel.
    press(Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

// After each kind of source is added, Tab from the question field goes
// round every stop of the ring, each a shown view of the panel that a
// screen reader hears as focused, and back to the field; Shift+Tab goes
// the same way back.
TEST_F(AssistantPathTest, TabGoesRoundTheRingAfterEachKindOfSource) {
    const std::string docs = home.home() + "/docs";
    std::filesystem::remove_all(docs);
    std::filesystem::create_directories(docs);
    ASSERT_TRUE(writeFile(docs + "/contract.pdf", shell::testing::onePagePdf("Fee: EUR 1,200.00")));
    std::string big;
    for (int i = 0; i < 3 * 1024 * 1024 / 33; ++i) big += "Line of the big text: 12.50 EUR.\n";
    ASSERT_TRUE(writeFile(docs + "/big.txt", big));
    ASSERT_TRUE(writeFile(docs + "/gone.txt", "Notes, deleted later: 99.00 EUR\n"));
    ASSERT_TRUE(writeFile(docs + "/mail.eml",
                          "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\n"
                          "Subject: Invoice\r\nContent-Type: text/plain\r\n\r\n"
                          "The invoice total is EUR 42.00.\r\n"));

    const auto addFile = [&](const std::string& path) {
        press(Qt::Key_O, Qt::ControlModifier);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(wait([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        }));
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();  // as the Add button does
    };
    const auto pastePicture = [] {
        QImage picture(400, 120, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter p(&picture);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        p.drawText(QRect(0, 0, 400, 120), Qt::AlignCenter, QStringLiteral("Receipt 18.40 EUR"));
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        QGuiApplication::clipboard()->setMimeData(data);
    };

    struct Step {
        const char* kind;
        std::function<void()> add;
    };
    const Step steps[] = {
        {"a PDF", [&] { addFile(docs + "/contract.pdf"); }},
        {"a long text read in part", [&] { addFile(docs + "/big.txt"); }},
        {"a file deleted after it was read",
         [&] {
             addFile(docs + "/gone.txt");
             ASSERT_TRUE(wait([&] { return sourceCount() == 3; }));
             std::filesystem::remove(docs + "/gone.txt");
         }},
        {"an e-mail", [&] { addFile(docs + "/mail.eml"); }},
        {"clipboard text",
         [&] {
             QGuiApplication::clipboard()->setText(QStringLiteral("Parking: 7.50 EUR"));
             press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"a clipboard picture",
         [&] {
             pastePicture();
             press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
         }},
    };
    std::size_t count = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.kind);
        step.add();
        ++count;
        ASSERT_TRUE(wait([&] { return sourceCount() == count; }));
        QCoreApplication::processEvents();

        std::vector<QWidget*> forward;
        for (const bool backwards : {false, true}) {
            press(Qt::Key_L, Qt::ControlModifier);
            ASSERT_TRUE(field()->hasFocus());
            std::vector<QWidget*> visited;
            for (int n = 0; n < 60; ++n) {
                press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* now = QApplication::focusWidget();
                ASSERT_NE(now, nullptr) << "the focus went nowhere after " << n << " steps";
                if (now == field()) break;
                ASSERT_EQ(now->window(), window());
                ASSERT_TRUE(now->isVisible()) << now->metaObject()->className();
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(now);
                ASSERT_TRUE(face && face->state().focused) << now->metaObject()->className();
                ASSERT_EQ(std::count(visited.begin(), visited.end(), now), 0)
                    << now->metaObject()->className() << " twice";
                visited.push_back(now);
            }
            ASSERT_EQ(QApplication::focusWidget(), field()) << "back at the question field";
            if (!backwards) {
                forward = visited;
                EXPECT_GE(visited.size(), 8u) << "add buttons, sources, context view, switch…";
                EXPECT_TRUE(std::any_of(visited.begin(), visited.end(), [](QWidget* w) {
                    return qobject_cast<assist::AssistSourceList*>(w);
                })) << "the sources";
            } else {
                EXPECT_EQ(std::vector<QWidget*>(forward.rbegin(), forward.rend()), visited);
            }
        }
    }
}

}  // namespace
}  // namespace tarnix

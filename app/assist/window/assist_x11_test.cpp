// The assistant's pane in the panel on a private Xvfb with openbox: keys
// through the X server reach the panel, Ctrl+Shift+J opens the assistant,
// Tab goes round the focus ring and back to the question field, Escape
// closes an open inspector before it hides the panel, and the keys come
// back to the panel when the open dialog closes, a file chosen or not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/context_intake.h"
#include "chrome/search_field.h"
#include "panel/panel_x11_test_support.h"
#include "panel/tarnix_panel.h"

// Under LeakSanitizer: Qt's X11 platform opens a D-Bus connection that lives
// as long as the (never destroyed) test application.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tarnix::assist {
namespace {

using panel::x11test::kDeadlineMs;

class AssistX11Test : public panel::x11test::PanelFixture {
  protected:
    void SetUp() override {
        PanelFixture::SetUp();
        if (!ready()) return;
        AssistControllerParts parts;
        parts.views = &views;
        // Only the open dialog is used: the intake needs no clipboard.
        parts.intake = &intake;
        assist = std::make_unique<AssistController>(session, std::move(parts));
        assist->setFeedback(&feedback);
        panel::PanelController::Options o;
        o.assist = assist.get();
        o.dismissOnClickOutside = false;
        makeController(std::move(o));
    }
    void TearDown() override {
        controller.reset();
        assist.reset();
    }

    // The context column's text: what the context column registers.
    struct ContextText final : AssistViewFactory {
        QWidget* contextColumn(const AssistViewSite& site) override {
            auto* text = new QPlainTextEdit(QStringLiteral("context"), site.parent);
            site.focus.contextText = text;
            return text;
        }
    } views;
    FakeConversation session;
    FakeIntakeSession intakeSession;
    // The files the dialog hands over, each added at once.
    struct Attaching final : AssistDocumentAttaching {
        void attachDocument(const QUrl& file,
                            std::function<void(AssistAttachOutcome)> done) override {
            files.push_back(file);
            done(AssistAttachOutcome{AssistAttachOutcome::Kind::added, file.fileName()});
        }
        void addClipboardImage(QByteArray, std::function<void(AssistAttachOutcome)>) override {}
        std::vector<QUrl> files;
    } attaching;
    ContextIntake intake{ContextIntakeParts{&intakeSession, nullptr, &attaching}};
    RecordedFeedback feedback;
    QStringList& spoken = feedback.spoken;
    std::unique_ptr<AssistController> assist;
};

TEST_F(AssistX11Test, CtrlShiftJTabRoundTheRingEscapeTwice) {
    controller->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controller->panel()->isActiveWindow() && controller->searchField()->hasFocus();
        },
        kDeadlineMs));
    press("ctrl+shift+j");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->activeView() == panel::PanelView::assist; }, kDeadlineMs));
    EXPECT_EQ(session.contextMessage,
              QStringLiteral("No file was selected in search. Add a document with Ctrl+O."));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->searchField()->hasFocus(); }, kDeadlineMs));

    // The ring in the conversation without turns: the question field, the
    // answer source, the context text and the pane switch.
    QWidget* context = assist->focusTargets().contextText;
    ASSERT_TRUE(context);
    QWidget* answerSource = assist->modeSegments()->segment(0);
    QWidget* paneSwitch = assist->rootView()->conversationColumn()->paneSwitch()->segment(0);
    for (QWidget* next :
         {answerSource, context, paneSwitch, static_cast<QWidget*>(controller->searchField())}) {
        press("Tab");
        ASSERT_TRUE(QTest::qWaitFor([&] { return next->hasFocus(); }, kDeadlineMs));
    }
    press("shift+Tab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return paneSwitch->hasFocus(); }, kDeadlineMs));

    // Ctrl+3 switches panes and says which.
    press("ctrl+3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return assist->panes().current() == AssistPane::compare; },
                                kDeadlineMs));
    EXPECT_EQ(spoken.back(), QStringLiteral("Compare. Add two texts to compare."));

    // Escape: the open inspector first, then the panel.
    session.inspectedPassage = true;
    press("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.inspectedPassage; }, kDeadlineMs));
    EXPECT_TRUE(controller->isVisible());
    press("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, kDeadlineMs));
}

// Whether the dialog adds a file or is cancelled, the keyboard comes back to
// the question field, where Tab moves on round the ring; the window manager
// could otherwise hand it to another program's window, or to none.
TEST_F(AssistX11Test, KeysComeBackToThePanelWhenTheOpenDialogCloses) {
    // Another program's window, which the window manager may hand the
    // keyboard to when the dialog goes.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Editor"));
    other.resize(320, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kDeadlineMs));
    controller->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->panel()->isActiveWindow(); }, kDeadlineMs));
    press("ctrl+j");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->activeView() == panel::PanelView::assist; }, kDeadlineMs));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("lease.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Rent 1,222.00 EUR\n");
    }
    const struct Case {
        const char* name;
        QString typed;  // into the dialog's file name, then Return; none: Escape
        std::vector<QUrl> attached;
    } cases[] = {
        {"cancelled", QString(), {}},
        {"a file added", file, {QUrl::fromLocalFile(file)}},
    };
    QWidget* answerSource = assist->modeSegments()->segment(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attaching.files.clear();
        press("ctrl+o");
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeWindow());
                return dialog && dialog->isVisible() && dialog->focusWidget();
            },
            kDeadlineMs));
        if (c.typed.isEmpty()) {
            press("Escape");
        } else {
            type(c.typed.toUtf8().constData());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    auto* name = qobject_cast<QLineEdit*>(dialog->focusWidget());
                    return name && name->text() == c.typed;
                },
                kDeadlineMs));
            press("Return");
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return controller->panel()->isActiveWindow() &&
                       controller->searchField()->hasFocus();
            },
            kDeadlineMs));
        EXPECT_TRUE(controller->isVisible());
        EXPECT_EQ(attaching.files, c.attached);
        // The focus is a real one: Tab moves on from the question field.
        press("Tab");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerSource->hasFocus(); }, kDeadlineMs));
        press("shift+Tab");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return controller->searchField()->hasFocus(); }, kDeadlineMs));
    }
}

}  // namespace
}  // namespace tarnix::assist

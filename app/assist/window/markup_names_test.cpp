// A file whose name is written like markup, added from the panel with
// Ctrl+Shift+J as a user adds it: the real panel, the assistant's controller
// and context column over the real session and document loader, offscreen.
// Its row shows the name as written, never as a heading.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

#include "assist/reading/text_document_loader.h"
#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/context_column.h"
#include "assist/window/context_intake.h"
#include "assist/window/conversation_views.h"
#include "assist/window/session_conversation.h"
#include "assist/window/session_rig.h"
#include "assist/window/source_row.h"
#include "chrome/search_field.h"
#include "engine_client/fake_search_backend.h"
#include "launcher/clipboard/fake_pasteboard.h"
#include "panel/panel_controller.h"
#include "panel/panel_test_home.h"
#include "platform/ocr/recognition_pool.h"
#include "platform/window/fake_window_system.h"
#include "results/results_table.h"
#include "testing/fake_action_service.h"

namespace tarnix::assist {
namespace {

// Everything is wired in the constructor body, which runs after all members with initializers
// exist, so `intake` and its links are ready even though they are declared further down. The
// controllers get raw pointers to members of the fixture, which keeps the ownership.
class MarkupNamesTest : public SessionRig, protected panel::PanelTestHome {
  protected:
    MarkupNamesTest() {
        session().setDocumentLoader(std::make_shared<TextDocumentLoader>(reading, pool));
        conversation = std::make_unique<SessionConversation>(session());
        views = std::make_unique<AssistSessionViews>(session(), *conversation);
        AssistControllerParts parts;
        parts.intake = &intake;
        parts.views = views.get();
        assist = std::make_unique<AssistController>(*conversation, std::move(parts));
        assist->setFeedback(&feedback);
        panel::PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.actions = &actions;
        o.watchScreenLock = false;
        o.dismissOnClickOutside = false;
        o.assist = assist.get();
        controller = std::make_unique<panel::PanelController>(std::move(o));
        controller->show();
    }
    ~MarkupNamesTest() override {
        // Teardown runs from user to used: the panel controller holds a raw pointer to `assist`,
        // and `assist` was built on `*conversation`. Waiting for the pool here lets running tasks
        // finish while the recognizers still exist, since members are destroyed only after this
        // body.
        controller.reset();
        assist.reset();
        conversation.reset();
        pool.waitForDone();
    }

    platform::ocr::FakeTextRecognizer recognizer;
    platform::ocr::RecognitionPool recognition{1};
    // Built from the two members above, so they must stay declared before it.
    platform::ocr::PooledRecognizer reading{recognizer, recognition};
    QThreadPool pool;
    std::unique_ptr<SessionConversation> conversation;
    std::unique_ptr<AssistSessionViews> views;
    SessionIntakeLink intakeLink{session()};
    SessionDocumentLink documentLink{session()};
    launcher::FakePasteboard clipboard;
    // Takes the addresses of the links and the clipboard, which are therefore declared first and
    // outlive it.
    ContextIntake intake{{&intakeLink, &clipboard, &documentLink, nullptr}};
    RecordedFeedback feedback;
    std::unique_ptr<AssistController> assist;
    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    panel::FakeActionService actions;
    std::unique_ptr<panel::PanelController> controller;
};

TEST_F(MarkupNamesTest, AFileNamedLikeMarkupIsListedAsWritten) {
    // Linux allows angle brackets in a file name. A QLabel left at Qt::AutoText guesses the format
    // from the text, and this opening tag is enough for it to choose rich text.
    const QString name = QStringLiteral("<h1>Big bill.txt");
    const QString folder = QString::fromStdString(tmp.path() + "/files");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u'/' + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Total due 27.00\n");
    file.close();

    // Found by name in the panel, selected, and handed to the assistant.
    QTest::keyClicks(controller->searchField(), QStringLiteral("big"));
    engine_client::Hit hit;
    // The hit carries the path of the file just written, so the loader has a real document to
    // read.
    hit.path = path.toStdString();
    hit.basename = name.toStdString();
    hit.score = 500;
    hit.kind = 1;
    ASSERT_TRUE(backend.publish({hit}));
    // Selects the row only if the results did not already bring a selection; either way the
    // shortcut acts on the one hit.
    if (controller->session().selection().all.empty()) controller->resultsTable()->select(0);
    QTest::keyClick(controller->searchField(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    // The source need not be there when the key press returns, so the test waits; only then may
    // front() be read.
    ASSERT_TRUE(runUntil([&] { return session().sources().size() == 1; }));
    EXPECT_EQ(session().sources().front().title, name);

    // The context column's row: its title label holds the name as written,
    // as plain text, on one line.
    settle();
    auto* column = assist->view()->findChild<AssistContextColumn*>();
    ASSERT_TRUE(column);
    ASSERT_EQ(column->rows().size(), 1u);
    AssistSourceRow* row = column->rows().front();
    const QLabel* title = nullptr;
    // text() returns the string as it was set, even when it is drawn as markup. Finding the label
    // therefore proves little by itself, and the format and height are checked as well.
    for (const QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == name) title = label;
    ASSERT_TRUE(title) << "no label reads the name as written";
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // With a line height of 16, one line has a hint near 16 and passes the bound of 32; a second
    // line would reach it.
    EXPECT_LT(title->sizeHint().height(), 2 * title->fontMetrics().height())
        << "drawn larger than one line of its font";
    EXPECT_TRUE(row->accessibleName().startsWith(name + QStringLiteral(", ")))
        << row->accessibleName().toStdString();
}

}  // namespace
}  // namespace tarnix::assist

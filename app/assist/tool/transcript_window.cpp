/*
 * Shows a session's transcript in a text browser and redraws it when the session's transcript or
 * the desktop appearance changes. A clicked link either opens outside the program or makes the
 * session inspect a passage or a request, which is then printed on the stream. The session and the
 * stream are held by reference, so both must outlive the window.
 */
#include "assist/tool/transcript_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTextBrowser>

#include "assist/session/assist_session.h"
#include "assist/transcript/transcript_document.h"
#include "assist/transcript/transcript_renderer.h"
#include "platform/appearance/portal_appearance.h"
#include "style/glass.h"

namespace tarnix::assist::tool {

using Renderer = AssistTranscriptRenderer;

struct TranscriptWindow::Parts {
    AssistSession& session;
    QTextStream& out;
    platform::PortalAppearance appearance;
    TranscriptDocument transcript;
    // Declared after the transcript, so it is destroyed before the document it displays.
    QTextBrowser view;

    Parts(AssistSession& s, QTextStream& o) : session(s), out(o) {}

    void redraw() {
        // The surface colour is fetched again on each redraw, since it may differ after an
        // appearance change.
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, panel::Glass::surface.color());
        palette.setColor(QPalette::Window, panel::Glass::surface.color());
        view.setPalette(palette);
        transcript.show(session.turns());
    }

    void open(const QUrl& url) {
        const Renderer::LinkTarget target = Renderer::target(url);
        // A link with an address to browse is finished here; one with neither target does nothing.
        if (target.browse) {
            QDesktopServices::openUrl(*target.browse);
            return;
        }
        if (!target.inspect) return;
        const Renderer::Link& link = *target.inspect;
        if (link.kind == Renderer::Link::Kind::passage) {
            session.inspect(link.passageID, link.turn);
            // The passage is read back from the session, so nothing is printed when it has none to
            // show.
            if (const auto& passage = session.inspectedPassage())
                out << "inspect: [" << passage->id << "] " << passage->sourceTitle << ", "
                    << passage->lineLabel() << "\n"
                    << passage->text << "\n";
        } else {
            session.inspectRequest(link.turn);
            const AssistTurn* turn = session.turn(link.turn);
            if (session.inspectedRequestTurnID() && turn != nullptr && turn->prompt)
                out << "request:\n" << turn->prompt->user << "\n";
        }
        out.flush();
    }
};

TranscriptWindow::TranscriptWindow(AssistSession& session, QTextStream& out)
    : parts_(std::make_unique<Parts>(session, out)) {
    Parts& p = *parts_;
    // Glass keeps a pointer into the parts, set before the first redraw asks for a colour.
    panel::Glass::setAppearance(&p.appearance);
    p.view.setWindowTitle(QStringLiteral("Tarnix assistant transcript"));
    p.view.setDocument(p.transcript.document());
    // Links are handled here, never by the browser's own navigation.
    p.view.setOpenLinks(false);
    p.view.setOpenExternalLinks(false);
    p.view.resize(720, 640);
    QObject::connect(&p.view, &QTextBrowser::anchorClicked, [&p](const QUrl& url) { p.open(url); });
    // The view is the context object, so the connection ends with it while the session lives on.
    QObject::connect(&session, &AssistSession::transcriptVersionChanged, &p.view,
                     [&p] { p.redraw(); });
    QObject::connect(&p.appearance, &platform::Appearance::changed, &p.view, [&p] { p.redraw(); });
    p.redraw();
}

TranscriptWindow::~TranscriptWindow() {
    // Runs before the parts are destroyed, so Glass is not left pointing at a dead appearance.
    panel::Glass::setAppearance(nullptr);
}

void TranscriptWindow::show() {
    parts_->view.show();
}

}  // namespace tarnix::assist::tool

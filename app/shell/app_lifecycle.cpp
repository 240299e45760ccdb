/*
 * Drives start-up and quit through the parts handed in as ShellParts, and joins the engine's
 * status and the helper's text into one status line. updateStatus is the meeting point: the
 * client's statusChanged signal and helperStateChanged both end there, so lastStatus_, the status
 * item and the statusUpdated signal carry the same status. Quit has two halves, requestQuit and
 * finishQuit, with the helper's stop between them.
 */
#include "shell/app_lifecycle.h"

#include <QCoreApplication>
#include <QPointer>

#include "log/tarnix_log.h"
#include "shell/status_line.h"

namespace tarnix::shell {

AppLifecycle::AppLifecycle(ShellParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

AppLifecycle::~AppLifecycle() = default;

void AppLifecycle::startUp() {
    if (launched_) return;
    launched_ = true;
    TarnixLog::event(TarnixLog::Logger::overlay, "launched");
    if (parts_.store != nullptr && parts_.store->loadProblem())
        TarnixLog::event(TarnixLog::Logger::overlay, *parts_.store->loadProblem());

    // The engine client, then the search panel over it.
    if (parts_.steps) {
        engineClient_ = parts_.steps->makeEngineClient();
        if (engineClient_) {
            connect(engineClient_.get(), &engine_client::EngineClient::statusChanged, this,
                    &AppLifecycle::updateStatus);
            // The connection reports later changes only, so the client's present status is passed
            // on once by hand; from here on lastStatus_ has a value.
            updateStatus(engineClient_->status());
        }
    }
    if (parts_.steps) parts_.steps->makePanel(engineClient_.get());

    if (parts_.hotkey && !parts_.hotkey->recordingSuspended()) {
        const Chord chord = startupChord(parts_.store->settings().hotkey);
        parts_.hotkey->registerChord(chord.keyCode, chord.modifiers);
    }

    if (parts_.statusItem) parts_.statusItem->install();

    diagnostics_ = EngineDiagnostics::forClient(engineClient_.get());
    if (parts_.steps) {
        parts_.steps->registerLoginItem();
        // The step may keep the function longer than the client lives. QPointer turns null when
        // the client is destroyed, and the count is then 0.
        QPointer<engine_client::EngineClient> client(engineClient_.get());
        parts_.steps->showOnboardingIfNeeded(
            [client]() -> std::uint64_t { return client ? client->status().fileCount : 0; });
    }

    if (parts_.helper) parts_.helper->apply(parts_.store->settings());
    if (parts_.steps) parts_.steps->whatsNew();
}

void AppLifecycle::updateStatus(const engine_client::TarnixStatus& status) {
    lastStatus_ = status;
    if (parts_.statusItem) parts_.statusItem->setStatusLine(statusLine(status, helperLine_));
    Q_EMIT statusUpdated(status);
}

void AppLifecycle::helperStateChanged(std::optional<std::string> line) {
    helperLine_ = std::move(line);
    // Without a client the helper's text is joined to the starting status, so the line is
    // rewritten in that case too.
    updateStatus(engineClient_ ? engineClient_->status() : engine_client::TarnixStatus::starting());
}

void AppLifecycle::reindex() {
    if (!engineClient_ || engineClient_->engine() == nullptr) return;
    const tarnix_err err = engineClient_->reindex();
    // TARNIX_ERR_UNAVAILABLE does not count as a failure to show; the status is refreshed below
    // whatever the result.
    if (err != TARNIX_OK && err != TARNIX_ERR_UNAVAILABLE)
        engineClient_->setStatusMessage(kReindexFailedMessage);
    engineClient_->refreshNativeStatus();
}

void AppLifecycle::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    TarnixLog::event(TarnixLog::Logger::overlay, "quitting");
    if (parts_.helper) {
        // The loop keeps running while the helper stops; the release steps
        // follow when it is gone.
        parts_.helper->beginShutdown([this] { finishQuit(); });
    } else {
        // Queued, so finishQuit runs from the event loop after requestQuit has returned; with
        // `this` as context, the call is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { finishQuit(); }, Qt::QueuedConnection);
    }
}

void AppLifecycle::finishQuit() {
    if (parts_.hotkey) parts_.hotkey->unregisterAll();
    // The panel stays: Application destroys it after the event loop ends.
    if (parts_.folderAccess) parts_.folderAccess->stopAll();
    if (parts_.openCounts) parts_.openCounts->flush();
    Q_EMIT terminated();
    if (QCoreApplication::instance() != nullptr) QCoreApplication::quit();
}

}  // namespace tarnix::shell

#include "moc_app_lifecycle.cpp"

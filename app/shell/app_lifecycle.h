// AppLifecycle: start-up and orderly quit of the main program.
//
// Start-up creates the long-lived parts in one fixed order and never waits
// for the engine or the helper. Quit first stops the indexing helper (the
// event loop keeps running meanwhile), then releases the shortcut, the
// folder accesses and the open counts, in this order, and ends the loop.
// The engine handle is not freed at quit: the next start's reconcile walk
// picks up what the last snapshot missed.
//
// Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine_client/engine_client.h"
#include "shell/engine_diagnostics.h"
#include "shell/hotkey_controller.h"
#include "shell/shell_parts.h"

namespace tarnix::shell {

class AppLifecycle : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kReindexFailedMessage = "Reindex failed";

    explicit AppLifecycle(ShellParts parts, QObject* parent = nullptr);
    ~AppLifecycle() override;

    // The start-up sequence; once, when the event loop runs.
    void startUp();
    // Asks to quit: stops the helper, then runs the release steps and ends
    // the event loop. A second request while one is under way does nothing.
    void requestQuit();

    // "Reindex": asks the engine for a full walk and polls its status.
    void reindex();
    // The indexing helper's state changed; `line` is its status-line text,
    // when its state has one. The status line is rewritten at once.
    void helperStateChanged(std::optional<std::string> line);

    engine_client::EngineClient* engineClient() const { return engineClient_.get(); }
    const std::optional<engine_client::TarnixStatus>& lastStatus() const { return lastStatus_; }
    // What the settings window's Diagnostics tab reads; built at start-up.
    DiagnosticsSource* diagnostics() const { return diagnostics_.get(); }

  Q_SIGNALS:
    // The status the status line shows, at every poll.
    void statusUpdated(const tarnix::engine_client::TarnixStatus& status);
    // The release steps ran; the event loop is asked to end.
    void terminated();

  private:
    void updateStatus(const engine_client::TarnixStatus& status);
    void finishQuit();

    ShellParts parts_;
    std::unique_ptr<engine_client::EngineClient> engineClient_;
    std::unique_ptr<EngineDiagnostics> diagnostics_;
    std::optional<engine_client::TarnixStatus> lastStatus_;
    std::optional<std::string> helperLine_;
    bool launched_ = false;
    bool quitting_ = false;
};

}  // namespace tarnix::shell

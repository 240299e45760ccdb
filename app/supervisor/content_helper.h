// ContentHelper: runs the indexing helper tarnix-helper as a child of the
// main program and keeps it running while the settings call for it.
//
// A run: the helper starts with "--app-support <dir> --content|--no-content
// [--semantic] --policy-stdin", reads the policy line first, answers "READY",
// then serves STATUS (sent on every engine status poll), REMAP (when the
// engine's snapshot generation moves), CHANGED/REMOVED (forwarded from
// content-delta.log when the engine's last-event stamp moves) and asks for
// PDF text, which a bounded pool extracts off the main thread. A run that
// ends unexpectedly is restarted after 1, 2, 4, 8 … s (at most 60 s); five
// failures in a row, each within 30 s of its launch, stop the restarts; the
// engine's next snapshot generation starts it again with a fresh count. An
// exit with status 3 (no index yet) is no failure: the next launch waits for
// the engine's next snapshot generation. No run starts while the data folder
// is refused (not private to this user), as the engine and the helper refuse it. Stopping sends
// "QUIT", then SIGTERM after 2 s and SIGKILL 1 s later, on a teardown thread; a new run starts only
// once the last teardown has ended.
//
// A settings change restarts a running helper only when it changes what the
// helper is started with (the content and meaning switches, the roots, the
// policy line); changes made within restartSettle of each other, and a new
// content-roots.json, are taken together into one restart.
//
// Main thread only. Every callback of a run carries its run id and is
// dropped when, back on the main thread, that run is no longer current.
#pragma once

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_client/client_links.h"
#include "semantic/model_download.h"
#include "settings/settings.h"
#include "shell/shell_parts.h"
#include "supervisor/helper_protocol.h"
#include "supervisor/pdf_text_extractor.h"

class QSocketNotifier;

namespace tarnix::shell {

struct HelperState {
    enum class Kind { disabled, starting, running, restarting, failed };
    Kind kind = Kind::disabled;
    double afterSeconds = 0;  // restarting
    std::string reason;       // failed

    static HelperState of(Kind kind) { return {kind, 0, {}}; }
    static HelperState restarting(double seconds) { return {Kind::restarting, seconds, {}}; }
    static HelperState failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }
    bool operator==(const HelperState&) const = default;
    // The status menu's line for this state, when it has one.
    std::optional<std::string> statusLine() const;
};

struct HelperRestartPolicy {
    double baseDelay = 1.0;
    double maxDelay = 60.0;
    std::int64_t maxConsecutiveFailures = 5;
    double healthyRunSeconds = 30.0;
    bool operator==(const HelperRestartPolicy&) const = default;
};

// Time and delayed calls, so tests can run the back-off without waiting.
class HelperClock {
  public:
    using Token = std::uint64_t;
    virtual ~HelperClock() = default;
    virtual double now() = 0;  // seconds, monotonic
    // Calls `fn` on the main thread after `seconds`; 0 is never a token.
    virtual Token schedule(double seconds, std::function<void()> fn) = 0;
    virtual void cancel(Token token) = 0;
};

class ContentHelper final : public QObject,
                            public HelperSupervisorPart,
                            public engine_client::HelperLink,
                            public HelperRestart {
    Q_OBJECT
  public:
    struct Options {
        std::string appSupport;  // the program's folder (index/ and content-roots.json inside)
        std::string home;
        // The folders to index for the settings, in order; required.
        engine_client::RootSource* roots = nullptr;
        // The helper program; default: "tarnix-helper" beside this program's
        // own executable (/proc/self/exe), when it is executable.
        std::function<std::optional<std::string>()> helperPath;
        HelperClock* clock = nullptr;  // null: the real clock and Qt timers
        HelperRestartPolicy policy;
        std::chrono::milliseconds readinessLimit{30'000};
        std::chrono::milliseconds quitWait{2'000};       // "QUIT" to SIGTERM
        std::chrono::milliseconds terminateWait{1'000};  // SIGTERM to SIGKILL
        std::chrono::milliseconds restartSettle{2'000};  // a change to its restart
        PDFTextExtractor::Limits pdfLimits;
        int pdfThreads = 0;  // 0: half the processors, at least one
        // Log lines; default: the "engine" logger.
        std::function<void(std::string_view)> log;
    };

    explicit ContentHelper(Options options, QObject* parent = nullptr);
    ~ContentHelper() override;

    // "tarnix-helper" beside the running executable, when it is executable.
    static std::optional<std::string> helperBesideExecutable();

    // Settings applied: starts, restarts or stops the helper.
    void apply(const settings::Settings& settings) override;
    // Every engine status poll.
    void update(std::uint64_t snapshotGeneration, std::uint64_t lastEvent) override;
    bool present() const override;
    std::uint32_t files() const override { return files_; }
    std::uint32_t pending() const override { return pending_; }
    // Stops the run; `done` runs on the main thread once no helper remains.
    void beginShutdown(std::function<void()> done) override;
    // content-roots.json changed: relaunch with the remembered settings.
    void reloadPolicy();
    // A new word-vector model was installed: the helper must load it.
    void restartForNewModel() override { relaunchNow(); }

    // Why the helper is not started while the program refuses its data
    // folder (owned by another user, or writable by group or others).
    static constexpr const char* kRefusedFolderReason = "the data folder is refused";

    const HelperState& state() const { return state_; }
    std::int64_t consecutiveFailures() const { return consecutiveFailures_; }

  Q_SIGNALS:
    void stateChanged(const tarnix::shell::HelperState& state);
    // The helper's content revision moved: searches should run again.
    void filesDidChange();

  private:
    struct Run;
    struct Teardown;

    void setState(HelperState next);
    // What a launch for the settings is made of.
    std::string launchKey(const settings::Settings& settings) const;
    void relaunchSoon();
    void relaunchNow();
    std::shared_ptr<Teardown> stop();
    void spawn();
    void spawnAfterTeardown();
    void helperDied(int status);
    void failRun();
    void receive(std::string_view bytes);
    void handleLine(const std::string& line);
    void readOutput();
    void childEnded();
    void send(std::string_view line);
    void sendRaw(std::string bytes, bool isPolicy = false);
    void pushLiveDelta();
    void deliverPDFRequest(std::string_view path);
    std::optional<std::string> helperPath() const;
    bool dataFolderRefused() const;
    void log(std::string_view line) const;

    Options options_;
    std::shared_ptr<ContentHelper*> self_;  // callbacks from other threads hold it weakly
    std::unique_ptr<HelperClock> ownClock_;
    HelperClock* clock_;
    HelperState state_;
    std::unique_ptr<Run> run_;
    std::uint64_t executionID_ = 0;  // 0: no run
    std::uint64_t nextExecutionID_ = 0;
    std::int64_t consecutiveFailures_ = 0;
    std::optional<double> startedAt_;
    HelperClock::Token restartWork_ = 0;
    HelperClock::Token readinessTimeout_ = 0;
    HelperClock::Token settleWork_ = 0;  // a restart waiting for changes to settle
    bool wantsRunning_ = false;
    std::optional<settings::Settings> lastSettings_;
    std::string outputBuffer_;
    std::uint64_t snapshotGeneration_ = 0;
    std::uint64_t launchGeneration_ = 0;
    bool awaitingSnapshot_ = false;
    std::uint64_t lastEvent_ = 0;
    std::optional<std::uint64_t> contentRevision_;
    std::uint32_t files_ = 0;
    std::uint32_t pending_ = 0;
    DeltaLogReader delta_;
    // Where the reader stood when the newest snapshot generation was seen,
    // and when the one before it was: the lines after `deltaBeforeSnapshot_`
    // include every change the newest snapshot may lack.
    DeltaLogReader::Mark deltaAtSnapshot_;
    DeltaLogReader::Mark deltaBeforeSnapshot_;
    bool pendingRemap_ = false;
    bool pendingDelta_ = false;
    std::shared_ptr<Teardown> teardownTask_;
    std::uint64_t lifecycle_ = 0;
    QThreadPool teardownQueue_;
    // Last, so it is stopped first: no extraction outlives the rest.
    QThreadPool pdfPool_;
};

}  // namespace tarnix::shell

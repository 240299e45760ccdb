#include "supervisor/content_helper.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/fsutil.h"
#include "log/tarnix_log.h"
#include "platform/process/child_process.h"
#include "settings/content_root_policy.h"
#include "supervisor/helper_policy.h"

namespace tarnix::shell {
namespace {

// Writes a run's input in order on a thread of its own, so a helper that
// reads slowly never blocks the main thread, and a TEXT header and its body
// (one item) are never separated by another line.
class LineWriter {
  public:
    using OnError = std::function<void(Error error, bool policy)>;
    LineWriter(Fd fd, OnError onError)
        : fd_(std::move(fd)), onError_(std::move(onError)), thread_([this] { loop(); }) {}
    // Writes what is queued (failing fast once the helper is gone), then ends.
    ~LineWriter() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void push(std::string bytes, bool policy) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({std::move(bytes), policy});
        }
        cv_.notify_one();
    }

  private:
    struct Item {
        std::string bytes;
        bool policy;
    };
    void loop() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
                if (queue_.empty()) return;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (Status s = writeAll(fd_.get(), item.bytes); !s) onError_(s.error(), item.policy);
        }
    }

    Fd fd_;
    OnError onError_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    bool closed_ = false;
    std::thread thread_;  // last: starts once the rest exists
};

class QtHelperClock final : public HelperClock {
  public:
    ~QtHelperClock() override = default;
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    Token schedule(double seconds, std::function<void()> fn) override {
        const Token token = ++last_;
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, token, fn = std::move(fn)] {
            auto it = timers_.find(token);
            if (it == timers_.end()) return;
            it->second.release()->deleteLater();
            timers_.erase(it);
            fn();
        });
        timer->start(static_cast<int>(std::llround(std::max(seconds, 0.0) * 1000)));
        timers_.emplace(token, std::move(timer));
        return token;
    }
    void cancel(Token token) override { timers_.erase(token); }

  private:
    Token last_ = 0;
    std::map<Token, std::unique_ptr<QTimer>> timers_;
};

std::string decimalSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::round(seconds)));  // halves away from zero
}

}  // namespace

// A watch may be dropped from inside its own signal: it is switched off at
// once and deleted by the event loop.
struct LaterDelete {
    void operator()(QSocketNotifier* n) const {
        n->setEnabled(false);
        n->deleteLater();
    }
};
using Watch = std::unique_ptr<QSocketNotifier, LaterDelete>;

// One run of the helper: the child, its input writer and the main thread's
// watches on its output and its end.
struct ContentHelper::Run {
    explicit Run(platform::ChildProcess c) : child(std::move(c)) {}
    platform::ChildProcess child;
    std::unique_ptr<LineWriter> writer;
    Watch outputNotifier;
    Watch exitNotifier;
};

// A teardown under way; spawn() and quit wait for it.
struct ContentHelper::Teardown {
    bool done = false;
    std::vector<std::function<void()>> waiters;
    void finish() {
        done = true;
        for (auto& w : std::exchange(waiters, {})) w();
    }
};

namespace {

// Runs `fn` on the main thread while the supervisor still exists.
template <typename F>
void postToMain(std::weak_ptr<ContentHelper*> guard, F fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [guard = std::move(guard), fn = std::move(fn)]() mutable {
            if (std::shared_ptr<ContentHelper*> alive = guard.lock()) fn(**alive);
        },
        Qt::QueuedConnection);
}

}  // namespace

std::optional<std::string> HelperState::statusLine() const {
    switch (kind) {
        case Kind::restarting:
            return "Content indexing stopped unexpectedly. Restarting in " +
                   decimalSeconds(afterSeconds) + "s \u2014 name search is unaffected.";
        case Kind::failed:
            return "Content indexing is not running (" + reason + "). Name search is unaffected.";
        case Kind::starting:
            return std::string("Starting the content helper \u2014 name search is available.");
        case Kind::disabled:
        case Kind::running:
            break;
    }
    return std::nullopt;
}

ContentHelper::ContentHelper(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      delta_(options_.appSupport + "/index/content-delta.log") {
    if (options_.clock == nullptr) ownClock_ = std::make_unique<QtHelperClock>();
    clock_ = options_.clock != nullptr ? options_.clock : ownClock_.get();
    self_ = std::make_shared<ContentHelper*>(this);
    teardownQueue_.setMaxThreadCount(1);  // teardowns one at a time, in order
    const int cores = std::max(1, QThread::idealThreadCount());
    pdfPool_.setMaxThreadCount(options_.pdfThreads > 0 ? options_.pdfThreads
                                                       : std::max(1, cores / 2));
    pdfPool_.setThreadPriority(QThread::LowPriority);
}

ContentHelper::~ContentHelper() {
    pdfPool_.clear();
    pdfPool_.waitForDone();
    self_.reset();  // nothing queued for this object runs from here on
    (void)stop();
    teardownQueue_.waitForDone();
}

std::optional<std::string> ContentHelper::helperBesideExecutable() {
    char link[kPathMax + 2];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0 || static_cast<std::size_t>(n) > kPathMax) return std::nullopt;
    std::string path(link, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    path = path.substr(0, slash + 1) + "tarnix-helper";
    if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

std::optional<std::string> ContentHelper::helperPath() const {
    return options_.helperPath ? options_.helperPath() : helperBesideExecutable();
}

bool ContentHelper::present() const {
    return helperPath().has_value();
}

bool ContentHelper::dataFolderRefused() const {
    // The engine's own rule: a folder that does not exist yet is made private.
    Result<Fd> dir = openDir(options_.appSupport);
    return dir && !checkPrivateDir(dir->get());
}

void ContentHelper::log(std::string_view line) const {
    if (options_.log)
        options_.log(line);
    else
        TarnixLog::event(TarnixLog::Logger::engine, line);
}

void ContentHelper::setState(HelperState next) {
    if (next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged(state_);
}

std::string ContentHelper::launchKey(const settings::Settings& s) const {
    const std::vector<std::string> roots = options_.roots->activeRootPaths(s);
    std::string key = s.indexContent ? "content" : "no-content";
    if (s.indexSemantic) key += " semantic";
    key += "\n";
    // The policy line without content-roots.json: reloadPolicy() follows the file.
    key += helperPolicyLine(s, roots, std::nullopt, options_.home).value_or("unencodable");
    return key;
}

void ContentHelper::apply(const settings::Settings& settings) {
    const bool changed = !lastSettings_ || launchKey(*lastSettings_) != launchKey(settings);
    lastSettings_ = settings;
    bool wanted = settings.indexContent && helperPath().has_value();
    if (wanted) wanted = !options_.roots->activeRootPaths(settings).empty();
    if (!wanted) {
        (void)stop();
        setState(HelperState{});
        return;
    }
    if (changed) {
        consecutiveFailures_ = 0;
        if (run_ || settleWork_ != 0) {
            // A run to replace: the next changes of a burst join this restart.
            wantsRunning_ = true;
            relaunchSoon();
            return;
        }
        (void)stop();  // a pending back-off starts afresh
    }
    wantsRunning_ = true;
    if (run_ || restartWork_ != 0 || settleWork_ != 0) return;
    spawn();
}

void ContentHelper::relaunchSoon() {
    if (settleWork_ != 0) clock_->cancel(settleWork_);
    const double settle = std::chrono::duration<double>(options_.restartSettle).count();
    settleWork_ = clock_->schedule(settle, [this] {
        settleWork_ = 0;
        relaunchNow();
    });
}

void ContentHelper::relaunchNow() {
    if (!lastSettings_) return;
    const settings::Settings remembered = *lastSettings_;
    (void)stop();
    lastSettings_.reset();
    apply(remembered);
}

void ContentHelper::update(std::uint64_t snapshotGeneration, std::uint64_t lastEvent) {
    if (!wantsRunning_) return;
    const bool generationMoved = snapshotGeneration != snapshotGeneration_;
    const bool eventMoved = lastEvent != lastEvent_;
    snapshotGeneration_ = snapshotGeneration;
    lastEvent_ = lastEvent;
    if (generationMoved) {
        deltaBeforeSnapshot_ = deltaAtSnapshot_;
        deltaAtSnapshot_ = delta_.mark();
        if (state_.kind == HelperState::Kind::running && run_) {
            send("REMAP");
        } else {
            pendingRemap_ = true;
            if (!run_ && restartWork_ == 0) {
                // A new index is a new start: the failures before it, which
                // may have given up, do not count against it.
                consecutiveFailures_ = 0;
                spawn();
            }
        }
    }
    if (eventMoved) {
        // While a restart waits for the settings to settle, the changes are
        // for the helper that follows: the one running may not have their
        // folders among its roots yet (a folder just added) and would drop them.
        if (state_.kind == HelperState::Kind::running && settleWork_ == 0)
            pushLiveDelta();
        else
            pendingDelta_ = true;
    }
    send("STATUS");
}

void ContentHelper::beginShutdown(std::function<void()> done) {
    std::shared_ptr<Teardown> task = stop();
    if (!done) return;
    if (task->done)
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    else
        task->waiters.push_back(std::move(done));
}

void ContentHelper::reloadPolicy() {
    if (!lastSettings_) return;
    if (run_ || settleWork_ != 0)
        relaunchSoon();
    else
        relaunchNow();
}

std::shared_ptr<ContentHelper::Teardown> ContentHelper::stop() {
    ++lifecycle_;
    wantsRunning_ = false;
    if (restartWork_ != 0) clock_->cancel(std::exchange(restartWork_, 0));
    if (settleWork_ != 0) clock_->cancel(std::exchange(settleWork_, 0));
    if (readinessTimeout_ != 0) clock_->cancel(std::exchange(readinessTimeout_, 0));
    std::unique_ptr<Run> run = std::move(run_);
    executionID_ = 0;
    outputBuffer_.clear();
    if (run) {
        // The watches go before anything closes the descriptors they watch.
        run->outputNotifier.reset();
        run->exitNotifier.reset();
        if (!run->child.tryReap()) run->writer->push("QUIT\n", false);
        auto task = std::make_shared<Teardown>();
        teardownTask_ = task;
        auto owned = std::make_shared<std::unique_ptr<Run>>(std::move(run));
        const auto quitWait = options_.quitWait;
        const auto terminateWait = options_.terminateWait;
        teardownQueue_.start([owned, quitWait, terminateWait, task, guard = std::weak_ptr(self_)] {
            Run& r = **owned;
            if (!r.child.waitExit(quitWait)) {
                r.child.signal(SIGTERM);
                if (!r.child.waitExit(terminateWait)) {
                    r.child.signal(SIGKILL);
                    (void)r.child.waitExit(std::chrono::milliseconds(-1));
                }
            }
            owned->reset();  // the writer ends (the helper has gone), the pipes close
            postToMain(guard, [task](ContentHelper&) { task->finish(); });
        });
        return task;
    }
    if (teardownTask_) return teardownTask_;
    auto finished = std::make_shared<Teardown>();
    finished->done = true;
    return finished;
}

void ContentHelper::spawn() {
    std::shared_ptr<Teardown> task = teardownTask_;
    const std::uint64_t life = lifecycle_;
    auto go = [this, life] {
        if (life == lifecycle_) spawnAfterTeardown();
    };
    if (task && !task->done)
        task->waiters.push_back(std::move(go));
    else
        QMetaObject::invokeMethod(this, std::move(go), Qt::QueuedConnection);
}

void ContentHelper::spawnAfterTeardown() {
    restartWork_ = 0;
    const std::optional<std::string> path = helperPath();
    if (!wantsRunning_ || run_ || !path || !lastSettings_) return;
    // The helper refuses the folder the program refuses; starting it would
    // only count failures. The next settings change looks again.
    if (dataFolderRefused()) {
        if (state_.kind != HelperState::Kind::failed)
            log("helper not started: the data folder " + options_.appSupport +
                " is owned by another user or writable by group or others");
        setState(HelperState::failed(kRefusedFolderReason));
        return;
    }
    const settings::Settings& s = *lastSettings_;
    std::vector<std::string> args{"--app-support", options_.appSupport,
                                  s.indexContent ? "--content" : "--no-content"};
    if (s.indexContent && s.indexSemantic) args.emplace_back("--semantic");

    const std::vector<std::string> roots = options_.roots->activeRootPaths(s);
    settings::ContentRootPolicyReader reader(options_.appSupport + "/content-roots.json",
                                             [this](std::string_view line) { log(line); });
    const std::optional<std::string> policy =
        helperPolicyLine(s, roots, reader.read(), options_.home);
    if (!policy) {
        setState(HelperState::failed("could not encode indexing policy"));
        return;
    }
    args.emplace_back("--policy-stdin");

    startedAt_ = clock_->now();
    contentRevision_.reset();
    launchGeneration_ = snapshotGeneration_;
    // The new helper reads the newest snapshot; the changes made since it
    // was written reach the helper only as lines, and a helper that ended
    // (killed, crashed, restarted with a new policy) may not have stored
    // those it was sent. They are sent again after READY, from before that
    // snapshot: a line sent twice only checks a file twice.
    delta_.rewindTo(deltaBeforeSnapshot_);
    pendingDelta_ = true;
    setState(HelperState::of(HelperState::Kind::starting));
    Result<platform::ChildProcess> child = platform::ChildProcess::spawn(*path, args);
    if (!child) {
        failRun();
        log("helper spawn failed: " + std::string(errorName(child.error())));
        return;
    }
    const std::uint64_t id = ++nextExecutionID_;
    executionID_ = id;
    run_ = std::make_unique<Run>(std::move(*child));
    const std::weak_ptr<ContentHelper*> guard(self_);
    run_->writer = std::make_unique<LineWriter>(
        run_->child.takeInput(), [guard, id](Error error, bool isPolicy) {
            postToMain(guard, [id, error, isPolicy](ContentHelper& self) {
                if (!isPolicy) {
                    self.log("helper write failed: " + std::string(errorName(error)));
                } else if (id == self.executionID_) {
                    self.failRun();
                }
            });
        });
    run_->outputNotifier = Watch(new QSocketNotifier(run_->child.output(), QSocketNotifier::Read));
    connect(run_->outputNotifier.get(), &QSocketNotifier::activated, this, [this, id] {
        if (id == executionID_) readOutput();
    });
    run_->exitNotifier = Watch(new QSocketNotifier(run_->child.exitFd(), QSocketNotifier::Read));
    connect(run_->exitNotifier.get(), &QSocketNotifier::activated, this, [this, id] {
        if (id == executionID_) childEnded();
    });

    sendRaw(*policy, true);
    const double limit = std::chrono::duration<double>(options_.readinessLimit).count();
    readinessTimeout_ = clock_->schedule(limit, [this, id] {
        readinessTimeout_ = 0;
        if (id == executionID_ && state_.kind == HelperState::Kind::starting) failRun();
    });
    log("helper child started");
}

void ContentHelper::failRun() {
    const bool wanted = wantsRunning_;
    (void)stop();
    wantsRunning_ = wanted;
    helperDied(1);
}

void ContentHelper::helperDied(int status) {
    const bool wanted = wantsRunning_;
    (void)stop();
    wantsRunning_ = wanted;
    if (!wanted) {
        setState(HelperState{});
        return;
    }
    if (startedAt_ && clock_->now() - *startedAt_ >= options_.policy.healthyRunSeconds)
        consecutiveFailures_ = 0;
    ++consecutiveFailures_;
    // "No index yet" is not the helper's fault, nor a failure to report: it
    // is how the first start goes until the first snapshot is written.
    if (status == 3) {
        consecutiveFailures_ = std::max<std::int64_t>(consecutiveFailures_ - 1, 0);
        log("helper waits for the first index");
    } else {
        log("helper exited (status " + std::to_string(status) + ", failure " +
            std::to_string(consecutiveFailures_) + ")");
    }
    if (consecutiveFailures_ >= options_.policy.maxConsecutiveFailures) {
        setState(HelperState::failed("stopped " + std::to_string(consecutiveFailures_) +
                                     " times in a row"));
        return;
    }
    if (status == 3 && snapshotGeneration_ == launchGeneration_) {
        // Relaunching before the engine's first snapshot would only end the
        // same way every second: the next snapshot generation starts it.
        setState(HelperState::of(HelperState::Kind::starting));
        return;
    }
    const double exponent =
        static_cast<double>(std::max<std::int64_t>(consecutiveFailures_ - 1, 0));
    const double delay =
        std::min(options_.policy.maxDelay, options_.policy.baseDelay * std::pow(2.0, exponent));
    setState(HelperState::restarting(delay));
    restartWork_ = clock_->schedule(delay, [this] { spawn(); });
}

void ContentHelper::readOutput() {
    const std::uint64_t id = executionID_;
    char chunk[65536];
    for (;;) {
        if (!run_ || id != executionID_) return;
        const ssize_t n = ::read(run_->child.output(), chunk, sizeof chunk);
        if (n > 0) {
            receive(std::string_view(chunk, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            run_->outputNotifier->setEnabled(false);
        return;
    }
}

void ContentHelper::childEnded() {
    const std::uint64_t id = executionID_;
    readOutput();  // what it wrote before it ended comes first
    if (!run_ || id != executionID_) return;
    run_->exitNotifier.reset();
    if (std::optional<int> status = run_->child.tryReap()) helperDied(*status);
}

void ContentHelper::receive(std::string_view bytes) {
    outputBuffer_.append(bytes);
    if (outputBuffer_.size() >= kHelperOutputMax) {
        failRun();
        return;
    }
    const std::uint64_t id = executionID_;
    for (const std::string& line : takeOutputLines(outputBuffer_)) {
        handleLine(line);
        if (id != executionID_) return;  // the line ended the run
    }
}

void ContentHelper::handleLine(const std::string& line) {
    if (line == "READY") {
        if (readinessTimeout_ != 0) clock_->cancel(std::exchange(readinessTimeout_, 0));
        setState(HelperState::of(HelperState::Kind::running));
        if (std::exchange(pendingRemap_, false)) send("REMAP");
        if (std::exchange(pendingDelta_, false)) pushLiveDelta();
    } else if (line.starts_with("PDF ")) {
        deliverPDFRequest(std::string_view(line).substr(4));
    } else if (line.starts_with("STATUS ")) {
        const StatusReply reply = parseStatusReply(line);
        if (reply.files) files_ = *reply.files;
        if (reply.pending) pending_ = *reply.pending;
        if (reply.revision && contentRevision_ != reply.revision) {
            contentRevision_ = reply.revision;
            Q_EMIT filesDidChange();
        }
    } else if (line.starts_with("ERROR ") || line.starts_with("tarnix-helper:")) {
        log(line);
    }
}

void ContentHelper::send(std::string_view line) {
    std::string bytes(line);
    bytes.push_back('\n');
    sendRaw(std::move(bytes));
}

void ContentHelper::sendRaw(std::string bytes, bool isPolicy) {
    if (run_ && run_->writer) run_->writer->push(std::move(bytes), isPolicy);
}

void ContentHelper::pushLiveDelta() {
    for (const std::string& line : delta_.readNewLines()) send(line);
}

void ContentHelper::deliverPDFRequest(std::string_view requested) {
    const std::string path =
        QString::fromUtf8(requested.data(), static_cast<qsizetype>(requested.size()))
            .trimmed()
            .toStdString();
    if (path.empty()) return;
    const std::uint64_t id = executionID_;
    const PDFTextExtractor::Limits limits = options_.pdfLimits;
    pdfPool_.start([path, id, limits, guard = std::weak_ptr(self_)] {
        std::optional<PDFTextExtractor::Stamp> read;
        const PDFTextExtractor::Outcome outcome =
            PDFTextExtractor::extractFile(path, limits, &read);
        std::string answer = PDFTextExtractor::answer(path, read, outcome);
        postToMain(guard, [id, answer = std::move(answer)](ContentHelper& self) mutable {
            if (id == self.executionID_) self.sendRaw(std::move(answer));
        });
    });
}

}  // namespace tarnix::shell

#include "moc_content_helper.cpp"

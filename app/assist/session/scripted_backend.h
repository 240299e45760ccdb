// An in-process backend whose answers a test or benchmark gives: its
// availability, budget, window, measure results and answer events, with a
// record of what it was asked. Events are delivered from the event loop, or
// pushed by hand while the stream is open.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assist/backends/live_backends.h"
#include "assist/session/assist_mode_store.h"

namespace tarnix::assist {

struct BackendScript {
    AssistBackendDescriptor descriptor{AssistMode::local, QStringLiteral("Ollama"),
                                       QStringLiteral("llama3.2"),
                                       QStringLiteral("127.0.0.1:11434"), false};
    AssistAvailability availability = AssistAvailability::available();
    AssistBudget budget{20000, 512};
    AssistWindowReport window{8192, true};
    std::function<AssistPromptFit(const AssistPrompt&)> measure = [](const AssistPrompt&) {
        return AssistPromptFit::fits();
    };
    std::vector<AssistStreamItem> events;  // delivered when a stream opens, unless held
    bool holdEvents = false;               // the test pushes them
    bool holdAvailability = false;         // the test answers it with answerAvailability

    int backendsMade = 0;
    int availabilityCalls = 0;
    int budgetCalls = 0;
    int measureCalls = 0;
    std::vector<AssistPrompt> streamed;
    int openStreams = 0;

    // Delivers to the open stream, if any.
    void push(AssistStreamItem item) {
        if (deliver_) {
            const auto deliver = deliver_;
            deliver(std::move(item));
        }
    }
    void answerAvailability(AssistAvailability a) {
        if (!pending_.empty()) {
            pending_.front()->addResult(a);
            pending_.front()->finish();
            pending_.pop_front();
        }
    }
    bool streamOpen() const { return static_cast<bool>(deliver_); }

    std::function<void(AssistStreamItem)> deliver_;
    std::deque<std::shared_ptr<QPromise<AssistAvailability>>> pending_;
};

class ScriptedBackend final : public AssistBackend {
  public:
    explicit ScriptedBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    AssistBackendDescriptor descriptor() const override { return script_->descriptor; }
    QFuture<AssistAvailability> checkAvailability() override {
        ++script_->availabilityCalls;
        if (!script_->holdAvailability) return QtFuture::makeReadyFuture(script_->availability);
        auto promise = std::make_shared<QPromise<AssistAvailability>>();
        promise->start();
        script_->pending_.push_back(promise);
        return promise->future();
    }
    QFuture<AssistBudget> budget() override {
        ++script_->budgetCalls;
        return QtFuture::makeReadyFuture(script_->budget);
    }
    QFuture<AssistWindowReport> window() override {
        return QtFuture::makeReadyFuture(script_->window);
    }
    QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) override {
        ++script_->measureCalls;
        return QtFuture::makeReadyFuture(script_->measure(prompt));
    }

    class Stream final : public AssistStream {
      public:
        Stream(std::shared_ptr<BackendScript> script, std::function<void(AssistStreamItem)> deliver)
            : script_(std::move(script)) {
            ++script_->openStreams;
            script_->deliver_ = std::move(deliver);
            if (script_->holdEvents) return;
            QTimer::singleShot(0, [script = script_, alive = alive_] {
                for (const AssistStreamItem& item : script->events) {
                    if (!*alive) return;
                    script->push(item);
                }
            });
        }
        ~Stream() override {
            *alive_ = false;
            --script_->openStreams;
            script_->deliver_ = nullptr;
        }

      private:
        std::shared_ptr<BackendScript> script_;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                         std::function<void(AssistStreamItem)> deliver) override {
        script_->streamed.push_back(prompt);
        return std::make_unique<Stream>(script_, std::move(deliver));
    }

  private:
    std::shared_ptr<BackendScript> script_;
};

class ScriptedBackends final : public AssistBackendProviding {
  public:
    explicit ScriptedBackends(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}
    std::unique_ptr<AssistBackend> backend(AssistMode) override {
        ++script_->backendsMade;
        return std::make_unique<ScriptedBackend>(script_);
    }

  private:
    std::shared_ptr<BackendScript> script_;
};

// A mode kept in memory, with a count of writes.
class MemoryModeStore final : public AssistModeStoring {
  public:
    explicit MemoryModeStore(std::optional<AssistMode> mode = std::nullopt) : mode_(mode) {}
    std::optional<AssistMode> mode() const override { return mode_; }
    void setMode(std::optional<AssistMode> mode) override {
        if (mode == mode_) return;
        mode_ = mode;
        ++writes;
    }
    int writes = 0;

  private:
    std::optional<AssistMode> mode_;
};

// Runs the event loop until `done` holds (work on worker threads reports
// through it), blocked while nothing happens; false when it never does
// within 30 seconds.
template <class F>
bool runUntil(F done) {
    QDeadlineTimer deadline(30000);
    // Wakes the blocking wait now and then, so the deadline is seen.
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace tarnix::assist

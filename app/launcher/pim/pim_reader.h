// PimReader: the calendar, reminder and contact rows of files mode, built
// on every keystroke from what the desktop's calendar service last
// delivered. The service is read on a worker thread; a read starts when a
// phrase needs data that is missing or older than two seconds, and at most
// one read of each kind runs at a time. A read's answer is applied on the
// main thread only while it is still the one wanted (same name, same
// generation), then `changed` asks the panel to build its rows again.
// A phrase with nothing read for it yet waits a bounded time for its read,
// so the rows come with the keystroke rather than after the rows a search
// that found nothing offers (which Return would otherwise run).
//
// Main thread, apart from the reads themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>
#include <QThreadPool>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"
#include "launcher/pim/eds_bridge.h"
#include "platform/pim/pim_store.h"

namespace tarnix::launcher {

// What the reader asks of the system: a thread for each read, the clock,
// the time zone and the locale. The base class is the system's own (read at
// every call); tests run reads in place and fix the time.
class PimSurroundings {
  public:
    using Clock = std::chrono::system_clock;
    virtual ~PimSurroundings() = default;
    // Runs a read on the reader's worker pool. Tests run it in place (the
    // answer still arrives as a posted event).
    virtual void run(QThreadPool& pool, std::function<void()> read);
    virtual Clock::time_point now() const;
    virtual std::unique_ptr<icu::TimeZone> zone() const;
    virtual icu::Locale locale() const;
};

class PimReader final : public QObject, public PimSource, public PimAccess {
    Q_OBJECT

  public:
    using Clock = std::chrono::system_clock;

    struct Options {
        PimSurroundings* surroundings = nullptr;  // not owned; the system's when none
        // How long the typing path waits for the first read of what it
        // shows; 1.5 s when empty.
        std::optional<std::chrono::milliseconds> firstReadWait;
    };

    explicit PimReader(std::shared_ptr<platform::PimStore> store);
    PimReader(std::shared_ptr<platform::PimStore> store, Options options);
    ~PimReader() override;

    std::vector<LauncherRow> rows(std::string_view trimmedQuery) override;
    std::string requestAccess(std::string_view family) override;

  Q_SIGNALS:
    // A read landed: rows built now may differ from the last ones.
    void changed();

  private:
    // One running read's answer, handed over by the worker.
    template <class Item>
    struct Handoff {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<platform::PimRead<Item>> read;  // under `mutex`
        // Main thread only: applied while the typing path waited; waited for
        // once already (a read that hangs is not waited for at every key).
        bool taken = false;
        bool waited = false;
    };

    template <class Item>
    struct Slot {
        std::optional<platform::PimRead<Item>> read;
        std::string key;  // the contact name the read is for
        Clock::time_point at;
        std::string wanted;
        std::uint64_t generation = 0;
        bool inFlight = false;
        std::shared_ptr<Handoff<Item>> pending;  // the running read
        std::string pendingKey;
    };

    // The slot's read when it is for `key`; starts a read when there is none
    // or it is older than two seconds.
    template <class Item>
    const platform::PimRead<Item>* current(Slot<Item>& slot, const std::string& key);
    template <class Item>
    void start(Slot<Item>& slot);
    template <class Item>
    void landed(Slot<Item>& slot, const std::string& key, std::uint64_t generation,
                std::shared_ptr<Handoff<Item>> handoff);
    // The running read of `key`, waited for once up to `firstReadWait`;
    // true when it was applied.
    template <class Item>
    bool awaitFirst(Slot<Item>& slot, const std::string& key);
    template <class Item>
    void apply(Slot<Item>& slot, const std::string& key, platform::PimRead<Item> read);
    // The read of the slot's wanted key, ready to run on the worker.
    std::function<platform::PimRead<platform::PimEvent>(std::stop_token)> reading(
        const Slot<platform::PimEvent>& slot) const;
    std::function<platform::PimRead<platform::PimTask>(std::stop_token)> reading(
        const Slot<platform::PimTask>& slot) const;
    std::function<platform::PimRead<platform::PimContact>(std::stop_token)> reading(
        const Slot<platform::PimContact>& slot) const;

    Clock::time_point now() const;
    std::unique_ptr<icu::TimeZone> zone() const;
    icu::Locale locale() const;

    std::shared_ptr<platform::PimStore> store_;
    Options options_;
    PimSurroundings system_;
    PimSurroundings* surroundings_;
    Slot<platform::PimEvent> events_;
    Slot<platform::PimTask> tasks_;
    Slot<platform::PimContact> contacts_;
    std::stop_source stop_;
    QThreadPool pool_;
};

}  // namespace tarnix::launcher

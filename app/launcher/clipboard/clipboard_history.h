// The clipboard history: the plain texts the user copies in any application,
// kept (at most 200, pinned ones never dropped) in "clipboard.json" in the
// application folder, listed and searched by the clipboard mode, pinned,
// removed and pasted again.
//
// Capture polls the clipboard's change count once a second while it is on.
// It skips the program's own writes (they carry the internal marker type),
// content a password manager marks as concealed, texts above kMaxTextBytes,
// and everything copied while capture is paused.
//
// Nothing that grows with the clipboard or the file runs on the main thread:
// a change is read off it (no more than kMaxTextBytes of the text), the file
// is read (at most kMaxFileBytes) and written off it, in order, on the
// history's own worker; their answers are applied on the main thread. The
// entries share their texts, so a list or a save copies no text, and a copy
// is matched against the history by a key worked out off the main thread.
#pragma once

#include <QObject>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/clipboard/pasteboard.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"
#include "settings/clipboard_pause.h"
#include "settings/settings.h"

namespace tarnix::launcher {

// What the history asks of the session around it: the application in
// front (a copied text's source), the time, and a log for save failures and
// set-aside files. The base class knows no application, reads the system
// clock and logs nothing. Main thread.
class ClipboardSurroundings {
  public:
    using Clock = std::chrono::system_clock;
    virtual ~ClipboardSurroundings() = default;
    virtual std::optional<std::string> frontmostApp() const { return std::nullopt; }
    virtual Clock::time_point now() const { return Clock::now(); }
    virtual void log(const std::string& line) { (void)line; }
};

// Where the history's reads and writes run: one after another, in the order
// given. The history's own is a thread of its own; tests run each job at once.
class ClipboardWorker {
  public:
    virtual ~ClipboardWorker() = default;
    virtual void run(std::function<void()> job) = 0;
};

class ClipboardHistory final : public QObject,
                               public ClipboardSource,
                               public ClipboardEdits,
                               public settings::ClipboardPauseControlling {
    Q_OBJECT
  public:
    using Clock = std::chrono::system_clock;

    static constexpr std::size_t kMaxEntries = 200;
    // The bounds of what comes from outside. A longer copy is not kept: the
    // history is for pasting, not for storage.
    static constexpr std::size_t kMaxTextBytes = 1 << 20;
    // A larger clipboard.json is not this program's (200 texts at the bound,
    // escaped): it is set aside unread.
    static constexpr std::size_t kMaxFileBytes = 256u << 20;
    // What a search looks at of each text (a row shows its first line).
    static constexpr std::size_t kSearchedBytes = 64 << 10;

    struct Options {
        std::string folder;                // the application folder holding clipboard.json
        Pasteboard* pasteboard = nullptr;  // required
        QSettings* defaults = nullptr;     // the pause's key; null: no stored pause
        ClipboardSurroundings* surroundings = nullptr;  // not owned; the base class when none
        ClipboardWorker* worker = nullptr;  // not owned; a thread of the history's own when none
    };
    explicit ClipboardHistory(Options options, QObject* parent = nullptr);
    ~ClipboardHistory() override;

    const std::vector<ClipboardEntry>& entries() const { return entries_; }
    bool enabled() const { return enabled_; }
    const std::optional<Clock::time_point>& pausedUntil() const { return pausedUntil_; }
    // The file has been read (or found missing); until then the history
    // holds only what was copied meanwhile.
    bool loaded() const { return loaded_; }

    // Capture on and off; the entries stay either way.
    void start();
    void stop();
    // One poll step (the timer's): a change starts a read of the clipboard.
    void poll();
    void resumeIfDue(Clock::time_point now);
    void record(const std::string& text, std::optional<std::string> sourceApp,
                Clock::time_point now);
    // ClipboardEdits: both save at once.
    std::optional<bool> isPinned(const settings::Uuid& id) const override;
    void togglePin(const settings::Uuid& id) override;
    void remove(const settings::Uuid& id) override;
    // Empties the history, pinned entries too (the settings window's "Clear").
    void clear();
    // Writes clipboard.json with the entries as they are now, on the worker
    // (a later save that comes before it takes its place).
    void persist();
    // The program just wrote to the clipboard itself: that change is not news.
    void noteOwnWrite();
    std::optional<ClipboardEntry> entry(const settings::Uuid& id) const;

    // The content's types mark it as a password manager's.
    static bool isConcealed(const ClipboardContent& content);
    // What a capture reads of the clipboard.
    static ClipboardWant captureWant();
    static std::vector<ClipboardEntry> matching(std::vector<ClipboardEntry> entries,
                                                std::string_view query);

    // ClipboardSource
    std::vector<ClipboardEntry> matching(std::string_view query) const override;
    // ClipboardPauseControlling
    void pause(Clock::time_point until) override;

    // The file's format, for the tests: a JSON array of entries.
    static std::string encode(const std::vector<ClipboardEntry>& entries);
    static std::optional<std::vector<ClipboardEntry>> decode(std::string_view text);

  Q_SIGNALS:
    void entriesChanged();
    // A capture's read came back, whether it recorded a text or not.
    void captureFinished();

  private:
    struct Loaded;
    struct Read;
    class OwnWorker;

    void load();
    void applyLoaded(Loaded loaded);
    void capture();
    void applyRead(Read read);
    void insertNew(SharedText text, std::uint64_t key, std::optional<std::string> sourceApp,
                   Clock::time_point now);
    void trim();
    void logOnMainThread(std::string line);

    Options options_;
    ClipboardSurroundings plain_;
    ClipboardSurroundings* surroundings_;
    std::vector<ClipboardEntry> entries_;
    std::vector<std::uint64_t> keys_;  // entries_[i]'s text key, same order
    std::uint64_t lastChangeCount_ = 0;
    bool enabled_ = false;
    bool loaded_ = false;
    bool reading_ = false;    // a capture's read is on the worker
    bool readAgain_ = false;  // the clipboard changed while it was
    std::optional<Clock::time_point> pausedUntil_;
    QTimer timer_;
    // The newest save asked for; an older one still waiting writes nothing.
    std::shared_ptr<std::atomic<std::uint64_t>> newestSave_;
    std::uint64_t saves_ = 0;
    // Last: its thread ends (after the jobs given) before anything above goes.
    std::unique_ptr<OwnWorker> ownWorker_;
    ClipboardWorker* worker_;
};

}  // namespace tarnix::launcher

// The clipboard history: the plain texts the user copies in any application,
// kept (at most 200, pinned ones never dropped) in "clipboard.json" in the
// application folder, listed and searched by the clipboard mode, pinned,
// removed and pasted again.
//
// Capture polls the clipboard's change count once a second while it is on.
// It skips the program's own writes (they carry the internal marker type),
// content a password manager marks as concealed, texts above 1 MiB, and
// everything copied while capture is paused.
#pragma once

#include <QObject>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <functional>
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
// clock and logs nothing.
class ClipboardSurroundings {
  public:
    using Clock = std::chrono::system_clock;
    virtual ~ClipboardSurroundings() = default;
    virtual std::optional<std::string> frontmostApp() const { return std::nullopt; }
    virtual Clock::time_point now() const { return Clock::now(); }
    virtual void log(const std::string& line) { (void)line; }
};

class ClipboardHistory final : public QObject,
                               public ClipboardSource,
                               public ClipboardEdits,
                               public settings::ClipboardPauseControlling {
    Q_OBJECT
  public:
    using Clock = std::chrono::system_clock;

    static constexpr std::size_t kMaxEntries = 200;
    // A longer text is not kept: the history is for pasting, not for storage.
    static constexpr std::size_t kMaxTextBytes = 1 << 20;

    struct Options {
        std::string folder;                // the application folder holding clipboard.json
        Pasteboard* pasteboard = nullptr;  // required
        QSettings* defaults = nullptr;     // the pause's key; null: no stored pause
        ClipboardSurroundings* surroundings = nullptr;  // not owned; the base class when none
    };
    explicit ClipboardHistory(Options options, QObject* parent = nullptr);

    const std::vector<ClipboardEntry>& entries() const { return entries_; }
    bool enabled() const { return enabled_; }
    const std::optional<Clock::time_point>& pausedUntil() const { return pausedUntil_; }

    // Capture on and off; the entries stay either way.
    void start();
    void stop();
    // One poll step (the timer's).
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
    // Writes clipboard.json; false (and a log line) when it could not.
    bool persist();
    // The program just wrote to the clipboard itself: that change is not news.
    void noteOwnWrite();
    std::optional<ClipboardEntry> entry(const settings::Uuid& id) const;

    static bool isConcealed(const Pasteboard& pasteboard);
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

  private:
    void load();
    void capture();
    void trim();

    Options options_;
    ClipboardSurroundings plain_;
    ClipboardSurroundings* surroundings_;
    std::vector<ClipboardEntry> entries_;
    std::uint64_t lastChangeCount_ = 0;
    bool enabled_ = false;
    std::optional<Clock::time_point> pausedUntil_;
    QTimer timer_;
};

}  // namespace tarnix::launcher

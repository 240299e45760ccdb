// The text selected in the application that was in front before the panel
// opened, as a source the assistant can add, or the reason it cannot be
// read. On X11 that is the PRIMARY selection, taken only when the
// application itself owns it; X11 asks no permission for it.
#pragma once

#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

#include "platform/selection/primary_selection.h"

class QThreadPool;

namespace tarnix::assist {

// The panel's previous window with its application's name (empty when no
// desktop entry names it).
struct PreviousApplication {
    platform::selection::SelectionSourceWindow window;
    QString name;
};

class SelectedTextReader {
  public:
    // How long the owner of the selection has to hand it over.
    static constexpr std::chrono::milliseconds timeout{1000};

    struct Outcome {
        enum class Case {
            text,           // `text` as the application gave it, from `app`
            noSelection,    // nothing usable selected, or no answer in time
            noApplication,  // no window, or it is gone
        };
        Case kind = Case::noApplication;
        QString text;
        QString app;

        bool operator==(const Outcome&) const = default;
    };

    // Off the calling thread, on `pool`; `reader` outlives the read.
    static QFuture<Outcome> read(std::optional<PreviousApplication> application,
                                 platform::selection::PrimarySelectionReader& reader,
                                 QThreadPool& pool);
    // The same on the calling thread, which it blocks for up to `timeout`.
    static Outcome readSync(const std::optional<PreviousApplication>& application,
                            platform::selection::PrimarySelectionReader& reader);

    // What the user is told; nothing for a selection that was read.
    static std::optional<QString> message(const Outcome& outcome);
};

}  // namespace tarnix::assist

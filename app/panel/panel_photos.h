// PanelPhotos: photos mode of the panel. It builds the photo search the
// first time the mode needs it, hands each keystroke's question to the
// search's coordinator, stops the search when the panel leaves the mode,
// reveals a photo row's file and names the file its preview shows. The rows
// that come later (the search's answer) arrive through rowsChanged; the
// controller shows them while the panel is in photos mode.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_action.h"
#include "launcher/launcher_row.h"

namespace tarnix::photos {
class PhotoStack;
}

namespace tarnix::panel {

class PanelHost;
class ResultServices;

class PanelPhotos final : public QObject {
    Q_OBJECT
  public:
    // Builds the photo search; empty: photos mode shows its hint only.
    using Builder = std::function<std::unique_ptr<photos::PhotoStack>()>;
    PanelPhotos(Builder build, PanelHost& host, ResultServices* results, QObject* parent = nullptr);
    ~PanelPhotos() override;

    // The photo search, built on first use; null without a builder.
    photos::PhotoStack* stack();
    // A keystroke in photos mode: the rows to show at once ("Searching…" or
    // the hint); none when there is no photo search.
    std::optional<std::vector<launcher::LauncherRow>> search(const QString& question);
    // Leaving photos mode stops its search (nothing is built for it).
    void cancel();
    // A photo row: its file in the file manager, and the action finishes;
    // false for any other row.
    bool reveal(const launcher::LauncherRow& row);
    // The file the preview shows for a photo row: the file itself, or the
    // one the library keeps for it.
    std::optional<std::string> previewFile(const launcher::LauncherAction::OpenPhoto& photo) const;

  Q_SIGNALS:
    void rowsChanged(const std::vector<launcher::LauncherRow>& rows);
    void announce(const QString& text);

  private:
    Builder build_;
    PanelHost& host_;
    ResultServices* results_;
    std::unique_ptr<photos::PhotoStack> stack_;
};

}  // namespace tarnix::panel

// What the Index tab asks of the rest of the program beyond the settings:
// the indexing helper and the engine when roots change, the on-device
// meaning model, the desktop's dialogs, disks and text editor, and the
// settings window's two status sentences. The application implements the
// first two over the helper's supervisor, the delegate and the semantic
// embedder; IndexDesktop is the desktop's own.
//
// Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onboarding/index_folder_prompt.h"

namespace tarnix::settings_window {

// A mounted disk of the volume table: where it is mounted and its name.
struct MountedDisk {
    std::string mountPoint;
    std::string name;
    bool operator==(const MountedDisk&) const = default;
};
// The mounted removable, network and media-folder volumes of this system.
std::vector<MountedDisk> mountedDisks();

// The desktop the tab works with: its dialogs (the folder chooser and alerts
// of adding a folder, and the tab's own), the mounted disks and the text
// editor. Tests override what they script.
class IndexDesktop : public shell::FolderDialogs {
  public:
    // One file, starting at the folder, with the dialog's message.
    virtual std::optional<std::string> chooseFile(const std::string& start, const QString& message);
    // The "Name this scope" alert; nothing unless its first button ends it.
    virtual std::optional<QString> askScopeName();
    // The folder chooser of a grant (BookmarkStore::requestAccess).
    virtual std::optional<std::string> chooseGrant(const std::string& folder,
                                                   const std::string& message);
    virtual std::vector<MountedDisk> disks() { return mountedDisks(); }
    // Opens a text file in the desktop's editor; false when none opened it.
    virtual bool openInEditor(const std::string& path);
};

// The two status sentences the settings window words for the tab.
class IndexStatusText {
  public:
    virtual ~IndexStatusText() = default;
    // On the vector store.
    virtual std::string semanticStats() const = 0;
    // On remembered disks that are ejected.
    virtual std::string offlineVolumeSummary() const = 0;
};

class IndexMaintenance {
  public:
    virtual ~IndexMaintenance() = default;
    // content-roots.json changed: the helper starts again on it.
    virtual void restartHelper() = 0;
    virtual void reindex() = 0;
};

class MeaningModel {
  public:
    virtual ~MeaningModel() = default;
    virtual bool available() const = 0;
    // The sentence that says what the model is or why it is missing.
    virtual std::string statusDescription() const = 0;
    // Downloads and installs the model; `done` gets the failure text, or
    // nothing after a success, on the main thread.
    virtual void download(std::function<void(std::optional<std::string> failure)> done) = 0;
};

}  // namespace tarnix::settings_window

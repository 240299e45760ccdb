// The on-device stores that hold private data, as the General tab lists
// them, and their deletion.
//
// The content and vector stores are open while they are deleted: the
// indexing helper writes them and the engine reads (or writes) them. Their
// deletion therefore stops the helper, has the engine close both stores,
// removes the files (with the SQLite "-wal" and "-shm" companions), then
// reopens the stores, restarts the helper and asks for a reindex, so no file
// is removed under an open handle and the emptied stores fill again.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings_window/index_services.h"

namespace tarnix::settings_window {

struct PrivacyStore {
    std::string name;
    std::string path;
    // Held open by the engine and the indexing helper.
    bool engineStore = false;
    // Run before the file goes, so the program does not write back what it
    // holds in memory (the activity history); may be empty.
    std::function<void()> forget;
};

// The stores in the tab's order: content.sqlite, semantic.sqlite,
// photo-labels.json, photo-text.json, activity-history.json. The photo
// classifier, the photo text index and the activity history each empty what
// they hold before their file goes, so no later save brings it back.
std::vector<PrivacyStore> privacyStores(const std::string& appSupport,
                                        const std::string& activityHistoryFile,
                                        std::function<void()> forgetActivityHistory,
                                        std::function<void()> forgetPhotoLabels = {},
                                        std::function<void()> forgetPhotoText = {});

// What holds the engine's stores open.
class StoreHolders : public IndexMaintenance {
  public:
    // Stops the indexing helper; `done` runs on the main thread once none runs.
    virtual void stopHelper(std::function<void()> done) = 0;
    // The engine closes its content and vector stores (it keeps running).
    virtual void closeEngineStores() = 0;
    // The engine opens them again as the settings say.
    virtual void reopenEngineStores() = 0;
};

// Removes a store's file; for ".sqlite" also its "-wal" and "-shm"
// companions (their failures ignored). The failure's text, else none.
std::optional<std::string> removeStoreFiles(const std::string& path);

// Deletes stores one at a time; `finished` gets the failure's text (none on
// success) once the whole sequence is over.
class StoreDeletion final : public QObject {
  public:
    explicit StoreDeletion(StoreHolders* holders, QObject* parent = nullptr)
        : QObject(parent), holders_(holders) {}

    // False (and nothing done) while an earlier deletion runs.
    bool start(const PrivacyStore& store, std::function<void(std::optional<std::string>)> finished);
    bool running() const { return running_; }

  private:
    StoreHolders* holders_;
    bool running_ = false;
};

}  // namespace tarnix::settings_window

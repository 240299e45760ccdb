/*
 * Lists the private data files and deletes them one at a time. Plain files are forgotten in memory
 * and removed within start(); engine stores wait for the helper to stop, and the rest runs in its
 * callback.
 */
#include "settings_window/privacy_stores.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace tarnix::settings_window {

std::vector<PrivacyStore> privacyStores(const std::string& appSupport,
                                        const std::string& activityHistoryFile,
                                        std::function<void()> forgetActivityHistory,
                                        std::function<void()> forgetPhotoLabels,
                                        std::function<void()> forgetPhotoText) {
    return {
        {"content.sqlite", appSupport + "/index/content.sqlite", true, {}},
        {"semantic.sqlite", appSupport + "/index/semantic.sqlite", true, {}},
        {"photo-labels.json", appSupport + "/photo-labels.json", false,
         std::move(forgetPhotoLabels)},
        {"photo-text.json", appSupport + "/photo-text.json", false, std::move(forgetPhotoText)},
        {"activity-history.json", activityHistoryFile, false, std::move(forgetActivityHistory)},
    };
}

std::optional<std::string> removeStoreFiles(const std::string& path) {
    // If the main file cannot be removed, its companions are left alone.
    if (::unlink(path.c_str()) != 0) return std::string(std::strerror(errno));
    if (path.ends_with(".sqlite")) {
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
    }
    return std::nullopt;
}

bool StoreDeletion::start(const PrivacyStore& store,
                          std::function<void(std::optional<std::string>)> finished) {
    if (running_) return false;
    // Here finished runs before start() returns. Without holders, an engine store takes this path
    // too.
    if (!store.engineStore || holders_ == nullptr) {
        if (store.forget) store.forget();
        finished(removeStoreFiles(store.path));
        return true;
    }
    // Set before stopHelper, which may call back at once.
    running_ = true;
    // The deletion object may be destroyed during the wait; the callback then does nothing.
    QPointer<StoreDeletion> self(this);
    holders_->stopHelper([self, path = store.path, finished = std::move(finished)] {
        if (!self) return;
        StoreHolders& holders = *self->holders_;
        holders.closeEngineStores();
        // A failure is kept, not returned early, so the stores reopen and the helper restarts
        // regardless.
        std::optional<std::string> error = removeStoreFiles(path);
        holders.reopenEngineStores();
        holders.restartHelper();
        if (!error) holders.reindex();
        // Cleared first so that finished may start another deletion.
        self->running_ = false;
        finished(std::move(error));
    });
    return true;
}

}  // namespace tarnix::settings_window

// What the Index tab asks of the rest of the program beyond the settings:
// the indexing helper and the engine when roots change, and the on-device
// meaning model. The application implements both over the helper's
// supervisor, the delegate and the semantic embedder.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarnix::settings_window {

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

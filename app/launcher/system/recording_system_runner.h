// A system runner for tests: records every request and answers as told, so
// no program is started, no bus is called and no power action ever runs.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/system/system_actions.h"

namespace tarnix::launcher {

class RecordingSystemRunner final : public SystemRunner {
  public:
    std::vector<std::vector<std::string>> started;
    std::vector<std::vector<std::string>> ran;
    std::vector<DBusCall> calls;
    int trashEmptied = 0, trashOpened = 0, clipboardCleared = 0, quitRequests = 0,
        ejectRequests = 0;

    bool startWorks = true;
    std::map<std::string, std::string> outputs;     // by the argv joined with spaces
    std::map<std::string, std::string> callErrors;  // by method name
    std::optional<std::string> trashError;
    int applications = 0, disks = 0;
    std::string desktopName;
    std::set<std::string> themes;  // the GTK themes installed

    bool start(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return startWorks;
    }
    std::optional<std::string> output(const std::vector<std::string>& argv) override {
        ran.push_back(argv);
        std::string key;
        for (const std::string& a : argv) key += (key.empty() ? "" : " ") + a;
        const auto it = outputs.find(key);
        return it == outputs.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> call(const DBusCall& call) override {
        calls.push_back(call);
        const auto it = callErrors.find(call.method);
        return it == callErrors.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> emptyTrash() override {
        ++trashEmptied;
        return trashError;
    }
    bool openTrash() override {
        ++trashOpened;
        return true;
    }
    int askApplicationsToQuit() override {
        ++quitRequests;
        return applications;
    }
    int ejectDisks() override {
        ++ejectRequests;
        return disks;
    }
    void clearClipboard() override { ++clipboardCleared; }
    std::string desktop() const override { return desktopName; }
    bool themeInstalled(const std::string& name) const override { return themes.contains(name); }
};

}  // namespace tarnix::launcher

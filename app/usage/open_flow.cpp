#include "usage/open_flow.h"

#include "engine_client/engine_client.h"
#include "platform/apps/opener.h"
#include "usage/recents_store.h"

namespace tarnix::actions {

OpenFlow::Links OpenFlow::standardLinks(platform::Opener& opener,
                                        engine_client::EngineClient* engine, RecentsStore& recents,
                                        ActivityHistory& activity, PathStep countOpen) {
    Links links;
    links.opener = &opener;
    links.activity = &activity;
    links.recordEngineOpen = [engine](const std::string& path) {
        // Without an engine (no folder yet) the other records still happen.
        if (engine) engine->recordOpen(path);
    };
    links.recordRecent = [&recents](const std::string& path) { recents.record(path); };
    links.recordActivity = [&activity](const std::string& path, Clock::time_point date) {
        activity.recordPath(path, date);
    };
    links.countOpen = std::move(countOpen);
    return links;
}

OpenFlow::OpenFlow(Links links) : links_(std::move(links)) {}

bool OpenFlow::openPath(const std::string& path) {
    return links_.opener->openPath(path);
}

void OpenFlow::recordOpen(const std::string& path, bool countOpen) {
    if (links_.recordEngineOpen) links_.recordEngineOpen(path);
    if (links_.recordRecent) links_.recordRecent(path);
    if (links_.recordActivity) links_.recordActivity(path, links_.now());
    if (countOpen && links_.countOpen) links_.countOpen(path);
}

void OpenFlow::recordReveal(const std::string& path) {
    if (links_.recordActivity) links_.recordActivity(path, links_.now());
}

bool OpenFlow::openAndRecord(const std::string& path) {
    if (!openPath(path)) return false;
    recordOpen(path);
    return true;
}

OpenFlow::EntryResult OpenFlow::openHistoryEntry(ActivityEntry entry) {
    using Kind = ActivityEntry::Kind;
    switch (entry.kind) {
        case Kind::file:
        case Kind::folder:
            return {openAndRecord(entry.target) ? Outcome::finished : Outcome::gone, std::nullopt};
        case Kind::app: {
            links_.activity->recordPath(entry.target, links_.now());
            return {Outcome::finished, links_.opener->launchApplication(entry.target)};
        }
        case Kind::url: {
            if (entry.target.find(':') == std::string::npos) return {};
            ActivityEntry again;
            again.kind = Kind::url;
            again.title = entry.title;
            again.detail = entry.detail;
            again.target = entry.target;
            again.date = links_.now();
            links_.activity->record(std::move(again));
            (void)links_.opener->openUrl(entry.target);
            return {Outcome::finished, std::nullopt};
        }
        case Kind::action:
            // The panel runs system actions itself, through the flow that asks
            // first and records them again.
        case Kind::window:
            return {};
        case Kind::photo:
            // A photo kept as a file opens as one; an item of a photo library
            // has no exported file here.
            if (entry.target.starts_with('/'))
                return {openAndRecord(entry.target) ? Outcome::finished : Outcome::gone,
                        std::nullopt};
            return {Outcome::photoUnavailable, std::nullopt};
    }
    return {};
}

}  // namespace tarnix::actions

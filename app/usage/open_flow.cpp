/*
 * Opens paths, applications and links, and notes each open where it belongs. OpenFlow asks the
 * opener first and, for a path that opened, passes it to an OpenRecords, whose standard form
 * forwards to the engine, the recents, the activity history and an open counter. Applications and
 * links reopened from the history bypass those records and go straight to the activity history.
 * The opener, records and activity links must be set before the methods that use them run.
 */
#include "usage/open_flow.h"

#include "engine_client/engine_client.h"
#include "platform/apps/opener.h"
#include "usage/recents_store.h"

namespace tarnix::actions {

void StandardOpenRecords::recordEngineOpen(const std::string& path) {
    // Without an engine (no folder yet) the other records still happen.
    if (engine_) engine_->recordOpen(path);
}

void StandardOpenRecords::recordRecent(const std::string& path) {
    recents_.record(path);
}

void StandardOpenRecords::recordActivity(const std::string& path,
                                         std::chrono::system_clock::time_point date) {
    activity_.recordPath(path, date);
}

void StandardOpenRecords::countOpen(const std::string& path) {
    if (countOpen_) countOpen_(path);
}

OpenFlow::OpenFlow(Links links) : links_(std::move(links)) {}

bool OpenFlow::openPath(const std::string& path) {
    return links_.opener->openPath(path);
}

void OpenFlow::recordOpen(const std::string& path, bool countOpen) {
    OpenRecords& records = *links_.records;
    records.recordEngineOpen(path);
    records.recordRecent(path);
    records.recordActivity(path, links_.now());
    if (countOpen) records.countOpen(path);
}

// A reveal enters the activity history alone; engine, recents and counts stay untouched.
void OpenFlow::recordReveal(const std::string& path) {
    links_.records->recordActivity(path, links_.now());
}

// A path that fails to open leaves no record.
bool OpenFlow::openAndRecord(const std::string& path) {
    if (!openPath(path)) return false;
    recordOpen(path);
    return true;
}

// Taken by value because recording changes the history's list, while entry is still read
// afterwards.
OpenFlow::EntryResult OpenFlow::openHistoryEntry(ActivityEntry entry) {
    using Kind = ActivityEntry::Kind;
    switch (entry.kind) {
        case Kind::file:
        case Kind::folder:
            return {openAndRecord(entry.target) ? Outcome::finished : Outcome::gone, std::nullopt};
        case Kind::app: {
            // Recorded before the launch, so the entry stays whatever the launch returns.
            links_.activity->recordPath(entry.target, links_.now());
            return {Outcome::finished, links_.opener->launchApplication(entry.target)};
        }
        case Kind::url: {
            // Without a colon there is no scheme, so nothing is recorded or opened.
            if (entry.target.find(':') == std::string::npos) return {};
            // Starts unpinned with a new id; record() keeps the pin of the entry it replaces.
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

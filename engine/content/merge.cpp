// FTS5's merge settings while a bulk run fills the store, and the merge
// that brings the run's segments back to the steady shape after it.
#include <sqlite3.h>

#include <string_view>

#include "content/content.h"
#include "core/log.h"

namespace tarnix::content {
namespace {

constexpr const char* kReadSettings =
    "SELECT k, v FROM body_config WHERE k IN ('automerge', 'crisismerge')";
constexpr const char* kWriteSetting = "INSERT INTO body(body, rank) VALUES (?1, ?2)";
// A positive page count merges only levels that hold FTS5's `usermerge`
// segments (4) or more, so the store ends as the steady settings keep it
// rather than rewritten whole into one segment.
constexpr const char* kMergeStep = "INSERT INTO body(body, rank) VALUES ('merge', ?1)";

struct StmtFree {
    sqlite3_stmt* s = nullptr;
    ~StmtFree() { sqlite3_finalize(s); }
};

}  // namespace

Result<MergeSettings> Content::mergeSettingsLocked() {
    // A setting FTS5 never saved is its default.
    MergeSettings have = kSteadyMerge;
    auto q = prepare(kReadSettings);
    if (!q) return q.error();
    StmtFree f{*q};
    int rc;
    while ((rc = sqlite3_step(f.s)) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(f.s, 0));
        const std::string_view key = k ? k : "";
        const int v = sqlite3_column_int(f.s, 1);
        if (key == "automerge") have.automerge = v;
        if (key == "crisismerge") have.crisismerge = v;
    }
    if (rc != SQLITE_DONE) {
        lastRc_ = rc;
        return Error::SqliteStep;
    }
    return have;
}

Result<MergeSettings> Content::mergeSettings() {
    std::lock_guard db(dbLock_);
    return mergeSettingsLocked();
}

Status Content::useMergeSettings(const MergeSettings& want) {
    const Result<MergeSettings> have = mergeSettingsLocked();
    if (!have) return have.error();
    if (*have == want) return {};
    const std::pair<const char*, int> settings[] = {{"automerge", want.automerge},
                                                    {"crisismerge", want.crisismerge}};
    auto w = prepare(kWriteSetting);
    if (!w) return w.error();
    StmtFree f{*w};
    if (Status s = exec("BEGIN"); !s) return s;
    for (const auto& [name, value] : settings) {
        sqlite3_reset(f.s);
        sqlite3_bind_text(f.s, 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_int(f.s, 2, value);
        if (const int rc = sqlite3_step(f.s); rc != SQLITE_DONE) {
            lastRc_ = rc;
            tlog::warn("content: merge setting failed (", rc, "): ", sqlite3_errmsg(db_));
            (void)exec("ROLLBACK");
            return Error::SqliteStep;
        }
    }
    if (Status s = exec("COMMIT"); !s) {
        (void)exec("ROLLBACK");
        return s;
    }
    return {};
}

void Content::setBulk(bool on) {
    Status s;
    {
        std::lock_guard db(dbLock_);
        s = useMergeSettings(on ? kBulkMerge : kSteadyMerge);
    }
    if (!s) {
        // Only speed depends on them: the run goes on with what the file holds.
        tlog::warn("content: merge settings for ", on ? "a bulk run" : "steady indexing",
                   " not set: ", s.error());
        return;
    }
    bulk_ = on;
    tlog::debug("content: ", on ? "bulk run begins" : "bulk run ends");
}

bool Content::mergeStep() {
    std::lock_guard db(dbLock_);
    auto m = prepare(kMergeStep);
    if (!m) return false;
    StmtFree f{*m};
    sqlite3_bind_int(f.s, 1, kMergeStepPages);
    const int before = sqlite3_total_changes(db_);
    if (const int rc = sqlite3_step(f.s); rc != SQLITE_DONE) {
        tlog::warn("content: merge failed (", rc, "): ", sqlite3_errmsg(db_));
        return false;
    }
    // FTS5's own way of saying a merge wrote nothing: fewer than two changes.
    // The cache the steps shared goes once they are done.
    const bool more = sqlite3_total_changes(db_) - before >= 2;
    if (!more) sqlite3_db_release_memory(db_);
    return more;
}

}  // namespace tarnix::content

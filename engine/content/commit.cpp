// The commit of one batch: deletions and bodies in one transaction, the
// vector rows of every stored body, and the indexer's maps once it is durable.
#include <sqlite3.h>

#include <unordered_set>

#include "content/chunks.h"
#include "content/content.h"
#include "core/clock.h"
#include "core/embedder.h"
#include "core/log.h"
#include "index/index.h"
#include "semantic/store.h"

namespace tarnix::content {
namespace {

// SQLite refused this one statement for what it was given (a constraint,
// an oversized or mistyped value): the item is skipped, the batch goes on.
// Anything else is a failure of the database as a whole.
bool itemFault(int rc) noexcept {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_TOOBIG || primary == SQLITE_MISMATCH;
}

// A failed write named by its cause where the cause is the system's: a full
// disk and an I/O error are what a user can act on.
Error writeFailure(int rc, Error otherwise) noexcept {
    switch (rc & 0xFF) {
        case SQLITE_FULL:
            return Error::NoSpaceLeft;
        case SQLITE_IOERR:
            return Error::IoError;
        default:
            return otherwise;
    }
}

struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// What a commit changes in the indexer's maps, applied once COMMIT succeeded.
struct MapChange {
    enum Op : std::uint8_t { forget, store, noVectors, hasVectors, unread, readable } op;
    std::uint64_t hash;
    Known stamp;
};

// Binds `path` and the bounds of the paths below it to a statement of the
// kSelectPrefix form; `bounds` keeps the bound bytes.
void bindPrefix(sqlite3_stmt* st, std::string_view path, std::string (&bounds)[2]) {
    // Below "/" lies everything: from "/" (exclusive) up to "0".
    const std::string_view dir = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
    bounds[0].assign(dir).push_back('/');
    bounds[1].assign(dir).push_back('0');  // the byte after "/"
    sqlite3_bind_text(st, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, bounds[0].data(), static_cast<int>(bounds[0].size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, bounds[1].data(), static_cast<int>(bounds[1].size()), SQLITE_STATIC);
}

// One failed step: the SQLite code and whether only the item is at fault.
struct StepFault {
    int rc = SQLITE_OK;
    bool item = false;
};

}  // namespace

Status Content::commitBatch(Batch& b) {
    const std::size_t items = b.deletes.size() + b.bodies.size() + b.unread.size();
    if (items == 0) return {};
    // The stamps are stored only after COMMIT, where growing the map must not fail.
    if (Status s = known_.reserve(known_.size() + b.bodies.size()); !s) return s;
    if (Status s = skipped_.reserve(skipped_.size() + b.unread.size()); !s) return s;
    std::vector<bool> skip;
    std::vector<std::int64_t> metaRowids;  // of each body, by its index
    std::vector<MapChange> changes;
    std::unordered_set<std::uint64_t> stored;  // bodies inserted by this attempt
    try {
        skip.assign(items, false);
        metaRowids.assign(b.bodies.size(), 0);
        changes.reserve(2 * items);
        stored.reserve(b.bodies.size());
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    semantic::Store* const vec = host_ != nullptr ? host_->vectors() : nullptr;
    const std::int64_t indexedMs = static_cast<std::int64_t>(realtimeMs());

    for (;;) {
        changes.clear();
        stored.clear();
        std::size_t failedItem = SIZE_MAX;
        Error failure = Error::SqliteStep;
        std::unique_lock db(dbLock_);
        if (Status s = exec("BEGIN"); !s) return writeFailure(lastRc_, s.error());
        // The vector rows of the whole commit in one transaction of the
        // vector store, committed before this one: vectors written stay
        // whether or not the bodies are stored (the next scan mends either).
        const bool vectorsWritable = vec != nullptr && !vec->readOnly();
        if (vectorsWritable) vec->beginBatch();

        // Each step either succeeds, or names the item that failed (skipped
        // on the next attempt) or the database (the commit fails).
        const auto fault = [&](std::size_t item, const char* what, int rc) {
            tlog::warn("content: ", what, " (", rc, "): ", sqlite3_errmsg(db_));
            if (itemFault(rc)) failedItem = item;
            failure = writeFailure(rc, Error::SqliteStep);
        };
        const auto stepDone = [&](sqlite3_stmt* st, std::int64_t v, std::size_t item) {
            Reset r{st};
            sqlite3_bind_int64(st, 1, v);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) return true;
            fault(item, "statement failed", rc);
            return false;
        };

        // The unread rows of `path` (and below it) go: `item` names the item.
        std::string bounds[2];
        const auto dropUnread = [&](std::string_view path, std::size_t item) {
            Reset r{deleteUnread_};
            bindPrefix(deleteUnread_, path, bounds);
            int rc;
            while ((rc = sqlite3_step(deleteUnread_)) == SQLITE_ROW) {
                const auto* t =
                    reinterpret_cast<const char*>(sqlite3_column_text(deleteUnread_, 0));
                if (t == nullptr) continue;
                changes.push_back(
                    {MapChange::readable,
                     index::pathHash(
                         {t, static_cast<std::size_t>(sqlite3_column_bytes(deleteUnread_, 0))}),
                     {}});
            }
            if (rc == SQLITE_DONE) return true;
            fault(item, "statement failed", rc);
            return false;
        };

        bool ok = true;
        std::vector<std::int64_t> rowids;
        for (std::size_t i = 0; ok && i < b.deletes.size(); ++i) {
            if (skip[i]) continue;
            const std::string_view p = b.deletes[i];
            if (p.size() > kStorePathMax) {
                tlog::warn("content: path too long to delete, skipped: ", tlog::Path{p});
                skip[i] = true;
                continue;
            }
            rowids.clear();
            {
                Reset r{selectPrefix_};
                bindPrefix(selectPrefix_, p, bounds);
                int rc;
                while ((rc = sqlite3_step(selectPrefix_)) == SQLITE_ROW) {
                    rowids.push_back(sqlite3_column_int64(selectPrefix_, 0));
                    const auto* t =
                        reinterpret_cast<const char*>(sqlite3_column_text(selectPrefix_, 1));
                    if (t == nullptr) continue;
                    const std::uint64_t h = index::pathHash(
                        {t, static_cast<std::size_t>(sqlite3_column_bytes(selectPrefix_, 1))});
                    changes.push_back({MapChange::forget, h, {}});
                    if (vectorsWritable) vec->forget(h);
                }
                if (rc != SQLITE_DONE) {
                    fault(i, "statement failed", rc);
                    ok = false;
                    break;
                }
            }
            for (const std::int64_t rowid : rowids) {
                if (!stepDone(deleteBody_, rowid, i) || !stepDone(deleteMeta_, rowid, i)) {
                    ok = false;
                    break;
                }
            }
            if (ok && !dropUnread(p, i)) ok = false;
        }

        // Files that gave no text: remembered with their stamp.
        for (std::size_t j = 0; ok && j < b.unread.size(); ++j) {
            const std::size_t item = b.deletes.size() + b.bodies.size() + j;
            if (skip[item]) continue;
            const Unread& u = b.unread[j];
            if (u.path.size() > kStorePathMax) {
                skip[item] = true;
                continue;
            }
            Reset r{upsertUnread_};
            sqlite3_bind_text(upsertUnread_, 1, u.path.data(), static_cast<int>(u.path.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(upsertUnread_, 2, u.stamp.mtime_ns);
            sqlite3_bind_int64(upsertUnread_, 3, static_cast<std::int64_t>(u.stamp.size));
            const int rc = sqlite3_step(upsertUnread_);
            if (rc != SQLITE_DONE) {
                fault(item, "statement failed", rc);
                ok = false;
                break;
            }
            changes.push_back({MapChange::unread, index::pathHash(u.path), u.stamp});
        }

        // Every meta row first, then every body: a statement that may have
        // to undo itself (the upsert) makes FTS5 write out the terms it
        // holds in memory as a segment of their own, so upserts between the
        // bodies left one small segment per file for FTS5 to merge again
        // and again; after them the whole commit's bodies become one.
        for (std::size_t j = 0; ok && j < b.bodies.size(); ++j) {
            const std::size_t item = b.deletes.size() + j;
            if (skip[item]) continue;
            const Body& body = b.bodies[j];
            Reset r{upsertMeta_};
            sqlite3_bind_text(upsertMeta_, 1, body.path.data(), static_cast<int>(body.path.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(upsertMeta_, 2, body.stamp.mtime_ns);
            sqlite3_bind_int64(upsertMeta_, 3, static_cast<std::int64_t>(body.stamp.size));
            sqlite3_bind_int64(upsertMeta_, 4, indexedMs);
            const int rc = sqlite3_step(upsertMeta_);
            if (rc != SQLITE_ROW) {
                fault(item, "meta upsert failed", rc);
                ok = false;
                break;
            }
            metaRowids[j] = sqlite3_column_int64(upsertMeta_, 0);
            // A file that gave no text before and gives some now.
            if (skipped_.find(index::pathHash(body.path)) != nullptr &&
                !dropUnread(body.path, item)) {
                ok = false;
                break;
            }
        }

        for (std::size_t j = 0; ok && j < b.bodies.size(); ++j) {
            const std::size_t item = b.deletes.size() + j;
            if (skip[item]) continue;
            const Body& body = b.bodies[j];
            const std::string_view text(b.text.data() + body.offset, body.length);
            const std::uint64_t h = index::pathHash(body.path);
            const std::int64_t rowid = metaRowids[j];
            // The body table keeps no content: a row is deleted before its
            // rowid is inserted again, also when one batch stores a path twice.
            const bool again = body.replace || stored.count(h) != 0;
            if (again && !stepDone(deleteBody_, rowid, item)) {
                ok = false;
                break;
            }
            {
                Reset r{insertBody_};
                sqlite3_bind_int64(insertBody_, 1, rowid);
                sqlite3_bind_text(insertBody_, 2, body.path.data(),
                                  static_cast<int>(body.path.size()), SQLITE_STATIC);
                sqlite3_bind_text(insertBody_, 3, text.data(), static_cast<int>(text.size()),
                                  SQLITE_STATIC);
                const int rc = sqlite3_step(insertBody_);
                if (rc != SQLITE_DONE) {
                    fault(item, "body insert failed", rc);
                    ok = false;
                    break;
                }
            }
            stored.insert(h);
            changes.push_back({MapChange::store, h, body.stamp});
            if (vectorsWritable) {
                const bool wrote = writeVectors(*vec, h, body.recordId, text);
                changes.push_back(
                    {wrote ? MapChange::hasVectors : MapChange::noVectors, h, body.stamp});
            }
        }

        if (vectorsWritable) vec->endBatch();
        if (ok && exec("COMMIT")) {
            sqlite3_db_release_memory(db_);
            for (const MapChange& c : changes) {
                switch (c.op) {
                    case MapChange::forget:
                        known_.erase(c.hash);
                        noVectors_.erase(c.hash);
                        break;
                    case MapChange::store:
                        (void)known_.put(c.hash, c.stamp);  // room reserved above
                        skipped_.erase(c.hash);
                        pdfRequested_.erase(c.hash);
                        break;
                    case MapChange::noVectors:
                        (void)noVectors_.put(c.hash, c.stamp);
                        break;
                    case MapChange::hasVectors:
                        noVectors_.erase(c.hash);
                        break;
                    case MapChange::unread:
                        (void)skipped_.put(c.hash, c.stamp);  // room reserved above
                        break;
                    case MapChange::readable:
                        skipped_.erase(c.hash);
                        break;
                }
            }
            files_.store(static_cast<std::uint32_t>(known_.size()), std::memory_order_release);
            revision_.fetch_add(1, std::memory_order_release);
            db.unlock();
            b.clear();
            return {};
        }
        if (ok) failure = writeFailure(lastRc_, Error::SqliteExec);  // COMMIT itself failed
        (void)exec("ROLLBACK");
        db.unlock();
        if (failedItem == SIZE_MAX) return failure;
        // Only that item was at fault: leave it out and write the rest.
        const std::size_t unreadAt = b.deletes.size() + b.bodies.size();
        const std::string_view what =
            failedItem < b.deletes.size() ? std::string_view(b.deletes[failedItem])
            : failedItem < unreadAt       ? b.bodies[failedItem - b.deletes.size()].path
                                          : b.unread[failedItem - unreadAt].path;
        tlog::warn("content: skipped ", tlog::Path{what});
        skip[failedItem] = true;
    }
}

bool Content::writeVectors(semantic::Store& vec, std::uint64_t h, std::uint32_t recordId,
                           std::string_view text) {
    // Without an embedder the file's rows stay as they are.
    if (!semantic::embedder()) return false;
    const std::string_view head = text.substr(0, std::min(text.size(), kEmbedBytes));
    if (isBlank(head)) {
        vec.forget(h);
        return false;
    }
    Result<std::string> folded = embeddingText(head);
    if (!folded) return true;  // out of memory: vectors unchanged, tried again at the next scan
    const std::vector<Chunk> chunks = cutChunks(*folded);
    if (chunks.empty()) {
        vec.forget(h);
        return false;
    }
    std::string_view texts[kMaxFileChunks];
    std::string snippets[kMaxFileChunks];
    std::string_view snippetViews[kMaxFileChunks];
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        texts[i] =
            std::string_view(*folded).substr(chunks[i].start, chunks[i].end - chunks[i].start);
        snippets[i] = snippetOf(texts[i]);
        snippetViews[i] = snippets[i];
    }
    const Status embedded = semantic::writeEmbedded(
        vec, h, recordId, std::span(texts, chunks.size()), std::span(snippetViews, chunks.size()));
    // An embedder that cannot embed this text (a failing callback, another
    // dimension, removed meanwhile) fails the same way at every reading: the
    // stamp is remembered like the other files without vectors. Running out
    // of memory may pass, so that file is tried again.
    return embedded || embedded.error() == Error::OutOfMemory;
}

}  // namespace tarnix::content

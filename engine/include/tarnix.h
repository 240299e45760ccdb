/*
 * Tarnix engine: the flat C interface the main program drives.
 *
 * One engine per index folder. The comment above each function is its
 * contract: what it returns on success and on each failure, whether and on
 * what it blocks, which threads may call it, and who owns what afterwards.
 *
 * Threads. Every function may be called from any thread of the caller, and
 * calls on one engine may overlap one another, with one exception: nothing
 * may be called on an engine concurrently with, or after, tarnix_engine_free
 * on it. (A call that nevertheless arrives while tarnix_engine_free is still
 * waiting for the calls in flight is refused with TARNIX_ERR_SHUTTING_DOWN; a
 * call after tarnix_engine_free has returned uses freed memory.) The engine
 * walks, watches and compacts on its own threads; creation, searches,
 * reconfiguration, information queries and freeing run on the calling thread.
 *
 * Locks. Each engine has one search lock. A search holds it for its whole run,
 * and walks, change application and compaction take it in steps, so "blocks on
 * the search lock" below means: may wait for a running search, a walk step or a
 * compaction step of the same engine. No engine lock is held while a callback
 * of this interface runs.
 *
 * Failures. No C++ exception leaves any function. An allocation failure thrown
 * inside a function returns TARNIX_ERR_NO_MEMORY; any other exception returns
 * TARNIX_ERR_ENGINE and logs the line "<function> failed: unexpected
 * exception". Functions without a result swallow both (logging the second).
 * TARNIX_ERR_SHUTTING_DOWN is listed under each function that can return it.
 *
 * Ownership. The engine never keeps a pointer the caller passes in, except the
 * callbacks and their contexts, whose lifetimes are given where they are
 * registered. A string returned through char ** is allocated with malloc,
 * NUL-terminated UTF-8 and owned by the caller, who frees it with
 * tarnix_string_free; the function stores null there first, so it stays null on
 * every failure. Returned strings and records stay valid after the engine is
 * freed. A hit buffer is valid only during the search callback.
 *
 * The record layouts below are fixed (64-bit platforms only); the static
 * asserts at the end of this file hold them in place for C and C++ alike.
 */
#ifndef TARNIX_ENGINE_TARNIX_H
#define TARNIX_ENGINE_TARNIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TARNIX_API __attribute__((visibility("default")))
#else
#define TARNIX_API
#endif

/* ---- result codes ------------------------------------------------------ */

typedef int32_t tarnix_err;
enum {
    TARNIX_OK = 0,
    TARNIX_ERR_INVALID_ARG = 1, /* null pointer, zero length, or a value the engine rejected */
    TARNIX_ERR_NO_MEMORY = 2,
    TARNIX_ERR_ENGINE = 3,        /* any other failure; its name is logged where stated */
    TARNIX_ERR_SHUTTING_DOWN = 5, /* the engine is being freed */
    TARNIX_ERR_NOT_FOUND = 7,     /* record, file, history entry or repository does not exist */
    TARNIX_ERR_UNAVAILABLE = 8    /* the facility the call needs is not running in this engine */
};

typedef int32_t tarnix_log_level;
enum { TARNIX_LOG_ERR = 0, TARNIX_LOG_WARN = 1, TARNIX_LOG_INFO = 2, TARNIX_LOG_DEBUG = 3 };

/* tarnix_status.state */
enum {
    TARNIX_STATE_COLD = 0,
    TARNIX_STATE_LOADING = 1, /* never reported */
    TARNIX_STATE_READY = 2,
    TARNIX_STATE_WALKING = 3,
    TARNIX_STATE_REFRESHING = 4,
    TARNIX_STATE_ERROR = 5
};

/* tarnix_status.last_error */
enum {
    TARNIX_LAST_ERROR_NO_MEMORY = 2, /* out of memory while adding records */
    TARNIX_LAST_ERROR_FAILURE = 3,
    TARNIX_LAST_ERROR_CORRUPT_SNAPSHOT = 9,
    /* the snapshot could not be written for want of space (disk full or
       quota); the index is kept in memory and written once there is room,
       after which last_error is 0 again */
    TARNIX_LAST_ERROR_NO_SPACE = 28
};

/* tarnix_hit.kind and tarnix_file_info.kind */
enum {
    TARNIX_KIND_FILE = 1,
    TARNIX_KIND_DIR = 2,
    TARNIX_KIND_SYMLINK = 3,
    TARNIX_KIND_PACKAGE = 4
};

/* Added to tarnix_hit.flags / tarnix_file_info.flags for a record on an offline volume. */
enum { TARNIX_FLAG_OFFLINE = 0x10 };

/* tarnix_hit.hit_flags */
enum {
    TARNIX_HIT_ALL_IN_NAME = 0x01, /* every name word matched in the name or by acronym */
    TARNIX_HIT_PATH_MATCH = 0x02,  /* some name word matched only in the parent name or path */
    TARNIX_HIT_RECENT = 0x04,      /* among the recently opened files */
    TARNIX_HIT_ACRONYM = 0x08,     /* some name word matched by acronym */
    TARNIX_HIT_CALLER_DELETED =
        0x10, /* never set by the engine: free for the caller to mark a deleted file */
    TARNIX_HIT_FORMER_NAME = 0x20,   /* found through a former name (rename history) */
    TARNIX_HIT_CONTENT = 0x40,       /* the query's content filter restricts the results */
    TARNIX_HIT_ACTIVE_PROJECT = 0x80 /* the record belongs to the active git repository */
};

/* tarnix_span.field */
enum { TARNIX_SPAN_NAME = 0, TARNIX_SPAN_PARENT = 1, TARNIX_SPAN_PATH = 2 };

/* ---- records ------------------------------------------------------------ */

typedef struct tarnix_engine tarnix_engine; /* opaque */

/*
 * Configuration for tarnix_engine_new and tarnix_engine_reload_config; read
 * during the call only. Strings are NUL-terminated UTF-8; a string array is a
 * pointer to `count` string pointers, and null entries are skipped.
 */
typedef struct tarnix_config {
    const char* app_support;          /* application-support folder; null: no index on disk */
    const char* const* roots;         /* folders to index (absolute) */
    size_t roots_count;               /* at least 1 */
    const char* const* exclude_names; /* entry names never indexed */
    size_t exclude_names_count;
    const char* const* exclude_paths; /* absolute paths never indexed (tilde already expanded) */
    size_t exclude_paths_count;
    uint8_t index_applications;     /* the caller's own; the engine ignores it */
    uint8_t index_hidden_files;     /* 1: index names beginning with "." */
    uint32_t max_results;           /* hits per search; 0 means 50 */
    uint32_t candidate_cap;         /* candidate limit of a search; 0 means 8,000 */
    uint8_t reserved;               /* write 0 */
    uint8_t index_entire_disk;      /* 1: the roots cover the whole disk */
    const char* ignore_file;        /* the user's ignore file, or null */
    uint8_t persistent;             /* 1: keep index and usage stores under app_support */
    const char* const* scope_names; /* named scopes ... */
    const char* const* scope_paths; /* ... and their folders, parallel */
    size_t scope_count;
    uint8_t index_content;           /* 1: index file bodies */
    uint64_t content_max_bytes;      /* largest body read; 0 means 2 MiB */
    uint8_t keep_offline_volumes;    /* 1: keep records of removable volumes while offline */
    const char* const* include_exts; /* when not empty: only these extensions (or none) */
    size_t include_exts_count;
    const char* const* exclude_exts; /* never these extensions */
    size_t exclude_exts_count;
    uint8_t index_tags;     /* 1: read the files' user tags */
    uint8_t index_semantic; /* 1: text embeddings (only together with index_content) */
    uint8_t helper_present; /* 1: the indexing helper writes the content stores */
} tarnix_config;

typedef struct tarnix_status {
    uint32_t state;               /* TARNIX_STATE_* */
    uint32_t last_error;          /* 0 or TARNIX_LAST_ERROR_* */
    uint64_t snapshot_generation; /* 0 before the first snapshot */
    uint32_t file_count;          /* live records */
    uint32_t rescans_queued;      /* saturates at 4,294,967,295 */
    uint32_t readers;             /* pins held on index generations */
    /* 4 bytes of padding */
    uint64_t snapshot_bytes;
    uint64_t walk_entries;   /* directory entries listed since start */
    uint64_t walk_records;   /* entries applied to the index since start */
    char message[160];       /* NUL-terminated status text */
    uint32_t delta_ops;      /* changes waiting for the next compaction */
    uint32_t history_events; /* rename-history events held in memory */
    uint64_t last_event_ms;  /* newest file-system change, ms since 1970 */
    uint64_t compact_count;
    uint64_t launch_mmap_ns;
    uint32_t content_files;
    uint32_t content_pending;
    uint32_t volumes_offline; /* known removable volumes that are offline */
    uint32_t repo_count;
} tarnix_status;

/* One highlighted match inside one text of a hit. */
typedef struct tarnix_span {
    uint16_t field;  /* TARNIX_SPAN_*: which text of the hit */
    uint16_t atom;   /* query atom index */
    uint16_t start;  /* byte offset in that text */
    uint16_t length; /* bytes */
} tarnix_span;

typedef struct tarnix_hit {
    uint32_t file_id;
    uint16_t score;       /* 0..1000 */
    uint16_t hit_flags;   /* TARNIX_HIT_* */
    uint32_t path_offset; /* of the full path in tarnix_hits.strings */
    uint32_t path_len;
    uint32_t name_offset; /* of the base name inside the path */
    uint32_t name_len;
    uint64_t size;
    int64_t mtime_ns;
    uint32_t kind;       /* TARNIX_KIND_* */
    uint32_t flags;      /* record flags, TARNIX_FLAG_OFFLINE added */
    uint32_t match_mask; /* bit i: query atom i matched */
    uint32_t span_start; /* first entry in tarnix_hits.spans */
    uint32_t span_count;
    uint32_t repo_id; /* 0: none */
} tarnix_hit;

typedef struct tarnix_hits {
    const tarnix_hit* hits; /* null when count is 0 */
    size_t count;
    const char* strings; /* hit paths, not NUL-separated; null when empty */
    size_t strings_len;
    uint64_t query_id;
    uint64_t generation; /* snapshot generation at the end of the search */
    uint64_t elapsed_ns;
    const tarnix_span* spans; /* null when span_count is 0 */
    size_t span_count;
    uint32_t candidates; /* saturated */
    uint32_t scored;     /* saturated */
    uint32_t atom_count;
    uint32_t filter_error; /* 0, or 1 + byte offset of the first filter that could not be used */
} tarnix_hits;

typedef struct tarnix_file_info {
    uint32_t file_id;
    uint32_t kind;
    uint32_t flags;
    uint64_t size;
    int64_t mtime_ns;
    uint64_t ino;
    char* path; /* owned; freed by tarnix_file_info_free */
} tarnix_file_info;

/* ---- callbacks ---------------------------------------------------------- */

/*
 * Exactly once per tarnix_engine_search that passed its argument checks, on
 * the calling thread, before tarnix_engine_search returns, with the code the
 * search returns. hits is null unless err is TARNIX_OK; it and every array it
 * points to are freed when the callback returns, so copy what is kept. No
 * engine lock is held, but the engine is held open: calling
 * tarnix_engine_free on it from the callback never returns.
 */
typedef void (*tarnix_search_cb)(void* ctx, tarnix_err err, const tarnix_hits* hits);
/*
 * From the thread that runs a walk (the start-up walk thread, or the
 * maintenance thread for rescans and reindexes): at most every 200 ms while it
 * walks, and once at its end. status is valid only during the call, and
 * filled as tarnix_engine_status fills it. Must not call tarnix_engine_free on
 * the engine.
 */
typedef void (*tarnix_status_cb)(void* ctx, const tarnix_status* status);
/*
 * From whichever thread logs (engine threads and callers' threads alike), with
 * no lock held; message is NUL-terminated, at most 1,023 bytes (longer lines
 * are cut) and valid only during the call.
 */
typedef void (*tarnix_log_cb)(void* ctx, tarnix_log_level level, const char* message);
/*
 * Embed utf8[0..len) into dim floats at out; 0 on success, anything else on
 * failure. Called from engine threads and from searching threads, possibly from
 * several at once.
 */
typedef int (*tarnix_embed_cb)(void* ctx, const char* utf8, size_t len, float* out, size_t dim);

/* ---- process-wide registration ------------------------------------------ */

/*
 * Sets the one log callback of the process, for every engine, replacing the
 * previous pair; a null cb turns engine logging off (lines are then not even
 * formatted). Never fails, never blocks beyond a short process-wide lock; any
 * thread. cb and ctx must stay valid while any engine lives: a thread that
 * read the previous pair just before the swap may still call it once after
 * this function returns.
 */
TARNIX_API void tarnix_set_log_cb(tarnix_log_cb cb, void* ctx);
/*
 * Sets the one embedder of the process: a null cb clears it; otherwise
 * {cb, ctx, dim} is kept when dim is 1..4,096, and any other dim is refused
 * (logged as "semantic: refusing embedder with dim <dim>") and clears it.
 * Never blocks beyond a short process-wide lock; any thread. An engine reads
 * the embedder when it opens its vector store (creation, reconfiguration, and
 * each search when the indexing helper writes the stores) and at each use, so
 * cb and ctx must stay valid while any engine lives, also after a later call
 * replaced or cleared them (a use in flight keeps the pair it read).
 */
TARNIX_API void tarnix_set_embed_cb(tarnix_embed_cb cb, void* ctx, size_t dim);

/* ---- engine lifetime ------------------------------------------------------ */

/*
 * Creates an engine for config (read during the call only) and returns it, or
 * null. The code is stored through err_out when it is not null:
 *   TARNIX_OK               the engine; free it with tarnix_engine_free.
 *   TARNIX_ERR_INVALID_ARG  config or config->roots null, roots_count 0, no
 *                           non-null root, a root that is empty or not absolute,
 *                           reserved not 0, max_results above 1,000,000,
 *                           candidate_cap above 100,000,000 or
 *                           content_max_bytes above 1 GiB.
 *   TARNIX_ERR_NO_MEMORY    out of memory.
 *   TARNIX_ERR_ENGINE       anything else, for example the index folder is
 *                           used by another engine (of this process too), is
 *                           not private to the user or cannot be made, or a
 *                           thread could not start.
 * Every failure is logged as "tarnix_engine_new failed: <error>" (an exception
 * as said at the top), and validation failures also log their reason.
 * Blocks on disk: makes and locks the index folder, checks the root set (a
 * changed root set deletes the old snapshot), maps the snapshot, opens the
 * usage stores and the content and vector stores, and starts the file-system
 * watcher. It does not wait for the start-up walk (a full walk without a
 * usable snapshot, a reconcile when the snapshot's event cursors do not cover
 * the roots), which runs on its own thread. Any thread. status_cb (may be
 * null) and status_ctx are kept for the engine's life and must stay valid
 * until tarnix_engine_free returns; tarnix_engine_reload_config does not
 * change them.
 */
TARNIX_API tarnix_engine* tarnix_engine_new(const tarnix_config* config, tarnix_status_cb status_cb,
                                            void* status_ctx, tarnix_err* err_out);
/*
 * Frees the engine; null does nothing. Waits for the calls in flight on it to
 * return, then stops and joins the engine's threads (a walk stops early),
 * folds pending changes into a new snapshot when the index is on disk, saves
 * the volume table, closes the stores and releases the index folder. Blocks
 * for all of that: thread joins and disk writes. Any thread, but never from a
 * callback of this engine, and never concurrently with another call on it.
 * Strings and records already returned stay valid; the handle does not.
 */
TARNIX_API void tarnix_engine_free(tarnix_engine* engine);
/*
 * Applies a new configuration to a running engine; config is read during the
 * call only.
 *   TARNIX_OK                applied, and a reconcile of every root queued
 *                            for the maintenance thread (not waited for).
 *   TARNIX_ERR_INVALID_ARG   engine or config null, the record refused as by
 *                            tarnix_engine_new, or app_support or persistent
 *                            differs from the engine's (logged; that needs a
 *                            new engine).
 *   TARNIX_ERR_NO_MEMORY     out of memory. When the reconcile could not be
 *                            queued, the new configuration is nevertheless in
 *                            place.
 *   TARNIX_ERR_ENGINE        anything else, for example the index folder
 *                            could not be updated for new roots. (An
 *                            unreadable ignore file is no failure: it costs
 *                            its rules and a warn line.)
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Once the record has passed its checks, the content and semantic switches of
 * the new configuration take effect even when the call then fails. Blocks: on
 * disk (the ignore file, the root-set file) and on the search lock; switching
 * the content or vector store on or off opens or closes it on the calling
 * thread (disk, and joining the store's indexer thread). Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_reload_config(tarnix_engine* engine,
                                                  const tarnix_config* config);
/*
 * Asks for a full reindex: sets state REFRESHING and the message "reindex
 * requested" and returns; the maintenance thread empties the index and walks
 * every root at its next tick (250 ms).
 *   TARNIX_OK, TARNIX_ERR_INVALID_ARG (engine null), TARNIX_ERR_SHUTTING_DOWN.
 * Never blocks beyond the short status lock. Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_reindex(tarnix_engine* engine);
/*
 * Fills every field of *out (caller-owned) with the engine's state now.
 *   TARNIX_OK, TARNIX_ERR_INVALID_ARG (engine or out null),
 *   TARNIX_ERR_SHUTTING_DOWN (*out not written).
 * Meant to be polled. Takes the generation lock, the status lock and the
 * rename-history lock one after another, each briefly; it never waits for a
 * running search or walk step (the search lock). Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_status(tarnix_engine* engine, tarnix_status* out);

/* ---- searching ------------------------------------------------------------ */

/*
 * Runs the query utf8[0..len) (not NUL-terminated; a null utf8 is the empty
 * query) to completion on the calling thread and hands the outcome to
 * cb(ctx, code, hits) exactly once before returning that same code:
 *   TARNIX_OK               hits filled: at most max_results hits, best first;
 *                           hits->query_id is query_id, passed through.
 *   TARNIX_ERR_NO_MEMORY    out of memory; hits null.
 *   TARNIX_ERR_ENGINE       the search failed, for example a malformed query;
 *                           logged as "search failed: <error>"; hits null.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun; hits null.
 *   TARNIX_ERR_INVALID_ARG  engine or cb null: returned without calling cb.
 * Blocks on the search lock, which it holds for the whole query, so the
 * searches of one engine run one at a time; when the indexing helper writes the
 * stores, it may first open a store the helper created (disk). cb runs after
 * the lock is released. Any thread. The hit, string and span arrays belong to
 * the engine and are freed when cb returns.
 */
TARNIX_API tarnix_err tarnix_engine_search(tarnix_engine* engine, uint64_t query_id,
                                           const char* utf8, size_t len, tarnix_search_cb cb,
                                           void* ctx);
/*
 * tarnix_engine_search with a limit of its own: at most max_results hits
 * (0: the configured max_results) for this one search, whatever the
 * configuration says; for callers whose searches are not the panel's list
 * (the photo search's candidates).
 *   TARNIX_ERR_INVALID_ARG  engine or cb null, or max_results above
 *                           1,000,000: returned without calling cb.
 * Every other outcome, the blocking and the threads as tarnix_engine_search.
 */
TARNIX_API tarnix_err tarnix_engine_search_limit(tarnix_engine* engine, uint64_t query_id,
                                                 const char* utf8, size_t len, uint32_t max_results,
                                                 tarnix_search_cb cb, void* ctx);
/*
 * Does nothing: a search always runs to completion inside
 * tarnix_engine_search; callers drop stale results by their query id. Never
 * blocks, never reads its arguments; any thread.
 */
TARNIX_API void tarnix_engine_cancel(tarnix_engine* engine, uint64_t query_id);

/* ---- usage and information queries --------------------------------------- */

/*
 * Records that the user opened the file at path[0..len) (not NUL-terminated),
 * for the ranking's frecency and recently-opened marks; a path the index does
 * not hold is recorded as well.
 *   TARNIX_OK, TARNIX_ERR_INVALID_ARG (engine or path null, len 0),
 *   TARNIX_ERR_NO_MEMORY, TARNIX_ERR_ENGINE (the usage store could not be
 *   written), TARNIX_ERR_SHUTTING_DOWN.
 * Holds the search lock for its whole run, including the usage store's write
 * to disk. Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_record_open(tarnix_engine* engine, const char* path,
                                                size_t len);
/*
 * The rename history of live record file_id: a JSON array of its events,
 * newest first, each {"ts_ms", "kind": "create"|"rename"|"delete", "from",
 * "to"} (either path may be missing). path[0..path_len) (not NUL-terminated;
 * null for none) is where the caller found the record, its hit's path: a
 * compaction that drops the records of deleted files numbers the others
 * anew, so an id from an earlier search may name another record; then the
 * live record at that path answers. On TARNIX_OK *json_out is the caller's,
 * freed with tarnix_string_free; on every failure it is null.
 *   TARNIX_ERR_INVALID_ARG  engine or json_out null.
 *   TARNIX_ERR_UNAVAILABLE  the engine runs no file-system watcher, hence keeps
 *                           no rename history.
 *   TARNIX_ERR_NOT_FOUND    no live record with that id.
 *   TARNIX_ERR_NO_MEMORY    out of memory.
 *   TARNIX_ERR_ENGINE       any other failure, for example the record's path
 *                           could not be formed.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Blocks briefly on the search lock, then on the rename-history lock while the
 * JSON is built. Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_history(tarnix_engine* engine, uint32_t file_id,
                                            const char* path, size_t path_len, char** json_out);
/*
 * The file that path[0..len) (not NUL-terminated; an absolute path, resolved
 * through the file system first, or a bare name) refers to now, following the
 * renames in the rename history. On TARNIX_OK *out is overwritten (a path it
 * held before is not freed): for a record the index holds, every field; for a
 * file only the history knows (a deleted one, for example), every number 0 and
 * only path set. out->path is malloc'd and freed with tarnix_file_info_free.
 * On every failure *out is untouched.
 *   TARNIX_ERR_INVALID_ARG  engine, path or out null, or len 0.
 *   TARNIX_ERR_UNAVAILABLE  no file-system watcher, hence no rename history.
 *   TARNIX_ERR_NOT_FOUND    neither the history nor the index knows the path.
 *   TARNIX_ERR_NO_MEMORY    out of memory.
 *   TARNIX_ERR_ENGINE       any other failure.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Blocks on the file system (resolving the path; a slow or unreachable mount
 * delays it), then briefly on the rename-history lock and the search lock.
 * Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_history_lookup(tarnix_engine* engine, const char* path,
                                                   size_t len, tarnix_file_info* out);
/*
 * The lines of indexed file file_id (found at path[0..path_len), as for
 * tarnix_engine_history) that hold the terms of query[0..len) (its
 * content terms that are not negated, else its plain words; a null query is
 * the empty one): a JSON array of at most 20 {"line", "col", "text"} objects,
 * "[]" when the query has no terms, nothing matches or the file is a PDF. The
 * file is read now, up to the body cap (2 MiB without a content store); when
 * a longer file matched, the array ends with {"line":0, "text":"body
 * truncated"}. On TARNIX_OK *json_out is the caller's, freed with
 * tarnix_string_free; on every failure it is null.
 *   TARNIX_ERR_INVALID_ARG  engine or json_out null.
 *   TARNIX_ERR_NOT_FOUND    no live record with that id, not a file, or the
 *                           file cannot be opened or is no longer a regular
 *                           file.
 *   TARNIX_ERR_NO_MEMORY    out of memory.
 *   TARNIX_ERR_ENGINE       any other failure.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Blocks briefly on the search lock, then reads the file from disk with no
 * engine lock held. Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_content_snippets(tarnix_engine* engine, uint32_t file_id,
                                                     const char* path, size_t path_len,
                                                     const char* query, size_t len,
                                                     char** json_out);
/*
 * Repository repo_id (as in tarnix_hit.repo_id) as a JSON object with
 * "repo_id", "root", "name", "last_activity_ms", "events_per_min" and "active".
 * On TARNIX_OK *json_out is the caller's, freed with tarnix_string_free; on
 * every failure it is null.
 *   TARNIX_ERR_INVALID_ARG  engine or json_out null.
 *   TARNIX_ERR_NOT_FOUND    no such repository (0 included), its root is not a
 *                           live record, or the root's path cannot be formed.
 *   TARNIX_ERR_NO_MEMORY    out of memory.
 *   TARNIX_ERR_ENGINE       any other failure.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Holds the search lock until the JSON is complete; no disk access. Any
 * thread.
 */
TARNIX_API tarnix_err tarnix_engine_repo_info(tarnix_engine* engine, uint32_t repo_id,
                                              char** json_out);
/*
 * Sets the folder that relative queries refer to: path is NUL-terminated and
 * stored resolved through the file system without trailing slashes (a path
 * that does not resolve is stored as given, trailing slashes removed); null or
 * "" clears it. The engine copies it.
 *   TARNIX_OK, TARNIX_ERR_INVALID_ARG (engine null), TARNIX_ERR_NO_MEMORY,
 *   TARNIX_ERR_SHUTTING_DOWN.
 * Blocks on the file system while resolving (no engine lock held), then
 * briefly on the search lock. Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_set_context(tarnix_engine* engine, const char* path);
/*
 * The engine's table of removable volumes as a JSON array, each object with
 * "volume_id", "name", "mounted", "root", "file_count" and "last_seen_ms".
 * On TARNIX_OK *json_out is the caller's, freed with tarnix_string_free; on
 * every failure it is null.
 *   TARNIX_ERR_INVALID_ARG  engine or json_out null.
 *   TARNIX_ERR_NO_MEMORY    the JSON could not be built or copied.
 *   TARNIX_ERR_SHUTTING_DOWN tarnix_engine_free has begun.
 * Holds the search lock while the table is serialised (the file counts of the
 * mounted volumes are recounted first). Any thread.
 */
TARNIX_API tarnix_err tarnix_engine_volumes(tarnix_engine* engine, char** json_out);
/*
 * Stores, through each out-pointer that is not null, the number of vectors in
 * the engine's open vector store (0 when none is open) and the bytes its files
 * take on disk (index/semantic.sqlite with its -wal and -shm files; 0 when
 * missing or without an application-support folder).
 *   TARNIX_OK, TARNIX_ERR_INVALID_ARG (engine null), TARNIX_ERR_SHUTTING_DOWN.
 * Blocks briefly on the search lock and on disk (stat of the files). Any
 * thread.
 */
TARNIX_API tarnix_err tarnix_semantic_stats(tarnix_engine* engine, uint32_t* vectors_out,
                                            uint64_t* bytes_out);

/* ---- freeing what the engine returned ------------------------------------ */

/*
 * Frees a string returned through a char ** of this interface; null does
 * nothing. Any thread, also after the engine that returned it was freed.
 * Never blocks.
 */
TARNIX_API void tarnix_string_free(char* s);
/*
 * Frees info->path and sets it to null, so a second call is harmless; null
 * does nothing. The record itself is the caller's. Any thread, also after the
 * engine was freed. Never blocks.
 */
TARNIX_API void tarnix_file_info_free(tarnix_file_info* info);

/* ---- fixed layouts ------------------------------------------------------ */

#ifdef __cplusplus
#define TARNIX_LAYOUT(cond, what) static_assert(cond, what)
#else
#define TARNIX_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

TARNIX_LAYOUT(sizeof(void*) == 8 && sizeof(size_t) == 8, "64-bit platform");

TARNIX_LAYOUT(offsetof(tarnix_config, app_support) == 0, "config.app_support");
TARNIX_LAYOUT(offsetof(tarnix_config, roots) == 8, "config.roots");
TARNIX_LAYOUT(offsetof(tarnix_config, roots_count) == 16, "config.roots_count");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_names) == 24, "config.exclude_names");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_names_count) == 32, "config.exclude_names_count");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_paths) == 40, "config.exclude_paths");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_paths_count) == 48, "config.exclude_paths_count");
TARNIX_LAYOUT(offsetof(tarnix_config, index_applications) == 56, "config.index_applications");
TARNIX_LAYOUT(offsetof(tarnix_config, index_hidden_files) == 57, "config.index_hidden_files");
TARNIX_LAYOUT(offsetof(tarnix_config, max_results) == 60, "config.max_results");
TARNIX_LAYOUT(offsetof(tarnix_config, candidate_cap) == 64, "config.candidate_cap");
TARNIX_LAYOUT(offsetof(tarnix_config, reserved) == 68, "config.reserved");
TARNIX_LAYOUT(offsetof(tarnix_config, index_entire_disk) == 69, "config.index_entire_disk");
TARNIX_LAYOUT(offsetof(tarnix_config, ignore_file) == 72, "config.ignore_file");
TARNIX_LAYOUT(offsetof(tarnix_config, persistent) == 80, "config.persistent");
TARNIX_LAYOUT(offsetof(tarnix_config, scope_names) == 88, "config.scope_names");
TARNIX_LAYOUT(offsetof(tarnix_config, scope_paths) == 96, "config.scope_paths");
TARNIX_LAYOUT(offsetof(tarnix_config, scope_count) == 104, "config.scope_count");
TARNIX_LAYOUT(offsetof(tarnix_config, index_content) == 112, "config.index_content");
TARNIX_LAYOUT(offsetof(tarnix_config, content_max_bytes) == 120, "config.content_max_bytes");
TARNIX_LAYOUT(offsetof(tarnix_config, keep_offline_volumes) == 128, "config.keep_offline_volumes");
TARNIX_LAYOUT(offsetof(tarnix_config, include_exts) == 136, "config.include_exts");
TARNIX_LAYOUT(offsetof(tarnix_config, include_exts_count) == 144, "config.include_exts_count");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_exts) == 152, "config.exclude_exts");
TARNIX_LAYOUT(offsetof(tarnix_config, exclude_exts_count) == 160, "config.exclude_exts_count");
TARNIX_LAYOUT(offsetof(tarnix_config, index_tags) == 168, "config.index_tags");
TARNIX_LAYOUT(offsetof(tarnix_config, index_semantic) == 169, "config.index_semantic");
TARNIX_LAYOUT(offsetof(tarnix_config, helper_present) == 170, "config.helper_present");
TARNIX_LAYOUT(sizeof(tarnix_config) == 176, "tarnix_config size");

TARNIX_LAYOUT(offsetof(tarnix_status, state) == 0, "status.state");
TARNIX_LAYOUT(offsetof(tarnix_status, last_error) == 4, "status.last_error");
TARNIX_LAYOUT(offsetof(tarnix_status, snapshot_generation) == 8, "status.snapshot_generation");
TARNIX_LAYOUT(offsetof(tarnix_status, file_count) == 16, "status.file_count");
TARNIX_LAYOUT(offsetof(tarnix_status, rescans_queued) == 20, "status.rescans_queued");
TARNIX_LAYOUT(offsetof(tarnix_status, readers) == 24, "status.readers");
TARNIX_LAYOUT(offsetof(tarnix_status, snapshot_bytes) == 32,
              "status.snapshot_bytes (4 padding bytes before)");
TARNIX_LAYOUT(offsetof(tarnix_status, walk_entries) == 40, "status.walk_entries");
TARNIX_LAYOUT(offsetof(tarnix_status, walk_records) == 48, "status.walk_records");
TARNIX_LAYOUT(offsetof(tarnix_status, message) == 56, "status.message");
TARNIX_LAYOUT(offsetof(tarnix_status, delta_ops) == 216, "status.delta_ops");
TARNIX_LAYOUT(offsetof(tarnix_status, history_events) == 220, "status.history_events");
TARNIX_LAYOUT(offsetof(tarnix_status, last_event_ms) == 224, "status.last_event_ms");
TARNIX_LAYOUT(offsetof(tarnix_status, compact_count) == 232, "status.compact_count");
TARNIX_LAYOUT(offsetof(tarnix_status, launch_mmap_ns) == 240, "status.launch_mmap_ns");
TARNIX_LAYOUT(offsetof(tarnix_status, content_files) == 248, "status.content_files");
TARNIX_LAYOUT(offsetof(tarnix_status, content_pending) == 252, "status.content_pending");
TARNIX_LAYOUT(offsetof(tarnix_status, volumes_offline) == 256, "status.volumes_offline");
TARNIX_LAYOUT(offsetof(tarnix_status, repo_count) == 260, "status.repo_count");
TARNIX_LAYOUT(sizeof(tarnix_status) == 264, "tarnix_status size");

TARNIX_LAYOUT(offsetof(tarnix_span, field) == 0, "span.field");
TARNIX_LAYOUT(offsetof(tarnix_span, atom) == 2, "span.atom");
TARNIX_LAYOUT(offsetof(tarnix_span, start) == 4, "span.start");
TARNIX_LAYOUT(offsetof(tarnix_span, length) == 6, "span.length");
TARNIX_LAYOUT(sizeof(tarnix_span) == 8, "tarnix_span size");

TARNIX_LAYOUT(offsetof(tarnix_hit, file_id) == 0, "hit.file_id");
TARNIX_LAYOUT(offsetof(tarnix_hit, score) == 4, "hit.score");
TARNIX_LAYOUT(offsetof(tarnix_hit, hit_flags) == 6, "hit.hit_flags");
TARNIX_LAYOUT(offsetof(tarnix_hit, path_offset) == 8, "hit.path_offset");
TARNIX_LAYOUT(offsetof(tarnix_hit, path_len) == 12, "hit.path_len");
TARNIX_LAYOUT(offsetof(tarnix_hit, name_offset) == 16, "hit.name_offset");
TARNIX_LAYOUT(offsetof(tarnix_hit, name_len) == 20, "hit.name_len");
TARNIX_LAYOUT(offsetof(tarnix_hit, size) == 24, "hit.size");
TARNIX_LAYOUT(offsetof(tarnix_hit, mtime_ns) == 32, "hit.mtime_ns");
TARNIX_LAYOUT(offsetof(tarnix_hit, kind) == 40, "hit.kind");
TARNIX_LAYOUT(offsetof(tarnix_hit, flags) == 44, "hit.flags");
TARNIX_LAYOUT(offsetof(tarnix_hit, match_mask) == 48, "hit.match_mask");
TARNIX_LAYOUT(offsetof(tarnix_hit, span_start) == 52, "hit.span_start");
TARNIX_LAYOUT(offsetof(tarnix_hit, span_count) == 56, "hit.span_count");
TARNIX_LAYOUT(offsetof(tarnix_hit, repo_id) == 60, "hit.repo_id");
TARNIX_LAYOUT(sizeof(tarnix_hit) == 64, "tarnix_hit is 64 bytes");

TARNIX_LAYOUT(offsetof(tarnix_hits, hits) == 0, "hits.hits");
TARNIX_LAYOUT(offsetof(tarnix_hits, count) == 8, "hits.count");
TARNIX_LAYOUT(offsetof(tarnix_hits, strings) == 16, "hits.strings");
TARNIX_LAYOUT(offsetof(tarnix_hits, strings_len) == 24, "hits.strings_len");
TARNIX_LAYOUT(offsetof(tarnix_hits, query_id) == 32, "hits.query_id");
TARNIX_LAYOUT(offsetof(tarnix_hits, generation) == 40, "hits.generation");
TARNIX_LAYOUT(offsetof(tarnix_hits, elapsed_ns) == 48, "hits.elapsed_ns");
TARNIX_LAYOUT(offsetof(tarnix_hits, spans) == 56, "hits.spans");
TARNIX_LAYOUT(offsetof(tarnix_hits, span_count) == 64, "hits.span_count");
TARNIX_LAYOUT(offsetof(tarnix_hits, candidates) == 72, "hits.candidates");
TARNIX_LAYOUT(offsetof(tarnix_hits, scored) == 76, "hits.scored");
TARNIX_LAYOUT(offsetof(tarnix_hits, atom_count) == 80, "hits.atom_count");
TARNIX_LAYOUT(offsetof(tarnix_hits, filter_error) == 84, "hits.filter_error");
TARNIX_LAYOUT(sizeof(tarnix_hits) == 88, "tarnix_hits size");

TARNIX_LAYOUT(offsetof(tarnix_file_info, file_id) == 0, "file_info.file_id");
TARNIX_LAYOUT(offsetof(tarnix_file_info, kind) == 4, "file_info.kind");
TARNIX_LAYOUT(offsetof(tarnix_file_info, flags) == 8, "file_info.flags");
TARNIX_LAYOUT(offsetof(tarnix_file_info, size) == 16, "file_info.size");
TARNIX_LAYOUT(offsetof(tarnix_file_info, mtime_ns) == 24, "file_info.mtime_ns");
TARNIX_LAYOUT(offsetof(tarnix_file_info, ino) == 32, "file_info.ino");
TARNIX_LAYOUT(offsetof(tarnix_file_info, path) == 40, "file_info.path");
TARNIX_LAYOUT(sizeof(tarnix_file_info) == 48, "tarnix_file_info size");

#undef TARNIX_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* TARNIX_ENGINE_TARNIX_H */

/*
 * Tarnix engine: the flat C interface the main program drives.
 *
 * One engine per index folder. Every function may be called from any thread of
 * the caller except that nothing may be called on an engine concurrently with,
 * or after, tarnix_engine_free on it. Strings returned through char ** belong
 * to the caller (tarnix_string_free); a hit buffer is valid only during the
 * search callback.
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
    TARNIX_LAST_ERROR_CORRUPT_SNAPSHOT = 9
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
    uint32_t volumes_offline;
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

/* Exactly once per search that passed its argument checks, before tarnix_engine_search returns. */
typedef void (*tarnix_search_cb)(void* ctx, tarnix_err err, const tarnix_hits* hits);
/* From the walk job's thread: at most every 200 ms while it walks, and once at its end. */
typedef void (*tarnix_status_cb)(void* ctx, const tarnix_status* status);
/* From whichever engine thread logs; message is at most 1,023 bytes. */
typedef void (*tarnix_log_cb)(void* ctx, tarnix_log_level level, const char* message);
/* Embed utf8[0..len) into dim floats at out; 0 on success. */
typedef int (*tarnix_embed_cb)(void* ctx, const char* utf8, size_t len, float* out, size_t dim);

/* ---- functions ---------------------------------------------------------- */

TARNIX_API void tarnix_set_log_cb(tarnix_log_cb cb, void* ctx);
TARNIX_API void tarnix_set_embed_cb(tarnix_embed_cb cb, void* ctx, size_t dim);

TARNIX_API tarnix_engine* tarnix_engine_new(const tarnix_config* config, tarnix_status_cb status_cb,
                                            void* status_ctx, tarnix_err* err_out);
TARNIX_API void tarnix_engine_free(tarnix_engine* engine);
TARNIX_API tarnix_err tarnix_engine_reload_config(tarnix_engine* engine,
                                                  const tarnix_config* config);
TARNIX_API tarnix_err tarnix_engine_reindex(tarnix_engine* engine);
TARNIX_API tarnix_err tarnix_engine_status(tarnix_engine* engine, tarnix_status* out);

TARNIX_API tarnix_err tarnix_engine_search(tarnix_engine* engine, uint64_t query_id,
                                           const char* utf8, size_t len, tarnix_search_cb cb,
                                           void* ctx);
TARNIX_API void tarnix_engine_cancel(tarnix_engine* engine, uint64_t query_id);

TARNIX_API tarnix_err tarnix_engine_record_open(tarnix_engine* engine, const char* path,
                                                size_t len);
TARNIX_API tarnix_err tarnix_engine_history(tarnix_engine* engine, uint32_t file_id,
                                            char** json_out);
TARNIX_API tarnix_err tarnix_engine_history_lookup(tarnix_engine* engine, const char* path,
                                                   size_t len, tarnix_file_info* out);
TARNIX_API tarnix_err tarnix_engine_content_snippets(tarnix_engine* engine, uint32_t file_id,
                                                     const char* query, size_t len,
                                                     char** json_out);
TARNIX_API tarnix_err tarnix_engine_repo_info(tarnix_engine* engine, uint32_t repo_id,
                                              char** json_out);
TARNIX_API tarnix_err tarnix_engine_set_context(tarnix_engine* engine, const char* path);
TARNIX_API tarnix_err tarnix_engine_volumes(tarnix_engine* engine, char** json_out);
TARNIX_API tarnix_err tarnix_semantic_stats(tarnix_engine* engine, uint32_t* vectors_out,
                                            uint64_t* bytes_out);

TARNIX_API void tarnix_string_free(char* s);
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

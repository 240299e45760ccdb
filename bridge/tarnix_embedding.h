/* libtarnix-embedding: what the indexing helper loads at run time (dlopen)
 * for text embeddings, access to the folders the user granted, and the entry
 * that runs the helper as a service. The helper looks every function up by
 * name; a missing one means the library lacks that part.
 *
 * The library writes no log: every failure is a return value. */
#ifndef TARNIX_EMBEDDING_H
#define TARNIX_EMBEDDING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TARNIX_EMBEDDING_BUILD)
#define TARNIX_EMBEDDING_API __attribute__((visibility("default")))
#else
#define TARNIX_EMBEDDING_API
#endif

/* Chooses and loads the best available text model for the application
 * support folder `app_support` (NUL-terminated UTF-8) and records its id in
 * "<app_support>/models/semantic-model-id" ("4\n" for the 50-dimension word
 * vectors of "models/glove-50.nlmodel"; ids 1 to 3 name models this platform
 * does not have). Returns the model's dimension, or 0 when no model could be
 * loaded (the id file is then left as it was). Discards any earlier choice.
 * Must not run while tarnix_helper_embed runs. */
TARNIX_EMBEDDING_API int64_t tarnix_helper_embedding_dimension(const char* app_support);

/* Writes the vector of the UTF-8 text (`len` bytes) into the `dim` floats at
 * `out`, not normalised; `ctx` is ignored. 0 on success; 1 when no model is
 * loaded or its dimension is not `dim`, `out` is null, the text is not UTF-8,
 * is empty after preparation, or none of its words has a vector. Has the shape
 * of the engine's embedding callback. Call from one thread at a time. */
TARNIX_EMBEDDING_API int tarnix_helper_embed(void* ctx, const char* text, size_t len, float* out,
                                             size_t dim);

/* Opens access to the folder of a bookmark given as Base64 text (`len`
 * bytes, no line breaks) and keeps it open for the process until
 * tarnix_helper_release_access. 0 when access is open, 1 on any failure
 * (earlier accesses stay open). The same bookmark twice is opened twice. */
TARNIX_EMBEDDING_API int tarnix_helper_access_bookmark(const char* text, size_t len);

/* Closes every access opened by tarnix_helper_access_bookmark, in the order
 * they were opened. Both access functions belong to the thread that runs the
 * helper's main function. */
TARNIX_EMBEDDING_API void tarnix_helper_release_access(void);

/* Serves the helper as a service: listens on the socket "app.tarnix.helper" in
 * "$XDG_RUNTIME_DIR/Tarnix" and, for each run a client of the same user
 * requests, calls `worker_main` with "tarnix-helper" and the client's
 * arguments, standard input, output and error redirected to the client's
 * pipes, and replies with its return value. Never returns; ends the process
 * with status 1 when the service cannot start. */
TARNIX_EMBEDDING_API void tarnix_helper_service_run(int (*worker_main)(int argc, char** argv))
    __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif /* TARNIX_EMBEDDING_H */

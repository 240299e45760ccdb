// The C interface: argument checks, error codes and ownership at the boundary;
// the work is tarnix::Engine's and its seams'. No exception crosses it: every
// function answers one thrown below it with its documented code.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "api/engine.h"
#include "api/handle.h"
#include "core/embedder.h"
#include "core/log.h"
#include "core/options.h"
#include "search/query_vectors.h"
#include "tarnix.h"

namespace gen = tarnix::gen;
namespace semantic = tarnix::semantic;
namespace tlog = tarnix::tlog;

using tarnix::Engine;
using tarnix::Error;

namespace {

// Does no null check of its own; each exported function tests its handle before it gets here.
Engine* unwrap(tarnix_engine* h) {
    return tarnix::engineOf(h);
}

// The common mapping: OutOfMemory 2, InvalidArg 1, everything else 3.
tarnix_err code(Error e) {
    // ShuttingDown has no case here and would come out as 3; calls that must report it go through
    // queryCode.
    switch (e) {
        case Error::OutOfMemory:
            return TARNIX_ERR_NO_MEMORY;
        case Error::InvalidArg:
            return TARNIX_ERR_INVALID_ARG;
        default:
            return TARNIX_ERR_ENGINE;
    }
}

// The codes a call lists in tarnix.h beyond 0, 1, 2, 3 and 5.
struct Listed {
    bool notFound = false;     // TARNIX_ERR_NOT_FOUND
    bool unavailable = false;  // TARNIX_ERR_UNAVAILABLE
};
// The three sets in use: no extra code, "not found" alone, and both extra codes.
constexpr Listed kCommon{};
constexpr Listed kFound{.notFound = true};
constexpr Listed kLookup{.notFound = true, .unavailable = true};

// The mapping of the calls that also report "shutting down" and, where their
// contract lists them, "not found" and "unavailable"; any other error is 3.
tarnix_err queryCode(Error e, Listed listed) {
    // An error the call does not list is folded into the engine error, so the caller never meets a
    // code its contract leaves out. NotFound, for example, becomes TARNIX_ERR_NOT_FOUND with
    // kLookup but TARNIX_ERR_ENGINE with kCommon.
    switch (e) {
        case Error::NotFound:
        case Error::FileNotFound:
            return listed.notFound ? TARNIX_ERR_NOT_FOUND : TARNIX_ERR_ENGINE;
        case Error::Unavailable:
            return listed.unavailable ? TARNIX_ERR_UNAVAILABLE : TARNIX_ERR_ENGINE;
        case Error::ShuttingDown:
            return TARNIX_ERR_SHUTTING_DOWN;
        default:
            return code(e);
    }
}

// Holds an engine open for one call; refused once tarnix_engine_free began.
class Call {
  public:
    // The result of enterCall is kept because the destructor may call leaveCall only for a call
    // that was let in. Users must test ok() before they touch the engine.
    explicit Call(Engine* e) : e_(e), ok_(e->enterCall()) {}
    ~Call() {
        if (ok_) e_->leaveCall();
    }
    // A copy would leave twice for a single entry.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool ok() const { return ok_; }

  private:
    Engine* e_;
    bool ok_;
};

// Logs an exception that reached the C boundary; never throws itself.
void logEscaped(const char* fn) noexcept {
    // Building or delivering the message may itself throw, and in a noexcept function that would
    // end the process.
    try {
        tlog::err(fn, " failed: unexpected exception");
    } catch (...) {
    }
}

// Runs `f()` and turns an exception into the documented code: allocation
// failure 2, anything else 3 (logged).
template <class F>
tarnix_err guarded(const char* fn, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // Reported without a log line, unlike the other exceptions.
        return TARNIX_ERR_NO_MEMORY;
    } catch (...) {
        logEscaped(fn);
        return TARNIX_ERR_ENGINE;
    }
}

// The same for the functions without a result.
template <class F>
void guardedVoid(const char* fn, F&& f) noexcept {
    try {
        f();
    } catch (...) {
        logEscaped(fn);
    }
}

// Runs `f(engine)` while the engine is held open; "shutting down" once its
// free has begun.
template <class F>
tarnix_err withEngine(tarnix_engine* handle, F&& f) {
    Engine* e = unwrap(handle);
    // Lives until `f` has returned, so its result is complete before the engine is let go.
    // Whatever `f` needs from the engine must be done by then.
    Call call(e);
    if (!call.ok()) return TARNIX_ERR_SHUTTING_DOWN;
    return f(*e);
}

// A caller-owned NUL-terminated copy, or null.
char* dupString(const std::string& s) {
    // Uses malloc because tarnix_string_free and tarnix_file_info_free release the copy with free.
    // The extra byte is for the terminator: "abc" takes 4 bytes, and an empty string still gets 1.
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

// Stores a string result through json_out, or maps the error.
tarnix_err hand(tarnix::Result<std::string> r, char** json_out, Listed listed) {
    // Writes json_out only on success. The callers set it to null beforehand, so after any failure
    // the caller finds null there and has nothing to free.
    if (!r) return queryCode(r.error(), listed);
    char* s = dupString(*r);
    if (s == nullptr) return TARNIX_ERR_NO_MEMORY;
    *json_out = s;
    return TARNIX_OK;
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate32(std::uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

}  // namespace

extern "C" {

void tarnix_set_log_cb(tarnix_log_cb cb, void* ctx) {
    tlog::setCallback(cb, ctx);
}

void tarnix_set_embed_cb(tarnix_embed_cb cb, void* ctx, size_t dim) {
    guardedVoid("tarnix_set_embed_cb", [&] {
        // A null callback removes the embedder, whatever ctx and dim are.
        if (cb == nullptr) {
            semantic::setEmbedder(std::nullopt);
            return;
        }
        semantic::setEmbedder(semantic::Embedder{cb, ctx, dim, 0});
    });
}

tarnix_engine* tarnix_engine_new(const tarnix_config* config, tarnix_status_cb status_cb,
                                 void* status_ctx, tarnix_err* err_out) {
    // Kept outside the guarded lambda and set as its last step, so every failure, a thrown one
    // included, returns null.
    tarnix_engine* made = nullptr;
    const tarnix_err result = guarded("tarnix_engine_new", [&]() -> tarnix_err {
        auto fail = [](tarnix_err c, Error e) -> tarnix_err {
            tlog::err("tarnix_engine_new failed: ", e);
            return c;
        };
        if (config == nullptr || config->roots == nullptr || config->roots_count == 0)
            return fail(TARNIX_ERR_INVALID_ARG, Error::InvalidArg);
        tarnix::Result<tarnix::Options> opts =
            tarnix::abi::toOptions(*config, status_cb, status_ctx);
        if (!opts) {
            // Any conversion error other than lack of memory counts as a bad argument here,
            // whereas code() would turn most of them into 3.
            return fail(
                opts.error() == Error::OutOfMemory ? TARNIX_ERR_NO_MEMORY : TARNIX_ERR_INVALID_ARG,
                opts.error());
        }
        tarnix::Result<std::unique_ptr<Engine>> e = Engine::create(*opts);
        if (!e) return fail(code(e.error()), e.error());
        // Ownership passes to the caller through the handle; tarnix_engine_free takes it back into
        // a unique_ptr.
        made = tarnix::handleOf(e->release());
        return TARNIX_OK;
    });
    // Also written on success, so a caller need not preset it; null means the caller does not want
    // the code.
    if (err_out) *err_out = result;
    return made;
}

void tarnix_engine_free(tarnix_engine* handle) {
    guardedVoid("tarnix_engine_free", [&] {
        // Freeing null does nothing, as with free.
        if (handle == nullptr) return;
        // The engine is deleted when this pointer leaves scope, which is after closeGate below.
        // Deleting it first would pull it from under calls that are still running.
        std::unique_ptr<Engine> e(unwrap(handle));
        e->closeGate();  // later calls answer 5; calls in flight finish first
    });
}

tarnix_err tarnix_engine_reload_config(tarnix_engine* handle, const tarnix_config* config) {
    return guarded("tarnix_engine_reload_config", [&]() -> tarnix_err {
        if (handle == nullptr || config == nullptr) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [config](Engine& e) -> tarnix_err {
            // Converted in the same way as at creation, but with no status callback.
            tarnix::Result<tarnix::Options> opts =
                tarnix::abi::toOptions(*config, nullptr, nullptr);
            if (!opts) {
                return opts.error() == Error::OutOfMemory ? TARNIX_ERR_NO_MEMORY
                                                          : TARNIX_ERR_INVALID_ARG;
            }
            tarnix::Status s = e.reloadConfig(*opts);
            return s ? TARNIX_OK : code(s.error());
        });
    });
}

tarnix_err tarnix_engine_reindex(tarnix_engine* handle) {
    return guarded("tarnix_engine_reindex", [&]() -> tarnix_err {
        if (handle == nullptr) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [](Engine& e) -> tarnix_err {
            // Success means that the request was passed on; no outcome of the reindexing is
            // reported here.
            e.requestReindex();
            return TARNIX_OK;
        });
    });
}

tarnix_err tarnix_engine_status(tarnix_engine* handle, tarnix_status* out) {
    return guarded("tarnix_engine_status", [&]() -> tarnix_err {
        if (handle == nullptr || out == nullptr) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [out](Engine& e) -> tarnix_err {
            e.status(*out);
            return TARNIX_OK;
        });
    });
}

namespace {

// Both search functions end here. The steps are: enter the engine, embed the query, search under
// pin and lock, release both, then hand the hits to `cb`. The code given to `cb` is also the
// return value, unless `cb` itself throws.
tarnix_err searchWithLimit(tarnix_engine* handle, uint64_t query_id, const char* utf8, size_t len,
                           uint32_t max_results, tarnix_search_cb cb, void* ctx) {
    // These refusals are told by the return value alone; `cb` is not called, as it may be the null
    // argument. A limit equal to kMaxMaxResults is still accepted, and 0 stands for no limit
    // asked.
    if (handle == nullptr || cb == nullptr || max_results > tarnix::kMaxMaxResults)
        return TARNIX_ERR_INVALID_ARG;
    // The callback hears of every outcome exactly once, a thrown one included.
    bool answered = false;
    auto answer = [&](tarnix_err c, const tarnix_hits* h) {
        // Set before the call, so that an exception out of `cb` does not lead to a second call at
        // the end.
        answered = true;
        cb(ctx, c, h);
    };
    const tarnix_err result = guarded("tarnix_engine_search", [&]() -> tarnix_err {
        Engine* e = unwrap(handle);
        // The scope includes the callback, so the engine stays open until `cb` has returned.
        Call call(e);
        if (!call.ok()) {
            answer(TARNIX_ERR_SHUTTING_DOWN, nullptr);
            return TARNIX_ERR_SHUTTING_DOWN;
        }
        // A null text is searched as an empty query, and its length is ignored.
        std::string_view query = utf8 ? std::string_view(utf8, len) : std::string_view();
        const tarnix::Seams& seams = e->seams();

        // Stores the helper created since the last search open now, read-only.
        if (e->helperPresent()) {
            e->setSemanticEnabled(e->semanticWanted());
            e->setContentEnabled(e->contentWanted());
        }
        // The embedding callback runs before the search lock is taken.
        const tarnix::Result<tarnix::search::QueryVectors> vectors =
            tarnix::search::embedQuery(query);
        std::uint64_t generation = 0;
        auto runPinned = [&]() -> tarnix::Result<tarnix::SearchRun> {
            // A failed embedding is returned as if the search had failed, so both take the same
            // path for logging and answering.
            if (!vectors) return vectors.error();
            // Unpinned after the lock is released, also when the run throws.
            struct Pin {
                Engine& e;
                gen::Generation* g;
                ~Pin() { e.seams().index.unpin(e, g); }
            } pin{*e, seams.index.pin(*e)};
            // Destructors run in reverse order: the limit is reset while the lock is still held,
            // then the lock is released, then the generation is unpinned. Moving this line above
            // the pin would unpin under the lock.
            std::unique_lock lk(e->searchLock());
            // The asked limit holds for this search alone, also when it throws.
            struct Limit {
                Engine& e;
                ~Limit() { e.setAskedLimit(0); }
            } limit{*e};
            e->setAskedLimit(max_results);
            // Done only with the lock held, so a search that holds the same lock never has the
            // arena reset beneath it.
            seams.index.resetArena(*e, tarnix::kSearchArenaKeep);
            tarnix::Result<tarnix::SearchRun> r = seams.search.run(*e, query, &*vectors);
            generation = e->counters().snapshot_generation.load(std::memory_order_acquire);
            return r;
        };
        tarnix::Result<tarnix::SearchRun> run = runPinned();

        if (!run) {
            tlog::err("search failed: ", run.error());
            // Narrower than code(): even InvalidArg from the search comes out as the engine error.
            tarnix_err c =
                run.error() == Error::OutOfMemory ? TARNIX_ERR_NO_MEMORY : TARNIX_ERR_ENGINE;
            answer(c, nullptr);
            return c;
        }
        // The hits borrow their arrays from `run`, so the pointers are valid only during the
        // callback; a caller must copy what it wants to keep.
        const tarnix::SearchRun& r = *run;
        tarnix_hits hits{};
        // An empty array is passed as null, so a reader has to go by the count and not by the
        // pointer.
        hits.hits = r.count ? r.hits.get() : nullptr;
        hits.count = r.count;
        hits.strings = r.strings_len ? r.strings.get() : nullptr;
        hits.strings_len = r.strings_len;
        hits.query_id = query_id;
        hits.generation = generation;
        hits.elapsed_ns = r.elapsed_ns;
        hits.spans = r.span_count ? r.spans.get() : nullptr;
        hits.span_count = r.span_count;
        hits.candidates = saturate32(r.candidates);
        hits.scored = saturate32(r.scored);
        hits.atom_count = r.atom_count;
        hits.filter_error = r.filter_error;
        // The pin and the lock are already gone by now, so a slow callback does not hold up other
        // searches.
        answer(TARNIX_OK, &hits);
        return TARNIX_OK;  // the arrays are freed with `run`
    });
    // Reached unanswered when something threw before an answer was given. If embedQuery runs out
    // of memory, for example, guarded returns 2 and `cb` hears it here.
    if (!answered) cb(ctx, result, nullptr);
    return result;
}

}  // namespace

tarnix_err tarnix_engine_search(tarnix_engine* handle, uint64_t query_id, const char* utf8,
                                size_t len, tarnix_search_cb cb, void* ctx) {
    // The 0 is the same value the limit is reset to after each search.
    return searchWithLimit(handle, query_id, utf8, len, 0, cb, ctx);
}

tarnix_err tarnix_engine_search_limit(tarnix_engine* handle, uint64_t query_id, const char* utf8,
                                      size_t len, uint32_t max_results, tarnix_search_cb cb,
                                      void* ctx) {
    return searchWithLimit(handle, query_id, utf8, len, max_results, cb, ctx);
}

void tarnix_engine_cancel(tarnix_engine*, uint64_t) {
    // A search always runs to completion inside tarnix_engine_search; callers
    // drop stale results by their query id.
}

tarnix_err tarnix_engine_record_open(tarnix_engine* handle, const char* path, size_t len) {
    return guarded("tarnix_engine_record_open", [&]() -> tarnix_err {
        // An empty path is refused like a null one.
        if (handle == nullptr || path == nullptr || len == 0) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            tarnix::Status s = e.seams().usage.recordOpen(e, std::string_view(path, len));
            return s ? TARNIX_OK : queryCode(s.error(), kCommon);
        });
    });
}

tarnix_err tarnix_engine_history(tarnix_engine* handle, uint32_t file_id, const char* path,
                                 size_t path_len, char** json_out) {
    return guarded("tarnix_engine_history", [&]() -> tarnix_err {
        if (handle == nullptr || json_out == nullptr) return TARNIX_ERR_INVALID_ARG;
        *json_out = nullptr;
        // The path is optional: null becomes an empty view and path_len is ignored.
        const std::string_view knownAs =
            path ? std::string_view(path, path_len) : std::string_view();
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            // The result is already a finished string, so hand needs nothing from the engine but
            // still runs while it is held open.
            return hand(e.seams().usage.history(e, file_id, knownAs), json_out, kLookup);
        });
    });
}

tarnix_err tarnix_engine_history_lookup(tarnix_engine* handle, const char* path, size_t len,
                                        tarnix_file_info* out) {
    return guarded("tarnix_engine_history_lookup", [&]() -> tarnix_err {
        if (handle == nullptr || path == nullptr || out == nullptr || len == 0)
            return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            tarnix::Result<tarnix::FileInfo> info =
                e.seams().usage.historyLookup(e, std::string_view(path, len));
            if (!info) return queryCode(info.error(), kLookup);  // *out untouched on every failure
            // The copy is the last step that can fail, so it comes before the first write to *out.
            // Filling the fields earlier could leave a half-written result.
            char* p = dupString(info->path);
            if (p == nullptr) return TARNIX_ERR_NO_MEMORY;
            out->file_id = info->file_id;
            out->kind = info->kind;
            out->flags = info->flags;
            out->size = info->size;
            out->mtime_ns = info->mtime_ns;
            out->ino = info->ino;
            // The caller now owns the copy and gives it back through tarnix_file_info_free.
            out->path = p;
            return TARNIX_OK;
        });
    });
}

tarnix_err tarnix_engine_content_snippets(tarnix_engine* handle, uint32_t file_id, const char* path,
                                          size_t path_len, const char* query, size_t len,
                                          char** json_out) {
    return guarded("tarnix_engine_content_snippets", [&]() -> tarnix_err {
        if (handle == nullptr || json_out == nullptr) return TARNIX_ERR_INVALID_ARG;
        *json_out = nullptr;
        std::string_view q = query ? std::string_view(query, len) : std::string_view();
        const std::string_view knownAs =
            path ? std::string_view(path, path_len) : std::string_view();
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            // Unlike the history calls, this one does not list "unavailable", so that error
            // becomes the engine error.
            return hand(e.seams().usage.contentSnippets(e, file_id, knownAs, q), json_out, kFound);
        });
    });
}

tarnix_err tarnix_engine_repo_info(tarnix_engine* handle, uint32_t repo_id, char** json_out) {
    return guarded("tarnix_engine_repo_info", [&]() -> tarnix_err {
        if (handle == nullptr || json_out == nullptr) return TARNIX_ERR_INVALID_ARG;
        *json_out = nullptr;
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            return hand(e.seams().usage.repoInfo(e, repo_id), json_out, kFound);
        });
    });
}

tarnix_err tarnix_engine_set_context(tarnix_engine* handle, const char* path) {
    return guarded("tarnix_engine_set_context", [&]() -> tarnix_err {
        if (handle == nullptr) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [path](Engine& e) -> tarnix_err {
            // The path is passed on unchecked, null included.
            tarnix::Status s = e.setContext(path);
            return s ? TARNIX_OK : code(s.error());
        });
    });
}

tarnix_err tarnix_engine_volumes(tarnix_engine* handle, char** json_out) {
    return guarded("tarnix_engine_volumes", [&]() -> tarnix_err {
        if (handle == nullptr || json_out == nullptr) return TARNIX_ERR_INVALID_ARG;
        *json_out = nullptr;
        return withEngine(handle, [json_out](Engine& e) -> tarnix_err {
            // The lambda limits the lock to the serialising; the copy for the caller is made after
            // it is released.
            auto serialise = [&e] {
                std::lock_guard lk(e.searchLock());
                return e.seams().volumes.json(e);
            };
            tarnix::Result<std::string> json = serialise();
            // Every error of the serialiser gives this code, whichever it was.
            if (!json) return TARNIX_ERR_NO_MEMORY;  // the table could not be serialised
            return hand(std::move(json), json_out, kCommon);
        });
    });
}

tarnix_err tarnix_semantic_stats(tarnix_engine* handle, uint32_t* vectors_out,
                                 uint64_t* bytes_out) {
    return guarded("tarnix_semantic_stats", [&]() -> tarnix_err {
        if (handle == nullptr) return TARNIX_ERR_INVALID_ARG;
        return withEngine(handle, [&](Engine& e) -> tarnix_err {
            // Both output pointers are passed on as given, without a null check here.
            e.semanticStats(vectors_out, bytes_out);
            return TARNIX_OK;
        });
    });
}

void tarnix_string_free(char* s) {
    // Matches the malloc in dupString. Null is fine, since free ignores it.
    std::free(s);
}

void tarnix_file_info_free(tarnix_file_info* info) {
    if (info == nullptr) return;
    std::free(info->path);
    // Clearing the pointer makes a second call on the same struct harmless. The struct itself
    // belongs to the caller and is not freed.
    info->path = nullptr;
}

}  // extern "C"

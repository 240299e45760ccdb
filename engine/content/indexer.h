// The content indexer's view of its surroundings: what it needs of the engine
// that owns the store (Host), and one queued piece of work (Item).
//
// The indexer thread (content.h: Content::open with a host) keeps
// content.sqlite and the vector store in step with the name index. Work
// reaches it as items (Content::push) and as scan requests
// (Content::requestScan): a scan prunes stored paths that no longer qualify,
// then queues every file whose body is missing, outdated or lacks vectors.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "content/known.h"

namespace tarnix::index {
class Index;
}
namespace tarnix::semantic {
class Store;
}

namespace tarnix::content {

// What the indexer asks of the engine. The engine implements it over its own
// state; tests script it. Called from the indexer thread only.
//
// Lock order: the lock lockIndex() returns (the engine state lock) before the
// store's database lock before its queue lock. The indexer never reads a
// file or commits while it holds the index lock.
class Host {
  public:
    virtual ~Host() = default;

    // True while the engine is ready (or in error), runs no walk and has no
    // reindex pending. A scan request waits for this; so do queued items.
    virtual bool idle() = 0;

    // Takes the lock that keeps index() steady and returns it held.
    virtual std::unique_lock<std::mutex> lockIndex() = 0;
    // The name index; only while the lock of lockIndex() is held.
    virtual const index::Index& index() = 0;
    // The walk's path rule for a file at `path` (roots, exclusions, hidden
    // files, ignore rules, extension lists); only under the index lock.
    virtual bool shouldIndex(std::string_view path) = 0;

    // The engine's vector store, or null. Fixed while the content store is
    // open: the engine closes the content store before it changes it.
    virtual semantic::Store* vectors() = 0;

    // The indexing helper narrows what it stores to its content roots (minus
    // their exclusions); a path this rejects is treated like a secret: never
    // read, and a stored body for it is removed. The default admits all.
    virtual bool contentAllowed(std::string_view path) {
        (void)path;
        return true;
    }
    // PDFs newly noticed with their stamp, whose text must come from outside
    // (pdfResult items). The indexing helper asks the main program for it;
    // the default drops them, leaving them noted in memory only. Called
    // without any lock held.
    virtual void requestPdfs(std::span<const std::string> paths) { (void)paths; }
};

// One piece of work for the indexer. Each item owns its strings.
struct Item {
    enum class Kind : std::uint8_t {
        record,     // a file record that was added or changed (id)
        removed,    // remove `path` and every stored path below it
        changed,    // check the file at `path` and index it
        pdfResult,  // the text of a PDF from outside (`text`), or none (`skip`)
    };

    Kind kind = Kind::record;
    std::uint32_t id = 0;  // record
    std::string path;      // removed, changed, pdfResult
    std::string text;      // pdfResult
    Known stamp;           // pdfResult: the stamp the text belongs to
    bool skip = false;     // pdfResult: no text comes for this stamp

    static Item record(std::uint32_t recordId) {
        Item it;
        it.id = recordId;
        return it;
    }
    static Item removed(std::string p) { return withPath(Kind::removed, std::move(p)); }
    static Item changed(std::string p) { return withPath(Kind::changed, std::move(p)); }
    static Item pdfResult(std::string p, Known s, std::string t, bool noText) {
        Item it = withPath(Kind::pdfResult, std::move(p));
        it.text = std::move(t);
        it.stamp = s;
        it.skip = noText;
        return it;
    }

  private:
    static Item withPath(Kind k, std::string p) {
        Item it;
        it.kind = k;
        it.path = std::move(p);
        return it;
    }
};

}  // namespace tarnix::content

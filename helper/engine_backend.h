// The command loop's backend over the helper's attached engine: status
// values, REMAP of a newer snapshot, and the content indexer's queue.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/attached_snapshot.h"
#include "api/engine.h"
#include "api/seams.h"
#include "helper/io.h"
#include "helper/policy.h"
#include "helper/protocol.h"

namespace tarnix::helper {

// REMAP publishes the newer snapshot through the engine (`tarnix::remapSnapshot`,
// api/attached_snapshot.h).

// The helper's rules for its content indexer: bodies only under the
// policy's content roots and outside its exclusions, and PDF text asked of
// the main program with a "PDF <path>" line. Remembers which PDFs it asked
// for, so that only those answers are taken. The indexer may notice PDFs
// while the engine is still being created: their requests wait for READY,
// which is always the helper's first line.
class HelperRules final : public HelperContentRules {
  public:
    HelperRules(const Policy& policy, Output& out) : policy_(policy), out_(out) {}

    bool allowed(std::string_view path) override { return contentAdmits(policy_, path); }
    // Writes the request under the output lock, unless the same path was
    // asked for and is not answered yet; a failed write is left to the
    // command loop, which notices a broken output at its next reply.
    void requestPdf(std::string_view path) override;
    // Whether `path` was asked for and not answered yet; an answer taken
    // here is not taken a second time.
    bool takeAnswer(std::string_view path);
    // Writes "READY", then the requests that waited for it.
    Status writeReady();

  private:
    const Policy& policy_;
    Output& out_;
    std::mutex lock_;                           // before the output lock
    std::set<std::string, std::less<>> asked_;  // lock_
    std::vector<std::string> waiting_;          // lock_; requests before READY
    bool ready_ = false;                        // lock_
};

// An attached engine opens its stores at creation and closes them only when
// it is destroyed, both on the thread that runs the command loop; so the
// backend takes the store pointers once and uses them without the search
// lock (which an indexer scan may hold for a whole chunk).
class EngineBackend final : public Backend {
  public:
    EngineBackend(Engine& engine, const Policy& policy, HelperRules& rules);

    bool contentOn() const override { return engine_.contentWanted(); }
    StatusValues status() override;
    Status remap() override;
    void changed(std::string_view path) override;
    void removed(std::string_view path) override;
    bool acceptsPdfAnswer(std::string_view path) override;
    void pdfText(std::string_view path, std::int64_t mtimeNs, std::uint64_t size,
                 std::string body) override;
    void pdfSkip(std::string_view path, std::int64_t mtimeNs, std::uint64_t size) override;
    void scan() override;

  private:
    Engine& engine_;
    const Seams::Content& seam_;
    const Policy& policy_;
    HelperRules& rules_;
    content::Content* store_ = nullptr;   // null without content indexing
    semantic::Store* vectors_ = nullptr;  // null without a vector store
};

}  // namespace tarnix::helper

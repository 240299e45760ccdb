#include "helper/engine_backend.h"

#include <mutex>
#include <utility>

#include "content/content.h"

namespace tarnix::helper {
namespace {

// Lines that the content indexer could never match to a file it asked for:
// a line break cannot travel in a PDF request.
bool hasLineBreak(std::string_view path) noexcept {
    return path.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

namespace {

std::string requestLine(std::string_view path) {
    std::string line;
    line.reserve(path.size() + 5);
    line.append("PDF ").append(path).push_back('\n');
    return line;
}

}  // namespace

void HelperRules::requestPdf(std::string_view path) {
    std::lock_guard lk(lock_);
    try {
        // Still unanswered (a new snapshot makes the indexer ask for every
        // PDF without text again): the answer to come serves both, and a
        // second line would only have the program read the file twice.
        if (!asked_.emplace(path).second) return;
        if (!ready_) {
            waiting_.emplace_back(path);
            return;
        }
        (void)out_.write(requestLine(path));
    } catch (const std::bad_alloc&) {
        // Not asked now; the next scan after a REMAP asks again.
    }
}

Status HelperRules::writeReady() {
    std::lock_guard lk(lock_);
    if (Status s = out_.writeLine("READY"); !s) return s;
    ready_ = true;
    try {
        for (const std::string& path : waiting_)
            if (Status s = out_.write(requestLine(path)); !s) return s;
    } catch (const std::bad_alloc&) {
    }
    waiting_.clear();
    return {};
}

bool HelperRules::takeAnswer(std::string_view path) {
    std::lock_guard lk(lock_);
    auto it = asked_.find(path);
    if (it == asked_.end()) return false;
    asked_.erase(it);
    return true;
}

EngineBackend::EngineBackend(Engine& engine, const Policy& policy, HelperRules& rules)
    : engine_(engine), seam_(engine.seams().content), policy_(policy), rules_(rules) {
    std::lock_guard lk(engine.searchLock());
    store_ = engine.contentStore();
    vectors_ = engine.vectorStore();
}

StatusValues EngineBackend::status() {
    StatusValues v;
    if (store_ != nullptr) {
        const ContentCounts c = seam_.counts(store_);
        v.files = c.files;
        v.pending = c.pending == 0 && c.busy ? 1 : c.pending;
        v.revision = store_->revision();
    }
    if (vectors_ != nullptr) v.vectors = engine_.seams().semantic.vectorCount(vectors_);
    return v;
}

Status EngineBackend::remap() {
    bool changed = false;
    if (Status s = remapSnapshot(engine_, changed); !s) return s;
    if (changed && store_ != nullptr) {
        // Every PDF without stored text is asked for again against the new index.
        seam_.forgetPdfRequests(store_);
        seam_.requestScan(store_);
    }
    return {};
}

void EngineBackend::changed(std::string_view path) {
    if (store_ != nullptr && !hasLineBreak(path)) seam_.pushChanged(store_, path);
}

void EngineBackend::removed(std::string_view path) {
    if (store_ != nullptr) seam_.pushRemoved(store_, path);
}

bool EngineBackend::acceptsPdfAnswer(std::string_view path) {
    if (store_ == nullptr || hasLineBreak(path) || !contentAdmits(policy_, path)) return false;
    return rules_.takeAnswer(path);
}

void EngineBackend::pdfText(std::string_view path, std::int64_t mtimeNs, std::uint64_t size,
                            std::string body) {
    if (store_ != nullptr) seam_.enqueueText(store_, path, mtimeNs, size, body);
}

void EngineBackend::pdfSkip(std::string_view path, std::int64_t mtimeNs, std::uint64_t size) {
    if (store_ != nullptr) seam_.enqueueSkip(store_, path, mtimeNs, size);
}

void EngineBackend::scan() {
    if (store_ != nullptr) seam_.requestScan(store_);
}

}  // namespace tarnix::helper

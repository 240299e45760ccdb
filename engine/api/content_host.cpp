/*
 * Answers the content indexer's questions by asking the engine anew at each call, so a reloaded
 * configuration counts from the next path on.
 */
#include "api/content_host.h"

#include "api/engine.h"
#include "api/seams.h"
#include "search/extra.h"
#include "walk/rules.h"

namespace tarnix {

// The three reads are not one atomic step: a walk can begin right after a true answer.
bool ContentHost::idle() {
    const State s = e_.state();
    return (s == State::Ready || s == State::Error) &&
           e_.counters().walk_counter.load(std::memory_order_acquire) == 0 &&
           !e_.counters().reindex_requested.load(std::memory_order_acquire);
}

std::unique_lock<std::mutex> ContentHost::lockIndex() {
    return std::unique_lock<std::mutex>(e_.searchLock());
}

const index::Index& ContentHost::index() {
    return e_.index();
}

// The shared pointer keeps the configuration alive through a reload; the extras are a bare pointer
// that a reload replaces under the search lock.
bool ContentHost::shouldIndex(std::string_view path) {
    const std::shared_ptr<const Config> cfg = e_.config();
    if (!cfg) return false;
    const search::Extra* x = e_.extras();
    const walk::Policy p =
        walk::policyFor(*cfg, x && !x->ignore.empty() ? &x->ignore : nullptr, nullptr);
    return walk::shouldIndexPathKind(p, path, false);
}

bool ContentHost::contentAllowed(std::string_view path) {
    HelperContentRules* const rules = e_.helperRules();
    return rules == nullptr || rules->allowed(path);
}

// Paths are checked singly, so "a\nb.pdf" is skipped while its neighbours still go out.
void ContentHost::requestPdfs(std::span<const std::string> paths) {
    HelperContentRules* const rules = e_.helperRules();
    if (rules == nullptr) return;
    // A line break cannot travel in a request line: such a PDF stays noted
    // and is never asked for.
    for (const std::string& p : paths)
        if (p.find_first_of("\r\n") == std::string::npos) rules->requestPdf(p);
}

}  // namespace tarnix

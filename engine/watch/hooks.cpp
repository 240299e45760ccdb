// What a production watcher calls in the rest of the engine.
//
// apply:       the engine's event applier, through its `watcher.apply` seam.
// indexSerial: the inode of the live file record at a path.
#include "index/index.h"
#include "watch/watcher.h"

namespace tarnix::watcher {
namespace {

// Search lock held.
std::uint64_t indexSerial(tarnix::Engine& e, std::string_view path) {
    const tarnix::index::Index& ix = e.index();
    const std::uint32_t id = ix.lookupPath(path);
    if (id == 0) return 0;
    const tarnix::index::Record* r = ix.getRaw(id);
    return r != nullptr && r->kind == tarnix::index::Kind::file ? r->ino : 0;
}

}  // namespace

Hooks defaultHooks() {
    Hooks h;
    h.apply = [](tarnix::Engine& e, std::span<const delta::FsEvent> events) {
        return e.seams().watcher.apply(e, events);
    };
    h.indexSerial = indexSerial;
    return h;
}

}  // namespace tarnix::watcher

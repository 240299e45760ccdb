#include "platform/watch/mount_table.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/volumes/mount_table.h"

namespace tarnix::platform::watch {

std::vector<Mount> parseMountInfo(std::string_view text) {
    std::vector<Mount> out;
    // The volume layer's libmount reader. It fails only when memory runs
    // out; an empty answer would read as every mount gone, so that throws
    // like any other allocation here.
    tarnix::Result<MountTable> table = parseMountTable(text);
    if (!table) throw std::bad_alloc();
    out.reserve(table->entries.size());
    for (MountEntry& e : table->entries) {
        if (e.mountPoint.empty()) continue;
        out.push_back(Mount{e.id, std::move(e.mountPoint)});
    }
    std::sort(out.begin(), out.end(), [](const Mount& a, const Mount& b) { return a.id < b.id; });
    return out;
}

MountChanges diffMounts(const std::vector<Mount>& before, const std::vector<Mount>& now) {
    MountChanges c;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < now.size()) {
        if (j == now.size() || (i < before.size() && before[i].id < now[j].id)) {
            c.unmounted.push_back(before[i++].point);
        } else if (i == before.size() || now[j].id < before[i].id) {
            c.mounted.push_back(now[j++].point);
        } else {
            ++i;
            ++j;
        }
    }
    return c;
}

}  // namespace tarnix::platform::watch

// Access to the folders the user granted, from bookmarks in the helper's policy.
#include <string>
#include <vector>

#include "bridge/tarnix_embedding.h"
#include "core/base64.h"
#include "platform/bookmark/bookmark.h"

namespace bookmark = tarnix::platform::bookmark;

namespace {

// The accesses opened so far, in opening order. Used only from the thread
// that runs the helper's main function, hence no lock.
std::vector<bookmark::Access>& accesses() {
    static std::vector<bookmark::Access> list;
    return list;
}

}  // namespace

extern "C" int tarnix_helper_access_bookmark(const char* text, size_t len) {
    if (text == nullptr) return 1;
    std::string_view b64(text, len);
    for (char ch : b64)
        if (static_cast<unsigned char>(ch) >= 0x80) return 1;
    try {
        auto data = tarnix::decodeBase64(b64);
        if (!data) return 1;
        // A folder found under a new name is still the granted folder; renewing
        // the bookmark is the settings' business.
        auto resolved = bookmark::resolveBookmark(*data);
        if (!resolved) return 1;
        auto access = bookmark::Access::start(*resolved);
        if (!access) return 1;
        accesses().push_back(std::move(*access));
        return 0;
    } catch (...) {
        return 1;
    }
}

extern "C" void tarnix_helper_release_access(void) {
    auto& list = accesses();
    for (auto& a : list) a.stop();
    list.clear();
}

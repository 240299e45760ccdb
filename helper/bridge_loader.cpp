/*
 * Finds the folder of the running executable, joins the embedding library's name to it and opens
 * the result with dlopen. Functions are looked up by name when a feature needs them, and a missing
 * one leaves out just that feature. open() has to come first, because symbol() gives null without
 * a handle; releaseAccess() relies on the pointer that accessBookmarks() stored.
 */
#include "helper/bridge_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/embedder.h"
#include "core/fsutil.h"

namespace tarnix::helper {

Result<std::string> executableDir() {
    // readlink cuts silently, so it is offered one byte more than the longest allowed path: a
    // result of kPathMax + 1 bytes shows a target that is too long. The last byte is kept for the
    // terminator, which readlink does not write.
    char link[kPathMax + 2];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n < 0) return errorFromErrno(errno);
    if (static_cast<std::size_t>(n) > kPathMax) return Error::NameTooLong;
    link[n] = '\0';
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(link, nullptr), &std::free);
    if (!real) return errorFromErrno(errno);
    std::string_view path(real.get());
    if (path.size() > kPathMax) return Error::NameTooLong;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return Error::NameTooLong;
    return std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash));
}

Result<std::string> bridgePath(std::string_view dir) {
    std::string p(dir);
    if (p.empty() || p.back() != '/') p += '/';
    p += kBridgeLibraryName;
    if (p.size() > kPathMax) return Error::NoSpaceLeft;
    return p;
}

Bridge::~Bridge() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

bool Bridge::open(const std::string& path) {
    // Kept mapped after dlclose: the text library it uses keeps caches that
    // only its own globals reach, and a service runs the helper many times.
    handle_ = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
    return handle_ != nullptr;
}

void* Bridge::symbol(const char* name) const noexcept {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

Bridge::Access Bridge::accessBookmarks(const std::vector<std::string>& bookmarks) {
    using AccessFn = int (*)(const char*, std::size_t);
    using ReleaseFn = void (*)();
    auto access = reinterpret_cast<AccessFn>(symbol("tarnix_helper_access_bookmark"));
    auto release = reinterpret_cast<ReleaseFn>(symbol("tarnix_helper_release_access"));
    if (access == nullptr || release == nullptr) return Access::NoAccessFunctions;
    // Stored before the first access, so that releaseAccess() also runs for bookmarks opened ahead
    // of a refusal.
    release_ = release;
    for (const std::string& b : bookmarks)
        if (access(b.data(), b.size()) != 0) return Access::Refused;
    return Access::Open;
}

void Bridge::releaseAccess() noexcept {
    // The pointer is cleared before the call, so a second releaseAccess() does nothing.
    if (release_ != nullptr) std::exchange(release_, nullptr)();
}

void Bridge::installEmbedder(const std::string& appSupport) {
    using DimFn = std::int64_t (*)(const char*);
    auto dimension = reinterpret_cast<DimFn>(symbol("tarnix_helper_embedding_dimension"));
    auto embed = reinterpret_cast<semantic::EmbedFn>(symbol("tarnix_helper_embed"));
    if (dimension == nullptr || embed == nullptr) return;
    const std::int64_t dim = dimension(appSupport.c_str());
    // Tested while still signed: a negative answer cast to std::uint64_t would become a huge
    // dimension.
    if (dim <= 0) return;
    // The function pointer may outlive this object, since RTLD_NODELETE keeps the library mapped
    // after the destructor's dlclose.
    semantic::setEmbedder(semantic::Embedder{
        .embed = embed, .ctx = nullptr, .dim = static_cast<std::uint64_t>(dim), .model_id = 0});
}

}  // namespace tarnix::helper

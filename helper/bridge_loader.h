// Loading libtarnix-embedding from the helper's own folder (found through
// /proc/self/exe, never the current folder or argv[0]) and the folder
// accesses and embedder it provides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::helper {

inline constexpr std::string_view kBridgeLibraryName = "libtarnix-embedding.so";

// The folder of the running executable, symbolic links resolved: everything
// before the last "/" ("/" for a file directly under the root). NameTooLong
// when the path does not fit kPathMax; the resolver's error otherwise.
Result<std::string> executableDir();

// "<dir>/libtarnix-embedding.so"; NoSpaceLeft when it does not fit kPathMax.
Result<std::string> bridgePath(std::string_view dir);

// The opened library; closes it when destroyed. Holds the bookmark accesses
// it opened until release() (called once, at shut-down).
class Bridge {
  public:
    Bridge() = default;
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // dlopen (lazy binding, never unmapped); false when it fails.
    bool open(const std::string& path);
    bool isOpen() const noexcept { return handle_ != nullptr; }
    void* symbol(const char* name) const noexcept;

    enum class Access { Open, NoAccessFunctions, Refused };
    // Opens the bookmarks in order; Refused at the first that fails (later
    // ones are not tried).
    Access accessBookmarks(const std::vector<std::string>& bookmarks);
    // Releases every access opened above (once).
    void releaseAccess() noexcept;
    // Installs the library's embedder with the dimension it reports for
    // `appSupport`; nothing when a function is missing or the dimension is 0.
    void installEmbedder(const std::string& appSupport);

  private:
    void* handle_ = nullptr;
    void (*release_)() = nullptr;  // set once bookmarks were opened
};

}  // namespace tarnix::helper

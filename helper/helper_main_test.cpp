#include "helper/helper_main.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "core/fsutil.h"

namespace tarnix::helper {
namespace {

// What logCb writes to standard error for one call.
std::string logged(std::int32_t level, const char* message) {
    Fd capture(::memfd_create("stderr", MFD_CLOEXEC));
    Fd saved(::dup(STDERR_FILENO));
    ::dup2(capture.get(), STDERR_FILENO);
    logCb(nullptr, level, message);
    ::dup2(saved.get(), STDERR_FILENO);
    std::string out(4096, '\0');
    const ssize_t n = ::pread(capture.get(), out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

TEST(LogCallback, NamesTheLevelAndEscapesControlBytes) {
    EXPECT_EQ(logged(0, "x"), "[err] x\n");
    EXPECT_EQ(logged(1, "x"), "[warn] x\n");
    EXPECT_EQ(logged(-4, "x"), "[warn] x\n");
    EXPECT_EQ(logged(2, "x"), "[info] x\n");
    EXPECT_EQ(logged(3, "x"), "[debug] x\n");
    EXPECT_EQ(logged(9, "x"), "[debug] x\n");
    EXPECT_EQ(logged(2, nullptr), "");
    // A file name with a line break cannot put "READY" on a line of its own,
    // which matters where standard error shares the protocol's pipe.
    EXPECT_EQ(logged(1, "content: cannot read /d/a\nREADY\r\x7f"),
              "[warn] content: cannot read /d/a\\x0aREADY\\x0d\\x7f\n");
}

}  // namespace
}  // namespace tarnix::helper

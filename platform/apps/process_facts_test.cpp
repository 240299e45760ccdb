/*
 * Builds a small proc tree in a temporary folder and checks readProcessFacts against it, then once
 * against the real /proc. Each made-up process is a folder with an environ file and, where given,
 * an exe link; the table also asks for a pid that has no folder and for the invalid pid 0.
 */
#include "platform/apps/process_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

TEST(ProcessFacts, ProgramAndTheEntryThatLaunchedIt) {
    TempDir proc;
    auto process = [&](int pid, const char* exe, const std::string& environ) {
        const std::string dir = proc.path() + "/" + std::to_string(pid);
        writeFile(dir + "/environ", environ);
        // The target need not exist, because the code under test reads only the link's text.
        if (exe) std::filesystem::create_symlink(exe, dir + "/exe");
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; a plain C string would end after "HOME=/h".
    const std::string launched = "HOME=/h\0GIO_LAUNCHED_DESKTOP_FILE=/apps/xterm.desktop\0"s;
    process(41, "/usr/bin/xterm (deleted)", launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=41\0"s);
    // A child inherits the variables, but it is not what the entry started.
    process(42, "/usr/bin/bash", launched + "GIO_LAUNCHED_DESKTOP_FILE_PID=41\0"s);
    process(43, nullptr, "GIO_LAUNCHED_DESKTOP_FILE_PID=43"s);

    struct Case {
        std::int64_t pid;
        ProcessFacts facts;
    };
    const Case cases[] = {
        {41, {"xterm", "/apps/xterm.desktop"}},
        {42, {"bash", ""}},
        {43, {"", ""}},
        {44, {"", ""}},  // gone
        {0, {"", ""}},
    };
    for (const Case& c : cases) {
        const ProcessFacts f = readProcessFacts(c.pid, proc.path());
        EXPECT_EQ(f.executable, c.facts.executable) << c.pid;
        EXPECT_EQ(f.launchedDesktopFile, c.facts.launchedDesktopFile) << c.pid;
    }
    // The real /proc: this test program itself.
    EXPECT_EQ(readProcessFacts(::getpid()).executable, "platform_process_facts_test");
}

}  // namespace
}  // namespace tarnix::platform

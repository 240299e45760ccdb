/*
 * Checks the status line as whole strings, from one table of cases, so wording, order and
 * separators are all fixed at once. Each case starts from the same ready status and changes only
 * the fields it is about. The time is passed in, which keeps the ages exact.
 */
#include "shell/status_line.h"

#include <gtest/gtest.h>

namespace tarnix::shell {
namespace {

using engine_client::TarnixIndexState;
using engine_client::TarnixStatus;

TEST(StatusLineTest, OptionalPartsAppearOnlyWhenSet) {
    // The trailing 999 ms test the rounding: the stamp in "every counter" is 4999 ms older and
    // must read as 4s, not 5s.
    constexpr std::uint64_t now = 1'700'000'010'999;
    // The expected texts count on every field not set here or in `change` starting at zero or
    // empty.
    auto status = [](auto change) {
        TarnixStatus s;
        s.state = TarnixIndexState::ready;
        s.fileCount = 512;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        TarnixStatus status;
        std::optional<std::string_view> helper;
        std::string want;
    };
    const Case cases[] = {
        {"nothing optional", status([](TarnixStatus&) {}), std::nullopt,
         "Index: ready · 512 files"},
        {"one file, one change", status([](TarnixStatus& s) {
             s.fileCount = 1;
             s.deltaOps = 1;
         }),
         std::nullopt, "Index: ready · 1 file · 1 change pending"},
        {"pending content only", status([](TarnixStatus& s) { s.contentPending = 5; }),
         std::nullopt, "Index: ready · 512 files · content 0 (5 pending)"},
        {"every counter", status([](TarnixStatus& s) {
             // All the optional parts are present together, which pins their order and puts the
             // helper's line last.
             s.state = TarnixIndexState::walking;
             s.deltaOps = 3;
             s.contentFiles = 120;
             s.contentPending = 35;
             s.volumesOffline = 1;
             s.repoCount = 4;
             s.lastFSEventMs = 1'700'000'006'000;
         }),
         "Starting the content helper — name search is available.",
         "Index: walking · 512 files · 3 changes pending · content 120 (35 pending) · 1 offline "
         "volume · 4 repos · "
         "updated 4s ago · Starting the content helper — name search is available."},
        {"a future event stamp", status([](TarnixStatus& s) { s.lastFSEventMs = now + 60'000; }),
         std::nullopt, "Index: ready · 512 files · updated 0s ago"},
        {"error state", status([](TarnixStatus& s) {
             // With the message left empty, the error state still shows the file count.
             s.state = TarnixIndexState::error;
             s.fileCount = 0;
         }),
         std::nullopt, "Index: error · 0 files"},
        {"no folder to index", status([](TarnixStatus& s) {
             s.state = TarnixIndexState::error;
             s.fileCount = 0;
             // A message replaces the counts, so "0 files" must not appear, while the helper's
             // line still follows.
             s.message = "Choose or enable a folder in Settings → Index to begin.";
         }),
         "Starting the content helper — name search is available.",
         "Index: error · Choose or enable a folder in Settings → Index to begin. · Starting the "
         "content helper — "
         "name search is available."},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and `what` tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(statusLine(c.status, c.helper, now), c.want) << c.what;
}

}  // namespace
}  // namespace tarnix::shell

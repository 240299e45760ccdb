#include "supervisor/helper_protocol.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/test_support.h"

namespace tarnix::shell {
namespace {

TEST(HelperOutput, LinesAreTakenOnceAndInOrderAcrossChunks) {
    std::string buffer;
    std::vector<std::string> seen;
    for (std::string_view chunk :
         {"REA", "DY\nSTATUS files=1", "\nPDF /a.pdf\nOK", " text\n", "READY\r\n", "tail"}) {
        buffer.append(chunk);
        for (std::string& l : takeOutputLines(buffer)) seen.push_back(std::move(l));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"READY", "STATUS files=1", "PDF /a.pdf", "OK text",
                                              "READY\r"}));
    EXPECT_EQ(buffer, "tail");
    // Invalid UTF-8 in output is replaced, never passed on raw.
    buffer = "PDF /x\xff.pdf\n";
    EXPECT_EQ(takeOutputLines(buffer), std::vector<std::string>{"PDF /x\xef\xbf\xbd.pdf"});
}

TEST(HelperOutput, StatusReplyPieces) {
    StatusReply r = parseStatusReply("STATUS files=12 pending=3 vectors=40 revision=7");
    EXPECT_EQ(r.files, 12u);
    EXPECT_EQ(r.pending, 3u);
    EXPECT_EQ(r.revision, 7u);
    // Bad pieces are ignored one by one; runs of spaces separate.
    r = parseStatusReply(
        "STATUS  files=  pending=x =4 revision=18446744073709551615 files=4294967296  pending=5");
    EXPECT_FALSE(r.files);
    EXPECT_EQ(r.pending, 5u);
    EXPECT_EQ(r.revision, 18446744073709551615u);
    r = parseStatusReply("STATUS files=-1 pending=+2 revision=18446744073709551616");
    EXPECT_FALSE(r.files);
    EXPECT_FALSE(r.pending);
    EXPECT_FALSE(r.revision);
}

TEST(DeltaLog, ForwardsCompleteLinesSkippingOnlyBadOnes) {
    enginetest::TempDir dir;
    const std::string file = dir.path() + "/content-delta.log";
    DeltaLogReader reader(file);
    EXPECT_TRUE(reader.readNewLines().empty());  // no file yet

    std::ofstream(file, std::ios::binary)
        << "+/a/one.txt\n-/a/gone\n+/a/bad\xff.txt\nno sign\n+/a/two.txt\n+/a/par";
    EXPECT_EQ(
        reader.readNewLines(),
        (std::vector<std::string>{"CHANGED /a/one.txt", "REMOVED /a/gone", "CHANGED /a/two.txt"}));
    // The unfinished line waits for its line feed and is sent once.
    EXPECT_TRUE(reader.readNewLines().empty());
    std::ofstream(file, std::ios::binary | std::ios::app) << "tial.txt\n";
    EXPECT_EQ(reader.readNewLines(), std::vector<std::string>{"CHANGED /a/partial.txt"});
    EXPECT_TRUE(reader.readNewLines().empty());

    // The writer started the file anew, shorter: read from the start.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "-/b\n";
    EXPECT_EQ(reader.readNewLines(), std::vector<std::string>{"REMOVED /b"});
}

}  // namespace
}  // namespace tarnix::shell

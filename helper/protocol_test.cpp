/*
 * Runs the real command loop against scripted input held in memory files and compares the reply
 * stream, the diagnostics and the backend calls. serve sets up the three descriptors, runs the
 * loop to its end and only then reads back what was written. The recorded calls show what reached
 * the backend, so a test can tell a dropped answer from a stored one even where the reply is the
 * same. The last test uses a pipe instead, because it needs a write that fails.
 */
#include "helper/protocol.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/fsutil.h"

namespace tarnix::helper {
namespace {

// An anonymous file with `bytes`, read from its start.
Fd memFile(std::string_view bytes) {
    Fd fd(::memfd_create("helper-test", MFD_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_TRUE(writeAll(fd.get(), bytes));
    ::lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

// Rewinds first, since writing has left the shared file offset at the end; without that the result
// would be empty.
std::string contents(int fd) {
    std::string out;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Logs each action with its arguments as one string, so order and values are checked in a single
// comparison. The queries contentOn, status and acceptsPdfAnswer leave no entry.
class FakeBackend final : public Backend {
  public:
    bool content = true;
    Status remapResult{};
    std::vector<std::string> calls;

    bool contentOn() const override { return content; }
    // The revision is larger than 32 bits can hold, so a narrowed conversion in the STATUS reply
    // would show.
    StatusValues status() override { return {3, 1, 7, 12345678901ull}; }
    Status remap() override {
        calls.push_back("remap");
        return remapResult;
    }
    void changed(std::string_view p) override {
        calls.push_back("changed[" + std::string(p) + "]");
    }
    void removed(std::string_view p) override {
        calls.push_back("removed[" + std::string(p) + "]");
    }
    // The suffix decides here whether an answer counts as asked for, which lets a script pick
    // either case by file name.
    bool acceptsPdfAnswer(std::string_view p) override { return p.ends_with(".pdf"); }
    void pdfText(std::string_view p, std::int64_t m, std::uint64_t s, std::string body) override {
        calls.push_back("text[" + std::string(p) + "|" + std::to_string(m) + "|" +
                        std::to_string(s) + "|" + body + "]");
    }
    void pdfSkip(std::string_view p, std::int64_t m, std::uint64_t s) override {
        calls.push_back("skip[" + std::string(p) + "|" + std::to_string(m) + "|" +
                        std::to_string(s) + "]");
    }
    void scan() override { calls.push_back("scan"); }
};

struct Session {
    std::string out, err;
    Status result;
};

// The whole script is in place before the loop starts, so a script without QUIT ends at the end of
// the file.
Session serve(FakeBackend& backend, std::string_view script) {
    Fd in = memFile(script);
    Fd out = memFile("");
    Fd err = memFile("");
    InputReader reader(in.get());
    Output output(out.get());
    Session s;
    s.result = CommandLoop(reader, output, backend, err.get()).run();
    s.out = contents(out.get());
    s.err = contents(err.get());
    return s;
}

TEST(CommandLoop, ScriptedSessionAnswersEveryCommandInOrder) {
    FakeBackend b;
    // Holds a newline and a control byte to show that the body is taken by length, not by line.
    // Its 18 bytes are counted by body.size() in the script, and the next command follows without
    // a separator.
    const std::string body = "line one\nline two\x01";
    const std::string script =
        " PING\r\n"
        "ping\n"
        "\n"
        " \t \r\n"
        "STATUS\n"
        "REMAP\n"
        "CHANGED /a/b//\n"
        "CHANGED /\n"
        "CHANGED /tail space \n"
        "REMOVED /r/dir\r\n"
        "CHANGED\n"
        "CHANGED \n"
        "SCAN\n"
        "PDFSKIP -5 6 /p q/x.pdf\n"
        "PDFSKIP 5 /no-size.pdf\n"
        "PDFSKIP 5 6 \n"
        "PDFSKIP 5 6 /not-asked.txt\n"
        "TEXT 11 22 " +
        std::to_string(body.size()) + " /dir with spaces/a.pdf\n" + body +
        "TEXT 1 2 0 /empty.pdf\n"
        "TEXT 1 2 4 /blank.pdf\n \r\n\t"
        "TEXT 1 2 3 /not-asked.txt\nabc"
        "TEXT 1 2 3 \nabc"
        "TEXT x 2 3 /a.pdf\n"
        "abc\n"
        "NOPE\n"
        "QUIT\n"
        "PING\n";
    const Session s = serve(b, script);
    EXPECT_TRUE(s.result);
    // The two blank lines get no reply and the PING after QUIT is never read, so 24 replies are
    // expected. "TEXT x 2 3" is refused without consuming a body, which is why the "abc" line
    // after it is answered as an unknown command.
    EXPECT_EQ(s.out,
              "PONG\n"
              "ERROR unknown command\n"
              "STATUS files=3 pending=1 vectors=7 revision=12345678901\n"
              "OK remap\n"
              "OK changed\n"
              "OK changed\n"
              "OK changed\n"
              "OK removed\n"
              "ERROR unknown command\n"
              "ERROR unknown command\n"
              "OK scan requested\n"
              "OK pdfskip\n"
              "ERROR pdfskip\n"
              "ERROR pdfskip\n"
              "ERROR pdfskip\n"
              "OK text\n"
              "OK text\n"
              "OK text\n"
              "ERROR text\n"
              "ERROR text\n"
              "ERROR text\n"
              "ERROR unknown command\n"
              "ERROR unknown command\n"
              "BYE\n");
    // Refused commands leave no entry. "/a/b//" loses both slashes while "/" keeps its one, and
    // the empty and the blank body both arrive as skips.
    EXPECT_EQ(b.calls, (std::vector<std::string>{
                           "remap",
                           "changed[/a/b]",
                           "changed[/]",
                           "changed[/tail space ]",
                           "removed[/r/dir]",
                           "scan",
                           "skip[/p q/x.pdf|-5|6]",
                           "text[/dir with spaces/a.pdf|11|22|" + body + "]",
                           "skip[/empty.pdf|1|2]",
                           "skip[/blank.pdf|1|2]",
                       }));
    EXPECT_EQ(s.err, "");
}

TEST(CommandLoop, WithoutContentIndexingChangesAreRefusedAndAnswersDropped) {
    FakeBackend b;
    b.content = false;
    b.remapResult = Error::FileNotFound;
    // The three body bytes "xyz" must be dropped exactly for REMAP to stand at the start of a
    // command.
    const Session s = serve(b,
                            "CHANGED /a\nREMOVED /a\nSCAN\nPDFSKIP 1 2 /a.pdf\n"
                            "TEXT 1 2 3 /a.pdf\nxyzREMAP\n");
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.out,
              "ERROR content indexing is off\n"
              "ERROR content indexing is off\n"
              "ERROR content indexing is off\n"
              "OK pdfskip\n"
              "OK text\n"
              "ERROR remap FileNotFound\n");
    // REMAP does not depend on content indexing, so it reaches the backend and its error comes
    // back in the reply.
    EXPECT_EQ(b.calls, (std::vector<std::string>{"remap"}));
}

TEST(CommandLoop, OversizedInputIsRefusedAndTheLoopGoesOn) {
    FakeBackend b;
    // Exactly at the limit of 65,535 bytes, so it is parsed and answered as an unknown command,
    // not as too long.
    const std::string longest(kCommandLineMax, 'x');
    const std::string tooLong(kCommandLineMax + 1 + 5000, 'y');
    // Above the 8,388,608-byte body limit, so the bytes are discarded and the PING right behind
    // them must still be answered.
    const std::string huge(9'000'000, '\n');  // raw body bytes, newlines included
    // The last command is too long and also lacks a newline: it gets its reply, and then the loop
    // ends.
    const Session s = serve(b, longest + "\n" + tooLong + "\nPING\nTEXT 1 2 9000000 /big.pdf\n" +
                                   huge + "PING\nCHANGED /a/" + std::string(70'000, 'z'));
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.out,
              "ERROR unknown command\n"
              "ERROR line too long\n"
              "PONG\n"
              "ERROR text too large\n"
              "PONG\n"
              "ERROR line too long\n");
    EXPECT_EQ(s.err, "tarnix-helper: stdin: StreamTooLong\ntarnix-helper: stdin: StreamTooLong\n");
    EXPECT_TRUE(b.calls.empty());
}

TEST(CommandLoop, InputEndings) {
    {
        FakeBackend b;
        const Session s = serve(b, "PING");  // a last line without its newline is served
        EXPECT_TRUE(s.result);
        EXPECT_EQ(s.out, "PONG\n");
    }
    {
        FakeBackend b;
        // Ten bytes are announced and three arrive. The loop ends without a reply or a backend
        // call, yet with success.
        const Session s = serve(b, "PING\nTEXT 1 2 10 /cut.pdf\nabc");
        EXPECT_TRUE(s.result);
        EXPECT_EQ(s.out, "PONG\n");
        EXPECT_EQ(s.err, "tarnix-helper: text: EndOfStream\n");
        EXPECT_TRUE(b.calls.empty());
    }
    {
        FakeBackend b;
        const Session s = serve(b, "TEXT 1 2 10 /too-large-cut.pdf\nabc");
        EXPECT_EQ(s.err, "tarnix-helper: text: EndOfStream\n");
    }
}

TEST(CommandLoop, FailedReplyEndsTheLoopWithTheWriteError) {
    struct sigaction ignore {};
    // With the default action, writing to a pipe that has no reader would kill the test process;
    // ignored, the write fails with an error instead.
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    ::sigaction(SIGPIPE, &ignore, &old);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    // The first PONG already fails, so the loop returns before it serves the second PING.
    Fd in = memFile("PING\nPING\n");
    InputReader reader(in.get());
    Output output(p[1]);
    FakeBackend b;
    const Status s = CommandLoop(reader, output, b, STDERR_FILENO).run();
    ::close(p[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    // Must stop the test here, because error() is meaningful only for a failed status.
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), Error::BrokenPipe);
}

}  // namespace
}  // namespace tarnix::helper

#include "content/body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace tarnix::content {
namespace {

using enginetest::TempDir;

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(NameFilters, DecideFromTheBaseNameAlone) {
    struct Case {
        std::string_view name;
        bool candidate, secret, pdf;
    };
    const Case cases[] = {
        {"notes.TXT", true, false, false},       {"Makefile", true, false, false},
        {"README", true, false, false},          {"main.cpp", true, false, false},
        {"archive.tar.gz", false, false, false}, {".bashrc", false, false, false},
        {"trailing.", false, false, false},      {"x.toolongextension123", false, false, false},
        {"Server.Key", false, true, false},      {".env", false, true, false},
        {".env.local", false, true, false},      {"prod.env", true, true, false},
        {"env.txt", true, false, false},         {"id_rsa", true, true, false},
        {"ID_ED25519", true, true, false},       {"credentials.json", true, true, false},
        {"cert.pem", false, true, false},        {"report.PDF", false, false, true},
        {".pdf", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTextCandidate(c.name), c.candidate) << c.name;
        EXPECT_EQ(isSecretName(std::string("/home/u/") + std::string(c.name)), c.secret) << c.name;
        EXPECT_EQ(isPdfName(std::string("/x/") + std::string(c.name) + "/"), c.pdf) << c.name;
    }
}

TEST(Sniffers, BinaryAndUtf8LookAtTheFirst512Bytes) {
    std::string cutAt512(511, 'a');
    cutAt512 += "\xC3\xA9";  // bytes 512 and 513 form one character
    cutAt512 += std::string(87, 'b');
    std::string endsInLead(399, 'a');
    endsInLead += '\xC3';
    std::string nulLate(512, 'a');
    nulLate += '\0';
    struct Case {
        std::string text;
        bool binary, utf8;
    };
    const Case cases[] = {
        {"", false, true},
        {"plain text", false, true},
        {std::string("a\0b", 3), true, true},
        {nulLate, false, true},
        {cutAt512, false, true},
        {endsInLead, false, false},
        {"caf\xE9 latin-1", false, false},
        {"\xC0\xAF overlong", false, false},
        {"\xED\xA0\x80 surrogate", false, false},
        {"\xF4\x90\x80\x80 beyond", false, false},
        {"\xE2\x82\xAC euro \xF0\x9F\x98\x80", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksBinary(c.text), c.binary) << c.text.size();
        EXPECT_EQ(looksUtf8(c.text), c.utf8) << c.text.size();
    }
}

TEST(FoldBody, AsciiKeepsItsCaseAnyOtherTextIsFoldedWhole) {
    struct Case {
        std::string text, want;
    };
    const Case cases[] = {
        {"Hello WORLD", "Hello WORLD"},
        {"Caf\xC3\xA9 AU LAIT", "cafe au lait"},
        {"Stra\xC3\x9F"
         "e",
         "strasse"},
        {"ok \xFF bad \xC3", "ok  bad "},  // invalid bytes and a cut sequence are dropped
    };
    for (const Case& c : cases) {
        std::string buf = "KEEP|" + c.text;
        ASSERT_TRUE(foldBody(buf, 5).ok());
        EXPECT_EQ(buf, "KEEP|" + c.want) << c.text;
    }
    // A code point whose decomposition is much longer than four bytes per
    // input byte is folded whole, not cut at the end of the first buffer.
    std::string longest;
    for (int i = 0; i < 50; ++i) longest += "\xEF\xB7\xBA";  // U+FDFA, 3 bytes -> 33
    ASSERT_TRUE(foldBody(longest, 0).ok());
    EXPECT_EQ(longest.size(), 50u * 33u);
}

class ReadBody : public ::testing::Test {
  protected:
    std::string path(const std::string& name) { return dir / name; }
    Result<ReadOutcome> read(const std::string& name, bool sniff, std::uint64_t cap = 0) {
        return readBody(path(name), cap, buf, sniff);
    }
    TempDir dir;
    std::string buf = "before|";
};

TEST_F(ReadBody, RefusesWhatIsNoTextAndLeavesTheBufferAsItWas) {
    writeFile(path("id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----");
    writeFile(path("paper.pdf"), "%PDF-1.7 text");
    writeFile(path("blob"), std::string("ab\0cd", 5));
    writeFile(path("latin"), "caf\xE9 cr\xE8me");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(path("latin").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    // Binary bytes, and invalid UTF-8 where text must be sniffed, are what
    // this version of the file holds (the indexer remembers them); the rest
    // may read another time.
    struct Case {
        const char* name;
        bool sniff;
        ReadOutcome want;
    };
    const Case cases[] = {
        {"id_rsa", false, ReadOutcome::refused}, {"paper.pdf", false, ReadOutcome::refused},
        {"blob", false, ReadOutcome::notText},   {"latin", true, ReadOutcome::notText},
        {"fifo", false, ReadOutcome::refused},   {"link", false, ReadOutcome::refused},
        {"folder", false, ReadOutcome::refused}, {"missing", false, ReadOutcome::refused}};
    for (const Case& c : cases) {
        auto r = read(c.name, c.sniff);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
        EXPECT_EQ(buf, "before|") << c.name;
    }
}

TEST_F(ReadBody, StoresTheRedactedFoldedText) {
    writeFile(path("notes.txt"), "Hello AKIAABCDEF World");
    writeFile(path("latin.txt"), "caf\xE9 Cr\xE8me");
    writeFile(path("README"),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    struct Case {
        const char* name;
        bool sniff;
        std::string want;
    };
    const Case cases[] = {
        {"notes.txt", false, "Hello            World"},
        // No UTF-8 test without sniffing: the fold drops the Latin-1 bytes.
        {"latin.txt", false, "caf crme"},
        {"README", true, "grusse"},
    };
    for (const Case& c : cases) {
        buf = "before|";
        auto r = read(c.name, c.sniff);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(*r, ReadOutcome::read) << c.name;
        EXPECT_EQ(buf, "before|" + c.want) << c.name;
    }
}

TEST_F(ReadBody, LongFilesStopAtTheCapOnACharacterBoundary) {
    std::string big(5 * 1024 * 1024, 'a');
    writeFile(path("big.log"), big);
    buf.clear();
    auto r = read("big.log", true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, ReadOutcome::read);
    EXPECT_EQ(buf.size(), kDefaultBodyCap);

    // A two-byte character across the cap is left out whole.
    writeFile(path("cut.txt"), "abcd\xC3\xA9xyz");
    buf.clear();
    r = read("cut.txt", false, 5);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(buf, "abcd");
    buf.clear();
    r = read("cut.txt", false, 6);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(buf, "abcde");  // the whole character, folded
}

TEST(CompleteUtf8Prefix, CutsOnlyAnUnfinishedLastCharacter) {
    struct Case {
        std::string text;
        std::size_t want;
    };
    const Case cases[] = {{"", 0},           {"abc", 3},           {"ab\xC3", 2},
                          {"ab\xC3\xA9", 4}, {"a\xF0\x9F\x98", 1}, {"a\xF0\x9F\x98\x80", 5},
                          {"a\x80\x80", 3}};  // stray continuation bytes are the fold's to drop
    for (const Case& c : cases) EXPECT_EQ(completeUtf8Prefix(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tarnix::content

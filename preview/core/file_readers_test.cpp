/*
 * Runs the readers against byte strings and real files and pins what they return at their edges:
 * cut characters, size limits, refused file kinds, listing order and image size. The pure
 * functions are tested on in-memory bytes passed through a shared span helper. The tests that need
 * a file build their own Files object, write through it and hand the resulting path to the reader.
 * The size given to the text readers is an argument, so it has to match what was written, because
 * it alone decides truncation and where the log tail starts.
 */
#include "preview/core/file_readers.h"

#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

#include "preview/core/classifier.h"
#include "preview/core/preview_test_files.h"

namespace tarnix::preview {
namespace {

using readers::decodeText;
using test::Files;

// The span borrows the array's bytes. A temporary such as euro.left(3) is fine as an argument
// because it lives until the full call expression ends, but a span kept longer would dangle.
std::span<const char> bytesOf(const QByteArray& b) {
    return {b.constData(), std::size_t(b.size())};
}

TEST(DecodeText, DecidesTextByMarkZeroByteAndUtf8) {
    // Inputs holding a zero byte pass an explicit length, since QByteArray would otherwise stop at
    // the first zero. Literals are split after \xFE where an "A" follows, because a hex escape
    // takes every hex digit after it.
    struct Case {
        QByteArray bytes;
        std::optional<QString> text;
    } cases[] = {
        {QByteArray(), QString()},
        {QByteArray("AB\0", 3), std::nullopt},
        {QByteArray("\xFF\xFE"
                    "A\0",
                    4),
         QStringLiteral("A")},
        {QByteArray("\xFE\xFF\0A", 4), QStringLiteral("A")},
        {QByteArray("\xFF\xFE"
                    "A",
                    3),
         std::nullopt},                      // half a UTF-16 unit
        {QByteArray("\xE9"), std::nullopt},  // Latin-1, not UTF-8
        {QByteArray("caf\xC3\xA9"), QStringLiteral("café")},
    };
    for (const Case& c : cases) {
        const auto got = decodeText(bytesOf(c.bytes));
        ASSERT_EQ(got.has_value(), c.text.has_value()) << c.bytes.toHex().toStdString();
        if (got) {
            EXPECT_EQ(*got, *c.text);
        }
    }
}

TEST(DecodeText, WholeCharacterPrefixBacksOffACutCharacter) {
    const QByteArray euro("a\xE2\x82\xAC");  // "a€"
    // The walk back passes AC and 82 to the lead byte E2 at index 1, which needs 3 bytes. With all
    // 4 bytes present 4 - 1 = 3, so everything stays; cut to 3 bytes only 2 remain, so the prefix
    // ends at 1.
    EXPECT_EQ(readers::wholeCharacterPrefix(bytesOf(euro)), 4u);
    EXPECT_EQ(readers::wholeCharacterPrefix(bytesOf(euro.left(3))), 1u);
    EXPECT_EQ(readers::wholeCharacterPrefix(bytesOf(euro.left(2))), 1u);
    const QByteArray face("\xF0\x9F\x98\x80");  // one four-byte character
    EXPECT_EQ(readers::wholeCharacterPrefix(bytesOf(face.left(3))), 0u);
    // UTF-16: an odd byte and a lead surrogate without its trail go.
    const QByteArray utf16(
        "\xFF\xFE"
        "A\0"
        "\x3D\xD8"
        "\x00",
        7);
    // Seven bytes are first rounded down to 6. The last unit, 3D D8 in little-endian order, is
    // 0xD83D, a lead surrogate, so two more bytes go and 4 remain: the mark and "A".
    EXPECT_EQ(readers::wholeCharacterPrefix(bytesOf(utf16)), 4u);
}

TEST(ReadText, ReadsABoundedHeadAndBacksOffToAWholeCharacter) {
    Files files;
    const std::uint64_t size = 3 * 1024 * 1024;
    // The limit falls inside a three-byte character: the designed reader
    // would call this valid text undecodable.
    QByteArray bytes(qsizetype(kTextHeadBytes - 1), 'a');
    while (std::uint64_t(bytes.size()) < size) bytes += "\xE2\x82\xAC";
    const QString path = files.write("big.txt", bytes.left(qsizetype(size)));
    const auto read = readers::readText(path, size);
    ASSERT_TRUE(read.value);
    EXPECT_TRUE(read.value->truncated);
    // The read takes 2097151 letters and the single byte E2. That lone lead byte is dropped,
    // leaving exactly the letters.
    EXPECT_EQ(read.value->text.size(), qsizetype(kTextHeadBytes - 1));

    const QString small = files.write("small.txt", "hello\n");
    const auto whole = readers::readText(small, 6);
    ASSERT_TRUE(whole.value);
    EXPECT_EQ(whole.value->text, QStringLiteral("hello\n"));
    EXPECT_FALSE(whole.value->truncated);

    const QString latin = files.write("latin.txt", "caf\xE9");
    // This file is under the limit, so no back-off applies: the unfinished E9 at its end reaches
    // the decoder and is an error.
    EXPECT_EQ(readers::readText(latin, 4).error, ReadError::encoding);
    EXPECT_EQ(readers::readText(files.path("absent.txt"), 0).error, ReadError::open);
}

TEST(ReadText, NeverOpensAFifoOrFollowsALink) {
    Files files;
    const QString fifo = files.path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readers::readText(fifo, 0).error,
              ReadError::notRegular);  // returns: no writer is waited for
    EXPECT_FALSE(readers::looksBinary(fifo));
    EXPECT_FALSE(readers::readSample(fifo, 10));

    const QString target = files.write("t.txt", "x");
    const QString link = files.path("link.txt");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(readers::readText(link, 1).error, ReadError::open);
}

TEST(ReadLogTail, KeepsTheLastTwoMegabytesFromALineStart) {
    Files files;
    const QByteArray body = test::textOfSize(5 * 1024 * 1024);
    const QString path = files.write("app.log", body);
    const auto tail = readers::readLogTail(path, std::uint64_t(body.size()));
    ASSERT_TRUE(tail.value);
    const QByteArray last = body.right(qsizetype(kTextHeadBytes));
    // The expected text is cut from the written bytes independently of alignedTail.
    EXPECT_EQ(tail.value->text.toUtf8(), last.mid(last.indexOf('\n') + 1));

    // A file of exactly the limit is the boundary: only a size above it counts as starting
    // mid-file.
    const QByteArray exact = test::textOfSize(kTextHeadBytes);
    const QString exactPath = files.write("exact.log", exact);
    const auto whole = readers::readLogTail(exactPath, kTextHeadBytes);
    ASSERT_TRUE(whole.value);
    EXPECT_EQ(whole.value->text.toUtf8(), exact);  // not started mid-file: nothing dropped

    // No line feed in the tail, which starts inside a character.
    QByteArray noBreaks = QByteArray("x") + QByteArray(qsizetype(kTextHeadBytes / 3 + 10) * 3, 'a');
    for (qsizetype i = 1; i + 3 <= noBreaks.size(); i += 3) noBreaks.replace(i, 3, "\xE2\x82\xAC");
    const QString cut = files.write("cut.log", noBreaks);
    const auto cutTail = readers::readLogTail(cut, std::uint64_t(noBreaks.size()));
    ASSERT_TRUE(cutTail.value);
    EXPECT_TRUE(cutTail.value->text.startsWith(QStringLiteral("€")));
}

TEST(ReadLogTail, AlignedTailDropsThePartialFirstLine) {
    struct Case {
        QByteArray in;
        bool midFile;
        QByteArray out;
    } cases[] = {{"abc", true, "abc"},
                 {"abc\n", true, "abc\n"},
                 {"ab\ncd", true, "cd"},
                 {"ab\ncd", false, "ab\ncd"}};
    // In "abc\n" nothing follows the line feed, so the bytes come back unchanged instead of empty.
    // In "ab\ncd" the cut falls after index 2, leaving "cd".
    for (const Case& c : cases) {
        const auto got = readers::alignedTail(bytesOf(c.in), c.midFile);
        EXPECT_EQ(QByteArray(got.data(), qsizetype(got.size())), c.out) << c.in.toStdString();
    }
}

TEST(Sniffers, JsonAndBinary) {
    EXPECT_TRUE(readers::looksLikeJSON(QStringLiteral("  \n[1]")));
    EXPECT_TRUE(readers::looksLikeJSON(QStringLiteral("{")));
    EXPECT_FALSE(readers::looksLikeJSON(QStringLiteral("x{")));
    EXPECT_FALSE(readers::looksLikeJSON(QStringLiteral("  \n")));

    Files files;
    EXPECT_FALSE(readers::looksBinary(files.write("empty", {})));
    // The mark is tested before the zero byte; otherwise UTF-16 text, where ASCII letters carry a
    // zero byte, would count as binary.
    EXPECT_FALSE(readers::looksBinary(files.write("utf16", QByteArray("\xFE\xFF\0A", 4))));
    EXPECT_TRUE(
        readers::looksBinary(files.write("png", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16))));
    EXPECT_FALSE(readers::looksBinary(files.write("text", "plain")));
    EXPECT_FALSE(readers::looksBinary(files.path("absent")));
}

TEST(ListChildren, FoldersFirstNaturalOrderHiddenSkippedAndCapped) {
    Files files;
    files.write("d/b", "1");
    files.write("d/a10", "1234");
    files.write("d/a2", "12");
    files.mkdir("d/z");
    files.mkdir("d/.git");
    auto [children, total] = readers::listChildren(files.path("d"));
    QStringList names;
    for (const DirChild& c : children) names << c.name;
    EXPECT_EQ(names, (QStringList{"z", "a2", "a10", "b"}));
    // The total counts z, a2, a10 and b; .git is skipped before counting.
    EXPECT_EQ(total, 4u);
    EXPECT_TRUE(children[0].isDir);
    EXPECT_FALSE(children[0].size);
    EXPECT_EQ(children[2].size, 4u);
    EXPECT_EQ(children[2].path, files.path("d/a10"));

    for (int i = 0; i < 1000; ++i) files.write(QStringLiteral("many/f%1").arg(i), {});
    files.mkdir("many/zz folder");  // wherever the listing meets it, it comes first
    auto [many, manyTotal] = readers::listChildren(files.path("many"));
    ASSERT_EQ(many.size(), kListingLimit);
    // The total is counted before the heap discards rows, so it covers all 1000 files and the
    // folder.
    EXPECT_EQ(manyTotal, 1001u);
    EXPECT_EQ(many[0].name, QStringLiteral("zz folder"));
    EXPECT_EQ(many[3].name, QStringLiteral("f2"));
    // The folder takes index 0 and f0 index 1, so f298 sits at index 299, the last row kept. Plain
    // text order would put f10 before f2.
    EXPECT_EQ(many.back().name, QStringLiteral("f298"));
    EXPECT_EQ(many.back().size, 0u);

    EXPECT_EQ(readers::listChildren(files.path("absent")).second, 0u);
}

// Every format gives its thumbnail at the reduced size: JPEG decoded at it,
// the others decoded whole within the pixel limit and scaled.
TEST(Thumbnail, LargeImagesOfEveryFormatAreScaled) {
    Files files;
    struct Case {
        const char* name;
        QSize size;
        QSize thumbnail;
    } cases[] = {
        {"big.jpg", {3000, 1000}, {2048, 683}},     {"photo.png", {3000, 2000}, {2048, 1365}},
        {"photo.webp", {3000, 2000}, {2048, 1365}}, {"scan.tiff", {2000, 3000}, {1365, 2048}},
        {"shot.bmp", {4000, 1000}, {2048, 512}},    {"small.png", {40, 30}, {40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = files.path(c.name);
        ASSERT_TRUE(image.save(path));
        const auto thumb = readers::makeThumbnail(path);
        ASSERT_TRUE(thumb);
        // One pixel of slack absorbs rounding: 3000 by 1000 scales to 2048 by 682.67. The 40 by 30
        // picture checks that small images are not enlarged.
        EXPECT_NEAR(thumb->width(), c.thumbnail.width(), 1);
        EXPECT_NEAR(thumb->height(), c.thumbnail.height(), 1);
    }
    EXPECT_FALSE(readers::makeThumbnail(files.write("fake.png", "not an image")));
}

// A picture past the whole-decode limit is refused before its pixels are
// decoded, and its card says why.
TEST(Thumbnail, PicturesPastTheLimitAreRefusedWithTheReason) {
    Files files;
    // One bit a pixel keeps this image near 12.5 MB in memory, while its 100 million pixels exceed
    // the 64 million cap, which counts pixels and not bytes.
    QImage huge(10000, 10000, QImage::Format_Mono);
    huge.fill(0);
    const QString path = files.path("huge.png");
    ASSERT_TRUE(huge.save(path));
    // Guards the premise: if the limit were raised past this size, the refusal below would prove
    // nothing.
    ASSERT_GT(qint64(10000) * 10000, readers::wholeDecodeLimit());
    EXPECT_FALSE(readers::makeThumbnail(path));
    const PreviewKind k = PreviewClassifier::classify(path, {});
    const auto* card = std::get_if<kind::Metadata>(&k);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->reason, QStringLiteral("Image too large to preview (10000 × 10000 pixels)"));
}

}  // namespace
}  // namespace tarnix::preview

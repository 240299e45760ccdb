/*
 * Checks the classifier against real files, pipes, links and folders in a temporary set. One table
 * pins the kind chosen on either side of the size limits, comparing short descriptions instead of
 * whole payloads. The other tests look inside the payloads: table rows, the tail of a log, the
 * path kept for a link and the facts on a card. No media hook is passed, so media files count as
 * not playable throughout.
 */
#include "preview/core/classifier.h"

#include <QImage>

#include <sys/stat.h>

#include "preview/core/preview_test_files.h"

namespace tarnix::preview {
namespace {

using test::Files;
constexpr std::uint64_t MiB = 1024 * 1024;

// A kind in a few words, for tables: its case and its reason or language.
QString describe(const PreviewKind& k) {
    // The branches are chosen at compile time for each alternative, so a branch may use members
    // that only its own kind has. Kinds without a branch, such as Video and Audio, come out as
    // "other", which no case below expects.
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, kind::Text>)
                return v.truncated ? "text truncated" : "text";
            else if constexpr (std::is_same_v<T, kind::Code>)
                return QStringLiteral("code ") + v.language.value_or("-") +
                       (v.truncated ? " truncated" : "");
            else if constexpr (std::is_same_v<T, kind::Markdown>)
                return "markdown";
            else if constexpr (std::is_same_v<T, kind::Html>)
                return "html";
            else if constexpr (std::is_same_v<T, kind::Image>)
                return "image";
            else if constexpr (std::is_same_v<T, kind::Pdf>)
                return "pdf";
            else if constexpr (std::is_same_v<T, kind::Directory>)
                return "directory";
            else if constexpr (std::is_same_v<T, kind::GenericQL>)
                return "ql";
            else if constexpr (std::is_same_v<T, kind::TooLarge>)
                return "tooLarge " + v.reason;
            else if constexpr (std::is_same_v<T, kind::Metadata>)
                return "metadata " + v.reason;
            else if constexpr (std::is_same_v<T, kind::Binary>)
                return "binary";
            else if constexpr (std::is_same_v<T, kind::Missing>)
                return "missing";
            else if constexpr (std::is_same_v<T, kind::Package>)
                return "package";
            else if constexpr (std::is_same_v<T, kind::Grid>)
                return QStringLiteral("grid %1 rows").arg(v.rows.size()) +
                       (v.truncated ? " truncated" : "");
            else if constexpr (std::is_same_v<T, kind::Archive>)
                return QStringLiteral("archive %1 of %2").arg(v.entries.size()).arg(v.total);
            else
                return "other";
        },
        k);
}

// The helpers create the file and return its path, so a row of the table is both the setup and the
// question. Sparse files reach sizes of many MiB without writing that much data.
TEST(Classifier, EveryKindAndEveryLimitOnRealFiles) {
    Files f;
    // A real picture that decodes; the "broken" images in the table cover the fallback for one
    // that doesn't.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(f.path("photo.png")));
    f.mkdir("folder/sub");
    // The folder counts as a package by what is inside it. The next folder has only the ending and
    // is expected as an ordinary directory.
    f.write("Tool.app/Contents/Info.plist", "<plist/>");
    f.mkdir("issue123.pkg");  // a folder with a bundle's ending but not a bundle
    // Exactly the rendering limit, so this text is still Markdown, and the same text with one "x"
    // more becomes code.
    const QByteArray md = test::textOfSize(kMarkdownRenderLimit);

    // Sizes come in pairs where a limit matters: the limit itself belongs to the lower kind and
    // the limit plus one to the next. Initialisers run in order, so the files exist before the
    // loop starts, and the names must differ because they share one folder.
    struct Case {
        QString path;
        QString expected;
    } cases[] = {
        {f.path("absent.txt"), "missing"},
        {f.path("folder"), "directory"},
        {f.path("Tool.app"), "package"},
        {f.path("issue123.pkg"), "directory"},
        {f.path("photo.png"), "image"},
        {f.write("broken.png", "no image here"), "ql"},
        {f.sparse("broken-big.png", kQuickLookLimit + 1), "metadata Image preview unavailable"},
        {f.sparse("doc.pdf", kPdfHostLimit), "pdf"},
        {f.sparse("doc2.pdf", kPdfHostLimit + 1), "ql"},
        {f.sparse("doc3.pdf", kQuickLookLimit + 1), "metadata PDF too large for Quick Look"},
        {f.sparse("doc4.pdf", kCardLimit + 1), "tooLarge PDF too large to preview"},
        {f.write("page.html", "<p>hi</p>"), "html"},
        {f.sparse("page2.html", kTextReadLimit + 1), "tooLarge HTML too large to preview"},
        {f.write("readme.md", md), "markdown"},
        {f.write("readme2.md", md + "x"), "code markdown"},
        {f.sparse("readme3.md", kTextReadLimit + 1), "tooLarge File too large for text preview"},
        {f.write("main.c", "int main(void) { return 0; }\n"), "code c"},
        {f.write("Main.KT", "fun main() {}\n"), "code kotlin"},
        {f.write("script.pl", "print 1;\n"),
         "code -"},  // a source type by the desktop's MIME database
        {f.sparse("huge.c", kTextReadLimit + 1), "tooLarge File too large for text preview"},
        {f.write("notes.txt", "hello\n"), "text"},
        {f.write("empty.txt", {}), "text"},
        {f.write("latin.txt", "caf\xE9"), "metadata Could not read file"},
        {f.sparse("zeros.txt", kTextReadLimit),
         "metadata Could not read file"},  // read: at the limit
        {f.sparse("zeros2.txt", kTextReadLimit + 1), "tooLarge File too large for text preview"},
        {f.write("table.csv", "a,b\n1,2\n"), "grid 2 rows"},
        {f.write("table.tsv", "a,b\t1\n"), "grid 1 rows"},
        {f.write("TABLE.CSV", "a\n\"open"), "text"},    // a quote never closed
        {f.write("quoted.csv", "\"a\nb\"\n"), "text"},  // a record over two lines
        {f.write("small.log", test::textOfSize(MiB)), "text"},
        {f.write("big.log", test::textOfSize(3 * MiB)), "text truncated"},
        {f.sparse("huge.log", 9 * MiB), "tooLarge File too large for text preview"},
        {f.write("data.zip", "PK"), "ql"},
        {f.write("empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')),
         "archive 0 of 0"},
        {f.write("empty.tar", {}), "archive 0 of 0"},
        {f.write("words.tar", "not an archive"), "ql"},
        {f.sparse("data2.zip", kQuickLookLimit + 1), "metadata Archive too large for Quick Look"},
        {f.sparse("data3.zip", kCardLimit + 1), "tooLarge Archive too large to preview"},
        {f.write("report.docx", "PK"), "ql"},
        {f.write("movie.mkv", "x"), "ql"},  // nothing plays media yet
        {f.write("unknown.dat", "  {\"a\": 1}"), "code json"},
        {f.write("unknown2.dat", "just words"), "text"},
        {f.write("unknown3.dat", {}), "text"},
        {f.write("utf16.dat", QByteArray("\xFF\xFE"
                                         "h\0i\0",
                                         6)),
         "text"},
        {f.write("blob.dat", QByteArray("ab\0cd", 5)), "binary"},
        {f.write("latin.dat", "caf\xE9"), "ql"},
        // Too large to sniff; a UTF-16 mark keeps the zeros from counting as binary.
        {f.sparse("big.dat", kQuickLookLimit + 1, "\xFF\xFE"),
         "metadata File too large for Quick Look"},
        {f.sparse("bigger.dat", kCardLimit + 1, "\xFF\xFE"), "tooLarge File too large to preview"},
        {f.sparse("zeros.dat", kTextReadLimit + 1), "binary"},
    };
    // The path is printed with a failure, since the descriptions alone don't tell which row went
    // wrong: many rows expect the same words.
    for (const Case& c : cases)
        EXPECT_EQ(describe(PreviewClassifier::classify(c.path)), c.expected)
            << c.path.toStdString();
}

TEST(Classifier, TablesCarryTheirRowsAndACutTableKeepsItsWholeRecords) {
    Files f;
    // The comma is there to show that the delimiter follows the extension: in a TSV file it stays
    // inside the first cell.
    const auto tsv = PreviewClassifier::classify(f.write("t.tsv", "a,b\t1\n"));
    // The assertion stops the test here, because std::get on the wrong alternative would throw
    // instead of reporting a plain failure.
    ASSERT_TRUE(std::holds_alternative<kind::Grid>(tsv));
    EXPECT_EQ(std::get<kind::Grid>(tsv).rows, (TableRows{{"a,b", "1"}}));

    // 18-byte records past the 2 MiB head: the head ends 8 bytes into a
    // record, inside its quotes. The cut record is left out, not the table.
    QByteArray big;
    while (big.size() <= qsizetype(kTextHeadBytes)) big += "\"quoted, field\",2\n";
    // This guards the setup. If the head were a multiple of 18 bytes, the cut would fall between
    // records and the test would prove nothing. 2,097,152 is 116,508 × 18 + 8.
    ASSERT_NE(kTextHeadBytes % 18, 0u);
    const auto cut = PreviewClassifier::classify(f.write("big.csv", big));
    ASSERT_TRUE(std::holds_alternative<kind::Grid>(cut));
    const auto& grid = std::get<kind::Grid>(cut);
    EXPECT_TRUE(grid.truncated);
    // Integer division gives the whole records in the head, 116,508, and the eight bytes after
    // them make no row.
    EXPECT_EQ(grid.rows.size(), kTextHeadBytes / 18);
    // The last row must be complete, with its quotes removed and the comma inside them kept.
    EXPECT_EQ(grid.rows.back(), (QStringList{"quoted, field", "2"}));
}

TEST(Classifier, TextPayloadsCarryTheFileAndItsCut) {
    Files f;
    const auto notes = PreviewClassifier::classify(f.write("notes.txt", "hello\n"));
    ASSERT_TRUE(std::holds_alternative<kind::Text>(notes));
    // The line break at the end is part of the payload; the reader must not trim it.
    EXPECT_EQ(std::get<kind::Text>(notes).contents, QStringLiteral("hello\n"));

    const QByteArray log = test::textOfSize(3 * MiB);
    const auto tail = PreviewClassifier::classify(f.write("big.log", log));
    ASSERT_TRUE(std::holds_alternative<kind::Text>(tail));
    // The expected tail is built the same way by hand: the last kTextHeadBytes of the file, less
    // the partial line at their start. If the log had no line break, indexOf would give -1 and the
    // whole tail would be kept.
    const QByteArray last = log.right(qsizetype(kTextHeadBytes));
    EXPECT_EQ(std::get<kind::Text>(tail).contents.toUtf8(), last.mid(last.indexOf('\n') + 1));

    // An unknown file larger than the sniff sample, cut inside a character
    // by the sample: still text.
    QByteArray euros("a");
    while (euros.size() < qsizetype(kSniffBytes) + 100) euros += "\xE2\x82\xAC";
    // After the single "a" the three-byte characters start at offsets 1, 4, 7 and so on. The
    // sample therefore ends inside one unless kSniffBytes - 1 is a multiple of three.
    EXPECT_EQ(describe(PreviewClassifier::classify(f.write("euros.dat", euros))), "text");
}

TEST(Classifier, LinksSpecialFilesAndVanishedFiles) {
    Files f;
    const QString target = f.write("real.txt", "linked text");
    ASSERT_TRUE(QFile::link(target, f.path("link.txt")));
    const auto linked = PreviewClassifier::classify(f.path("link.txt"));
    ASSERT_TRUE(std::holds_alternative<kind::Text>(linked));
    EXPECT_EQ(std::get<kind::Text>(linked).contents, QStringLiteral("linked text"));
    // The kind keeps the link's own path, although the text was read through the target's.
    EXPECT_EQ(std::get<kind::Text>(linked).path, f.path("link.txt"));

    // The link itself exists here, so a check of the link alone would pass; it is the failed
    // resolution of the target that makes it missing.
    ASSERT_TRUE(QFile::link(f.path("gone.txt"), f.path("dangling.txt")));
    EXPECT_EQ(describe(PreviewClassifier::classify(f.path("dangling.txt"))), "missing");

    // A FIFO is never opened (an open would wait for a writer for ever).
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path("pipe.txt")).constData(), 0600), 0);
    // The name ends in .txt on purpose: the file type must be tested before the extension can send
    // the path to a text reader. A regression would hang here rather than fail.
    EXPECT_EQ(describe(PreviewClassifier::classify(f.path("pipe.txt"))),
              "metadata Not a regular file");
    // The link's own name has no extension, and the verdict must come from the status of the
    // target.
    ASSERT_TRUE(QFile::link(f.path("pipe.txt"), f.path("pipe-link")));
    EXPECT_EQ(describe(PreviewClassifier::classify(f.path("pipe-link"))),
              "metadata Not a regular file");
    // A read of this device never reaches an end, so it has to be refused by its type; its
    // reported size says nothing about that.
    EXPECT_EQ(describe(PreviewClassifier::classify(QStringLiteral("/dev/zero"))),
              "metadata Not a regular file");

    // A file removed after it was found is missing, not an error.
    const QString vanished = f.write("vanished.txt", "x");
    // The path outlives the file, as when a listing is older than the folder it shows.
    QFile::remove(vanished);
    EXPECT_EQ(describe(PreviewClassifier::classify(vanished)), "missing");
}

TEST(Classifier, CardsCarryTheFileFacts) {
    Files f;
    // The length is given because a byte array built from a plain C string would stop at the zero
    // byte. That zero byte is what makes the content binary.
    const auto k = PreviewClassifier::classify(f.write("blob.dat", QByteArray("ab\0cd", 5)));
    ASSERT_TRUE(std::holds_alternative<kind::Binary>(k));
    const FileMeta& meta = std::get<kind::Binary>(k).meta;
    EXPECT_EQ(meta.name, QStringLiteral("blob.dat"));
    EXPECT_EQ(meta.size, 5u);
    // Only the presence of a time is checked, since its value depends on when the test runs.
    EXPECT_TRUE(meta.modified);
    EXPECT_EQ(meta.path, f.path("blob.dat"));
}

}  // namespace
}  // namespace tarnix::preview

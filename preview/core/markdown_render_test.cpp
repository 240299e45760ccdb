// Markdown rendering and the rules that keep the Markdown and HTML previews
// local: which images load, how large they decode, which links leave, which
// loads an HTML page may make.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <unistd.h>

#include "preview/core/html_resource_rule.h"
#include "preview/core/markdown_render.h"
#include "preview/core/preview_test_files.h"

namespace tarnix::preview {
namespace {

// Renders one document holding each supported construct and looks for fragments of the result, not
// the whole HTML, so spacing and extra attributes are free to change. The open fragments "<table
// border" and "<pre" leave the rest of those tags unchecked.
TEST(MarkdownRender, GitHubFlavouredBlocksBecomeDocumentHtml) {
    const QString html = MarkdownRenderer::toHtml(
        QStringLiteral("# Title\n\nSome *text* and ~~gone~~.\n\n"
                       "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                       "- [x] done\n- [ ] open\n\n"
                       "```cpp\nint main() {}\n```\n\n> quoted\n\nhttps://example.org\n"));
    // On a mismatch the message carries the missing fragment and the full HTML, since the loop
    // itself does not tell which entry failed.
    for (const char* part :
         {"<h1>Title</h1>", "<em>text</em>", "<table border", "<td>2</td>",
          "<li class=\"checked\">done", "<li class=\"unchecked\">open", "<s>gone</s>", "<pre",
          "int main() {}", "<blockquote>", "<a href=\"https://example.org\""})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part << "\n" << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<input"))) << html.toStdString();
}

// Covers the two ways active content could reach the document: raw HTML, both as a block of its
// own and inside a line, and link or image targets with a script scheme.
TEST(MarkdownRender, RawHtmlShowsEscapedAndDangerousLinksLoseTheirTarget) {
    const QString html = MarkdownRenderer::toHtml(
        QStringLiteral("<script>document.title = 'owned'</script>\n\n"
                       "Inline <img src=x onerror=alert(1)> and <b>bold</b>.\n\n"
                       "[click](javascript:alert(1)) ![i](javascript:x)\n"));
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<img src=\"x\""))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>"))) << html.toStdString();
    // Searches the whole output, so neither the link's nor the image's target may survive in any
    // attribute. The visible word "click" is not checked.
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:"))) << html.toStdString();
    // Shown as written.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;document.title")));
    // The attributes must come through unchanged as text. Together with the check above for a real
    // image tag, this tells escaping apart from dropping the tag.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")));
}

// Sends each reference through resolve() and then allowedFileURL(), the latter working on absolute
// URLs, and compares the file that would load.
TEST(MarkdownImagePolicy, OnlyFilesInsideTheMarkdownFolderLoad) {
    test::Files files;
    const QString docs = files.mkdir(QStringLiteral("docs"));
    files.write(QStringLiteral("docs/pic.png"), test::pngOfSize(4, 4));
    files.write(QStringLiteral("docs/sub/deep.png"), test::pngOfSize(4, 4));
    files.write(QStringLiteral("outside.png"), test::pngOfSize(4, 4));
    // This link lies inside the folder but its target does not, so a check of the path alone would
    // accept it.
    ASSERT_EQ(::symlink(QFile::encodeName(files.path(QStringLiteral("outside.png"))).constData(),
                        QFile::encodeName(docs + QStringLiteral("/out-link.png")).constData()),
              0);
    // The target is relative to the link's own folder, so this one stays inside and must resolve
    // to docs/pic.png.
    ASSERT_EQ(
        ::symlink("pic.png", QFile::encodeName(docs + QStringLiteral("/in-link.png")).constData()),
        0);
    // A folder whose name extends the Markdown folder's is not inside it.
    files.write(QStringLiteral("docs-other/pic.png"), test::pngOfSize(4, 4));
    const QUrl folder = QUrl::fromLocalFile(docs);
    // Allowed URLs hold resolved paths, so the expected ones are built from the canonical folder.
    // Otherwise the comparison would fail wherever the temporary folder is itself reached through
    // a link.
    const QString real = QFileInfo(docs).canonicalFilePath();

    struct Case {
        QString reference;
        std::optional<QString> loads;  // the resolved file, none when refused
    };
    // The cases pair each accepted form with a near miss: "sub/../pic.png" climbs but ends inside,
    // "../outside.png" ends outside; "localhost" counts as this machine, another host does not,
    // even with the same path.
    const Case cases[] = {
        {QStringLiteral("pic.png"), real + QStringLiteral("/pic.png")},
        {QStringLiteral("./sub/deep.png"), real + QStringLiteral("/sub/deep.png")},
        {QStringLiteral("sub/../pic.png"), real + QStringLiteral("/pic.png")},
        {QStringLiteral("in-link.png"), real + QStringLiteral("/pic.png")},
        {QStringLiteral("../outside.png"), std::nullopt},
        {QStringLiteral("out-link.png"), std::nullopt},
        {QStringLiteral("../docs-other/pic.png"), std::nullopt},
        {QStringLiteral("missing.png"), std::nullopt},
        {files.path(QStringLiteral("outside.png")), std::nullopt},
        {QStringLiteral("file://localhost") + real + QStringLiteral("/pic.png"),
         real + QStringLiteral("/pic.png")},
        {QStringLiteral("file://otherhost") + real + QStringLiteral("/pic.png"), std::nullopt},
        {QStringLiteral("https://example.org/pic.png"), std::nullopt},
        {QStringLiteral("HTTP://example.org/pic.png"), std::nullopt},
        {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), std::nullopt},
    };
    for (const Case& c : cases) {
        const QUrl absolute = MarkdownImagePolicy::resolve(c.reference, folder);
        const auto allowed = MarkdownImagePolicy::allowedFileURL(absolute, folder);
        // Must be an assertion that stops the test: if a file loads where none is expected, the
        // comparison below would dereference an empty optional.
        ASSERT_EQ(allowed.has_value(), c.loads.has_value()) << c.reference.toStdString();
        if (allowed) {
            EXPECT_EQ(allowed->toLocalFile(), *c.loads) << c.reference.toStdString();
        }
    }
    // Without a folder nothing loads.
    EXPECT_FALSE(MarkdownImagePolicy::allowedFileURL(
        QUrl::fromLocalFile(real + QStringLiteral("/pic.png")), QUrl()));
}

TEST(MarkdownImagePolicy, ImagesDecodeCappedAndOnlyFromRegularFiles) {
    test::Files files;
    // Twice the limit on the long side, so the cap halves both sides: 8192 x 64 becomes 4096 x 32
    // and the proportions stay.
    QImage wide(8192, 64, QImage::Format_Grayscale8);
    wide.fill(128);
    ASSERT_TRUE(wide.save(files.path(QStringLiteral("wide.jpg")), "JPEG"));
    const auto capped = MarkdownImagePolicy::cappedImage(files.path(QStringLiteral("wide.jpg")));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), QSize(4096, 32));
    files.write(QStringLiteral("small.png"), test::pngOfSize(30, 20));
    const auto small = MarkdownImagePolicy::cappedImage(files.path(QStringLiteral("small.png")));
    ASSERT_TRUE(small);
    // An image below the limit keeps its size; the cap never enlarges.
    EXPECT_EQ(small->size(), QSize(30, 20));
    // The suffix says PNG but the content is text, so the result has to come from decoding, not
    // from the name.
    files.write(QStringLiteral("not-an-image.png"), "plain text");
    EXPECT_FALSE(MarkdownImagePolicy::cappedImage(files.path(QStringLiteral("not-an-image.png"))));
    // A FIFO is never opened (it would block the view).
    const QString fifo = files.path(QStringLiteral("pipe.png"));
    // Opening a FIFO for reading waits until something opens it for writing. Nothing does here, so
    // a decoder that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(MarkdownImagePolicy::cappedImage(fifo));
}

// Relative references and bare anchors have no scheme at all, so they are refused along with the
// schemes other than http and https.
TEST(MarkdownLinks, OnlyWebLinksLeave) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org", true}, {"HTTP://example.org/a", true},
        {"HtTpS://x", true},           {"mailto:a@b.c", false},
        {"other.md", false},           {"#section", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"ftp://example.org", false},
    };
    for (const auto& [url, leaves] : cases) EXPECT_EQ(isWebLink(QUrl(url)), leaves) << url;
}

// Checks both halves of the rule: which URLs may load, and how a data URL is split into media type
// and bytes. "style.css" and "//example.org/x.js" carry no scheme and are refused like network
// addresses.
TEST(HtmlResourceRule, OnlyInlineLoadsPass) {
    const std::pair<const char*, bool> cases[] = {
        {"data:image/png;base64,AAAA", true},
        {"DATA:text/css,p{}", true},
        {"about:blank", true},
        {"blob:null/1234", true},
        {"https://example.org/x.png", false},
        {"http://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"style.css", false},
        {"//example.org/x.js", false},
        {"ws://example.org", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(HtmlResourceRule::allows(QUrl(url)), allowed) << url;

    // Without a base64 marker the part after the comma is percent-encoded: %7B and %7D come back
    // as the braces.
    const auto css =
        HtmlResourceRule::decodeData(QUrl(QStringLiteral("data:text/css,p%7Bcolor:red%7D")));
    ASSERT_TRUE(css);
    EXPECT_EQ(css->mediaType, QStringLiteral("text/css"));
    EXPECT_EQ(css->bytes, QByteArray("p{color:red}"));
    const auto b64 =
        HtmlResourceRule::decodeData(QUrl(QStringLiteral("data:text/plain;base64,aGk=")));
    ASSERT_TRUE(b64);
    EXPECT_EQ(b64->bytes, QByteArray("hi"));
    // "@" is not in the base64 alphabet; the answer is none, not empty or partial bytes.
    EXPECT_FALSE(HtmlResourceRule::decodeData(QUrl(QStringLiteral("data:text/plain;base64,@@@"))));
    // The comma alone does not make a data URL; the scheme has to match too.
    EXPECT_FALSE(HtmlResourceRule::decodeData(QUrl(QStringLiteral("https://example.org/a,b"))));
}

}  // namespace
}  // namespace tarnix::preview

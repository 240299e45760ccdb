/*
 * Turns a path or a block of image bytes into one source, or into a refusal with its message.
 * loadSync judges the path by stat and extension, resolves links, finds the MIME type from name
 * and content, and then picks the PDF, picture, RTF or, for what is left, plain text and e-mail
 * path. Pictures from a file and from the clipboard share readImage, which recognizes the text and
 * makes the JPEG copy, and imageSource, which puts both into the source. The asynchronous calls
 * run these same functions on the thread pool.
 */
#include "assist/reading/text_document_loader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>

#include <sys/stat.h>

#include "assist/reading/email_message_parser.h"
#include "assist/reading/pdf_reader.h"
#include "assist/reading/picture_text.h"
#include "assist/reading/rtf_reader.h"
#include "assist/reading/text_decoding.h"
#include "assist/sources/text_units.h"
#include "platform/files/bundle.h"
#include "preview/core/file_readers.h"
#include "preview/core/regular_file.h"

namespace tarnix::assist {

namespace ocr = platform::ocr;

namespace {

using Options = TextDocumentLoader::Options;

// Lower case only: isOfficeExtension compares exactly, so loadSync lower-cases the suffix before
// asking. That is how REPORT.DOCX is caught.
constexpr std::array<QStringView, 13> kOfficeExtensions = {
    u"doc", u"docx", u"pages", u"odt", u"xls", u"xlsx", u"numbers",
    u"ods", u"ppt",  u"pptx",  u"key", u"odp", u"epub",
};

// The archive formats a user may drop by mistake; their subtypes (a
// compressed tar, a jar) conform to them.
constexpr std::array<const char*, 9> kArchiveTypes = {
    "application/zip",     "application/x-tar",           "application/gzip",
    "application/x-xz",    "application/x-bzip",          "application/x-bzip2",
    "application/vnd.rar", "application/x-7z-compressed", "application/x-cd-image",
};

// Lets one name serve inside and at the start of a sentence: "the clipboard's image" becomes "The
// clipboard's image", while a quoted file name starts with a quotation mark and stays as it is.
QString upperFirst(const QString& text) {
    return text.isEmpty() ? text : text.front().toUpper() + text.mid(1);
}

// Title and URL come from the path the user gave, not from the link's target or the TXT.rtf inside
// an RTFD folder. The caller sets fileSize and truncated.
AssistSource documentSource(const QFileInfo& info, QString text) {
    AssistSource source;
    source.id = Uuid::random();
    source.kind = AssistSourceKind::document(QUrl::fromLocalFile(info.absoluteFilePath()));
    source.title = info.fileName();
    // Counted before the move below, which leaves `text` without its content.
    source.characterCount = graphemeCount(text);
    source.text = std::move(text);
    return source;
}

bool isArchive(const QMimeType& type) {
    return std::any_of(kArchiveTypes.begin(), kArchiveTypes.end(),
                       [&](const char* name) { return type.inherits(QLatin1StringView(name)); });
}

// Goes by the prefix of the type's name, where isArchive follows the inheritance between types.
bool isAudioOrVideo(const QMimeType& type) {
    const QString name = type.name();
    return name.startsWith(u"audio/"_qs) || name.startsWith(u"video/"_qs);
}

QString notATextDocument(const QString& name) {
    return quotedName(name) + u" is not a text document."_qs;
}

// Opens `resolved` only as a regular file, or gives the refusal.
std::variant<std::unique_ptr<preview::readers::RegularFile>, AssistError> openRegular(
    const QString& resolved, const QString& name) {
    auto file = std::make_unique<preview::readers::RegularFile>(resolved);
    if (file->ok()) return file;
    // Something other than a regular file gets the same wording as an unsuitable type; other
    // failures pass on the system's reason from errno.
    if (file->error() == preview::ReadError::notRegular)
        return documentUnreadable(notATextDocument(name));
    return documentUnreadable(u"Tarnix could not open "_qs + quotedName(name) + u": "_qs +
                              qt_error_string(file->errnoValue()));
}

// At most `limit` + 1 bytes, so a longer file shows; a read error counts as
// nothing read.
QByteArray readAtMost(preview::readers::RegularFile& file, qsizetype limit) {
    return file.read(std::uint64_t(limit) + 1).value_or(QByteArray());
}

// An RTF file is read whole or refused, never cut like plain text, so `truncated` is not set here.
// The bytes come from `rtfPath` but the messages and the source use `info`, so an RTFD document
// appears under its folder's name.
SourceRead readRtf(const QFileInfo& info, const QString& rtfPath, const Options& options) {
    const QString name = info.fileName();
    const QString large =
        quotedName(name) + u" is a large RTF document. Export it as plain text first."_qs;
    const QString unreadable = quotedName(name) + u" could not be read as RTF."_qs;
    preview::readers::RegularFile file(rtfPath);
    if (!file.ok()) return documentUnreadable(unreadable);
    struct stat st {};
    // Measured on the open descriptor, so the size belongs to the very file that is read. If fstat
    // fails the size is 0, and the check after the read still enforces the limit.
    const std::int64_t size = ::fstat(file.fd(), &st) == 0 ? std::int64_t(st.st_size) : 0;
    if (size > options.readLimit) return documentUnreadable(large);
    // One byte more than the limit is asked for, since a read of exactly the limit could not tell
    // a file that fits from a longer one.
    const std::optional<QByteArray> bytes = file.read(std::uint64_t(options.readLimit) + 1);
    if (!bytes) return documentUnreadable(unreadable);
    // The file grew since it was measured.
    if (bytes->size() > options.readLimit) return documentUnreadable(large);
    std::optional<QString> text = RtfReader::plainText(*bytes);
    // Only a failed parse is refused. RTF without any words, such as {\rtf1}, gives a source with
    // empty text, unlike a blank plain text file.
    if (!text) return documentUnreadable(unreadable);
    AssistSource source = documentSource(info, std::move(*text));
    source.fileSize = size;
    return source;
}

// Plain text and saved e-mail: the head of the file up to the read limit.
SourceRead readText(const QFileInfo& info, const QString& resolved, bool email,
                    const Options& options) {
    const QString name = info.fileName();
    auto opened = openRegular(resolved, name);
    if (auto* error = std::get_if<AssistError>(&opened)) return *error;
    auto& file = *std::get<std::unique_ptr<preview::readers::RegularFile>>(opened);
    const QByteArray bytes = readAtMost(file, options.readLimit);
    struct stat st {};
    // Without a size from fstat, the number of bytes read stands in for it.
    const std::int64_t size =
        ::fstat(file.fd(), &st) == 0 ? std::int64_t(st.st_size) : std::int64_t(bytes.size());
    // Either sign is enough: the extra byte was read, or the measured size is above the limit even
    // though the read returned less.
    const bool truncated = bytes.size() > options.readLimit || size > options.readLimit;
    // Takes off the extra byte, which served only to show that the file is longer. With a limit of
    // 2,097,152, a file of 2,097,151 letters and a two-byte "é" leaves a head ending in the first
    // half of "é", which decode drops because `truncated` is set.
    const QByteArray head = bytes.left(options.readLimit);
    const QString empty = quotedName(name) + u" is empty."_qs;

    // Before the zero-byte test below, so a zero byte in a message does not get it refused as
    // binary.
    if (email) {
        const std::optional<EmailMessageParser::Message> message = EmailMessageParser::parse(head);
        if (!message)
            return documentUnreadable(quotedName(name) + u" could not be read as an email."_qs);
        QString text = message->text();
        if (trimmedSpaces(text).isEmpty()) return documentUnreadable(empty);
        AssistSource source = documentSource(info, std::move(text));
        // The source also counts as cut when the whole file was read but the parser left out a
        // large part.
        source.truncated = truncated || message->skippedLargePart;
        source.fileSize = size;
        return source;
    }

    // UTF-16 stores a plain Latin letter with a zero byte beside it, so without this exception
    // such a file would fail the binary test. The mark stays in `head`, because decode needs it to
    // choose the byte order.
    const bool utf16Mark = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    if (!utf16Mark && head.left(TextDocumentLoader::binaryTestWindow).contains('\0'))
        return documentUnreadable(quotedName(name) + u" looks like a binary file, not text."_qs);
    std::optional<QString> text = TextDecoding::decode(head, truncated);
    if (!text) return documentUnreadable(quotedName(name) + u" is not readable as text."_qs);
    // Trimming is only for the test: a text of nothing but white space is refused, while other
    // text keeps its leading and trailing space.
    if (trimmedSpaces(*text).isEmpty()) return documentUnreadable(empty);
    AssistSource source = documentSource(info, std::move(*text));
    source.truncated = truncated;
    source.fileSize = size;
    return source;
}

// Carries a successful recognition from readImage to imageSource: the text, and the JPEG copy with
// the recognized lines.
struct ImageRead {
    QString text;
    AssistImage image;
};

// The picture (already at most the recognition size) recognized, with its copy.
std::variant<ImageRead, AssistError, ReadCancelled> readImage(const std::optional<QImage>& picture,
                                                              const QString& name,
                                                              ocr::PooledRecognizer& reading,
                                                              const Options& options) {
    // An empty optional and a null image both mean that decoding failed. Leaving here keeps the
    // progress text and the recognizer for pictures that can be read.
    if (!picture || picture->isNull())
        return documentUnreadable(upperFirst(name) + u" couldn't be read as an image."_qs);
    if (options.progress) options.progress(u"Recognizing text in "_qs + name + u"\u2026"_qs);
    PictureTextRecognizer::Result result =
        PictureTextRecognizer::recognize(*picture, reading, options.cancellation);
    // A cancel is passed on as its own outcome and not worded as a refusal.
    if (std::holds_alternative<ReadCancelled>(result)) return ReadCancelled{};
    if (const auto* failed = std::get_if<PictureTextRecognizer::Failed>(&result))
        return documentUnreadable(u"Text recognition failed for "_qs + name + u": "_qs +
                                  failed->message);
    auto& output = std::get<PictureTextRecognizer::Output>(result);
    // Checked before the JPEG is made, so a picture that will be refused costs no encoding.
    if (output.text.isEmpty() && !options.allowImageWithoutText)
        return documentUnreadable(u"No text was recognized in "_qs + name +
                                  u". Tarnix adds an image as the text recognized in it, so an "
                                  u"image without text can't be added."_qs);
    // Made from the picture that was recognized, already turned and reduced by the decoder. The
    // width and height stored below are those of the copy, not of the original file.
    const std::optional<TextDocumentLoader::JpegCopy> copy = TextDocumentLoader::jpegCopy(*picture);
    if (!copy) return documentUnreadable(u"Tarnix couldn't prepare a copy of "_qs + name + u"."_qs);
    ImageRead read;
    read.text = std::move(output.text);
    read.image.data = copy->data;
    read.image.mediaType = u"image/jpeg"_qs;
    read.image.pixelWidth = copy->width;
    read.image.pixelHeight = copy->height;
    read.image.lines = std::move(output.lines);
    return read;
}

// The recognized lines a user may correct, each with its own text.
std::vector<AssistOCRLine> ocrLines(const QString& text,
                                    const std::vector<AssistRecognizedLine>& lines) {
    std::vector<AssistOCRLine> out;
    if (text.isEmpty()) return out;
    for (const AssistRecognizedLine& line : lines) {
        const TextRange r = line.range;
        // Skips a range that is negative, empty or runs past the text, so the `mid` below yields
        // exactly `r.length` units.
        if (r.location < 0 || r.length <= 0 || r.end() > text.size()) continue;
        const QString s = text.mid(r.location, r.length);
        // The id is the line's place among the lines kept: if the second of three is skipped, the
        // third gets id 1 and the ids stay without gaps.
        out.push_back({int(out.size()), s, s, r, line.box, std::nullopt});
    }
    return out;
}

// Completes a source whose kind, title and, for a file, size the caller has set. An error or a
// cancel goes through unchanged and the prepared source is dropped.
SourceRead imageSource(std::variant<ImageRead, AssistError, ReadCancelled> read,
                       AssistSource source) {
    if (auto* error = std::get_if<AssistError>(&read)) return std::move(*error);
    if (std::holds_alternative<ReadCancelled>(read)) return ReadCancelled{};
    auto& image = std::get<ImageRead>(read);
    source.characterCount = graphemeCount(image.text);
    source.text = std::move(image.text);
    // The order matters: the ranges index `source.text`, which must be in place already, and the
    // lines are read from `image.image` before the next statement moves it away.
    source.ocrLines = ocrLines(source.text, image.image.lines);
    source.image = std::move(image.image);
    return source;
}

}  // namespace

TextDocumentLoader::TextDocumentLoader(ocr::PooledRecognizer& reading, QThreadPool& pool)
    : reading_(reading), pool_(pool) {}

QFuture<SourceRead> TextDocumentLoader::load(const QString& path,
                                             std::shared_ptr<const ReadCancellation> cancellation,
                                             LoadProgress progress, bool allowImageWithoutText) {
    Options options{readLimit, std::move(cancellation), std::move(progress), allowImageWithoutText};
    // The job captures the recognizer by reference and the rest by value, never the loader itself,
    // so a running read does not touch the loader. Its copy of the options keeps the cancellation
    // alive.
    return QtConcurrent::run(
        &pool_, [&reading = reading_, path, options] { return loadSync(path, reading, options); });
}

QFuture<SourceRead> TextDocumentLoader::loadImage(
    const QByteArray& data, const QString& title,
    std::shared_ptr<const ReadCancellation> cancellation, LoadProgress progress,
    bool allowImageWithoutText) {
    Options options{readLimit, std::move(cancellation), std::move(progress), allowImageWithoutText};
    return QtConcurrent::run(&pool_, [&reading = reading_, data, title, options] {
        return loadImageSync(data, title, reading, options);
    });
}

bool TextDocumentLoader::isOfficeExtension(const QString& extension) {
    return std::find(kOfficeExtensions.begin(), kOfficeExtensions.end(), QStringView(extension)) !=
           kOfficeExtensions.end();
}

SourceRead TextDocumentLoader::loadSync(const QString& path, ocr::PooledRecognizer& reading,
                                        const Options& options) {
    // cleanPath removes a trailing slash, with which QFileInfo would report an empty file name for
    // a folder.
    const QFileInfo info(QDir::cleanPath(path));
    const QString name = info.fileName();
    const QString extension = info.suffix().toLower();
    const QByteArray native = QFile::encodeName(info.filePath());
    struct stat st {};
    // stat follows links: a link to nothing counts as gone, and a link to a device is judged as
    // the device.
    if (::stat(native.constData(), &st) != 0)
        return documentUnreadable(quotedName(name) + u" no longer exists."_qs);
    const bool isFolder = S_ISDIR(st.st_mode);

    // An RTFD document is a folder holding its text as TXT.rtf.
    if (isFolder && extension == u"rtfd"_qs && platform::isPackageDir(native.toStdString()))
        return readRtf(info, info.filePath() + u"/TXT.rtf"_qs, options);
    // Before the folder test, so a packaged .pages document gets this message.
    if (isOfficeExtension(extension))
        return documentUnreadable(quotedName(name) +
                                  u" is an Office or iWork document. These are not supported yet; "
                                  u"export it as plain text or paste the text."_qs);
    if (isFolder)
        return documentUnreadable(quotedName(name) +
                                  u" is a folder. Choose a text document inside it."_qs);
    // A FIFO would block the reader for good and a device read without end.
    if (!S_ISREG(st.st_mode)) return documentUnreadable(notATextDocument(name));

    // Every open from here on is of the link's target, never through a link
    // swapped in meanwhile, and again only of a regular file.
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so this catches a file removed
    // since the stat above.
    if (resolved.isEmpty()) return documentUnreadable(quotedName(name) + u" no longer exists."_qs);

    QMimeDatabase types;
    QMimeType type;
    {
        // The block closes this descriptor once the type is known; the readers below open the file
        // again by its resolved path.
        auto opened = openRegular(resolved, name);
        if (auto* error = std::get_if<AssistError>(&opened)) return *error;
        QFile device;
        auto& file = *std::get<std::unique_ptr<preview::readers::RegularFile>>(opened);
        // DontCloseHandle leaves the descriptor to `file`, which would otherwise close it a second
        // time. `device` is declared after `opened`, so it is destroyed first, while the
        // descriptor is still open.
        if (device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            type = types.mimeTypeForFileNameAndData(name, &device);
        else
            type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    }
    if (type.inherits(u"application/pdf"_qs)) {
        PdfReadOptions pdf;
        pdf.size = std::int64_t(st.st_size);
        pdf.characterLimit = options.readLimit;
        pdf.cancellation = options.cancellation;
        pdf.progress = options.progress;
        return PdfReader::loadPDF(resolved, reading, pdf);
    }
    if (type.name().startsWith(u"image/"_qs)) {
        // Starts with empty text; imageSource fills in the text and its character count after
        // recognition.
        AssistSource source = documentSource(info, {});
        source.fileSize = std::int64_t(st.st_size);
        return imageSource(readImage(preview::readers::decodeScaled(resolved, recognitionPixels),
                                     quotedName(name), reading, options),
                           std::move(source));
    }
    // Comes before the text path, where such files would at best be refused with the less fitting
    // message about a binary file.
    if (isAudioOrVideo(type) || isArchive(type)) return documentUnreadable(notATextDocument(name));
    // RTF is itself written in plain characters, so readText would accept it and show its control
    // words as text.
    if (type.inherits(u"text/rtf"_qs)) return readRtf(info, resolved, options);
    // A message is known by its .eml extension, not by its type. Types with no branch of their own
    // also end here, and their content decides.
    return readText(info, resolved, extension == u"eml"_qs, options);
}

SourceRead TextDocumentLoader::loadImageSync(const QByteArray& data, const QString& title,
                                             ocr::PooledRecognizer& reading,
                                             const Options& options) {
    // QBuffer works on a QByteArray it may change, so it gets a copy of the const argument.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Looks only at whether a reader knows the format. Data that starts like a PNG and then breaks
    // off passes here and is refused by readImage, with a different message.
    if (!QImageReader(&buffer).canRead())
        return documentUnreadable(u"The clipboard's image couldn't be read."_qs);
    // The check above may have moved the position, and decoding has to start at the first byte.
    buffer.seek(0);
    AssistSource source;
    source.id = Uuid::random();
    source.kind = AssistSourceKind::clipboard();
    source.title = title;
    return imageSource(readImage(preview::readers::decodeScaled(buffer, recognitionPixels),
                                 u"the clipboard's image"_qs, reading, options),
                       std::move(source));
}

std::optional<TextDocumentLoader::JpegCopy> TextDocumentLoader::jpegCopy(const QImage& picture) {
    if (picture.isNull()) return std::nullopt;
    // The cap of 1.0 means a small picture is never enlarged. For 4096 × 2730 the scale is 1568 /
    // 4096 = 0.3828, which gives 1568 × 1045.
    const double scale =
        std::min(double(copyPixels) / std::max(picture.width(), picture.height()), 1.0);
    // A very narrow picture could round to 0, which makes an invalid image: a side of 1 pixel
    // times 0.3828 rounds to 0 and is raised to 1.
    const int width = std::max(1, int(std::lround(picture.width() * scale)));
    const int height = std::max(1, int(std::lround(picture.height() * scale)));
    QImage canvas(width, height, QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    // A new QImage has undefined pixels and JPEG stores no transparency, so clear areas need a
    // defined colour beneath them.
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is converted.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width, height), picture);
    }
    const QImage rgb = canvas.convertToFormat(QImage::Format_RGB888);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(copyQuality);
    if (!writer.write(rgb)) return std::nullopt;
    return JpegCopy{std::move(jpeg), width, height};
}

}  // namespace tarnix::assist

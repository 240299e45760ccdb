// Any file the user adds to the assistant, or an image taken from the
// clipboard, as one source: plain text in its encoding, saved e-mail, RTF
// and RTFD, pictures read by text recognition with a small JPEG copy, and
// PDFs; or a refusal that names the file and says what to do instead. Only
// regular files are ever opened, so a FIFO or a device cannot block or
// flood the reader.
//
//   auto cancellation = ReadCancellation::make();
//   QFuture<SourceRead> read = loader.load(path, cancellation, progress, allowImages);
//   ...  cancellation->cancel();  // ends a running recognition with ReadCancelled
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "assist/common/read_cancellation.h"
#include "assist/reading/read_outcome.h"
#include "platform/ocr/recognition_pool.h"

class QThreadPool;

namespace tarnix::assist {

// A progress text ("Recognizing text in “scan.png”…"), called on the
// reading thread; a caller that shows it hops to its own thread.
using LoadProgress = std::function<void(const QString&)>;

// What the assistant session asks of the loader; tests of the session fake it.
class DocumentLoader {
  public:
    virtual ~DocumentLoader() = default;

    // Reads the file at `path` (a local path) off the calling thread. A
    // cancel stops text recognition (pictures, scanned PDF pages) with
    // `ReadCancelled`; a text, e-mail, RTF or PDF text read finishes and its
    // source still arrives. `allowImageWithoutText`: a picture without
    // recognized text becomes a source with empty text instead of a refusal.
    virtual QFuture<SourceRead> load(const QString& path,
                                     std::shared_ptr<const ReadCancellation> cancellation,
                                     LoadProgress progress, bool allowImageWithoutText) = 0;

    // Image bytes in any format the image readers know (a clipboard image)
    // as a `clipboard` source titled `title`.
    virtual QFuture<SourceRead> loadImage(const QByteArray& data, const QString& title,
                                          std::shared_ptr<const ReadCancellation> cancellation,
                                          LoadProgress progress, bool allowImageWithoutText) = 0;
};

// The loader itself: each read runs on `pool` and recognizes with `reading`,
// on the recognition pool (both outlive the loader and every read it
// started).
class TextDocumentLoader final : public DocumentLoader {
  public:
    // What `load` reads of a text or e-mail file, and the most characters of a PDF.
    static constexpr qsizetype readLimit = 2'097'152;
    // A zero byte here (without a UTF-16 mark) marks a binary file.
    static constexpr qsizetype binaryTestWindow = 8'192;
    // Longest side of the picture text recognition reads.
    static constexpr int recognitionPixels = 4'096;
    // Longest side of the JPEG copy a source keeps for prompts, and its quality.
    static constexpr int copyPixels = 1'568;
    static constexpr int copyQuality = 85;

    TextDocumentLoader(platform::ocr::PooledRecognizer& reading, QThreadPool& pool);

    QFuture<SourceRead> load(const QString& path,
                             std::shared_ptr<const ReadCancellation> cancellation,
                             LoadProgress progress, bool allowImageWithoutText) override;
    QFuture<SourceRead> loadImage(const QByteArray& data, const QString& title,
                                  std::shared_ptr<const ReadCancellation> cancellation,
                                  LoadProgress progress, bool allowImageWithoutText) override;

    struct Options {
        qsizetype readLimit = TextDocumentLoader::readLimit;
        std::shared_ptr<const ReadCancellation> cancellation;
        LoadProgress progress;
        bool allowImageWithoutText = false;
    };
    // The reads themselves, on the calling thread (which they may block).
    static SourceRead loadSync(const QString& path, platform::ocr::PooledRecognizer& reading,
                               const Options& options);
    static SourceRead loadImageSync(const QByteArray& data, const QString& title,
                                    platform::ocr::PooledRecognizer& reading,
                                    const Options& options);

    // Word processing, spreadsheet, presentation and e-book extensions,
    // refused by name without opening the file (`extension` lower-cased).
    static bool isOfficeExtension(const QString& extension);

    struct JpegCopy {
        QByteArray data;
        int width = 0;
        int height = 0;
    };
    // The picture at most `copyPixels` on its longest side, on white, as a
    // JPEG; nothing when it cannot be made.
    static std::optional<JpegCopy> jpegCopy(const QImage& picture);

  private:
    platform::ocr::PooledRecognizer& reading_;
    QThreadPool& pool_;
};

}  // namespace tarnix::assist

// Text recognition of one picture for the assistant: the recognizer's lines
// joined into one text with a UTF-16 range and a box per line, read under a
// task's `ReadCancellation`, and corrections of recognized lines applied to
// a source with every range into its text kept valid.
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "assist/common/read_cancellation.h"
#include "assist/reading/read_outcome.h"
#include "assist/sources/assist_source.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::assist {

class PictureTextRecognizer {
  public:
    struct Output {
        QString text;
        // One per line of `text`, in order: its range in `text` and its box in
        // normalized picture coordinates (0…1, origin at the lower left).
        std::vector<AssistRecognizedLine> lines;

        bool operator==(const Output&) const = default;
    };
    // The recognizer failed for a reason other than a cancel.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    using Result = std::variant<Output, Failed, ReadCancelled>;

    // Any picture; read in grey with Tesseract's page layout analysis. A
    // cancellation set before, during or after the read (also when the
    // recognizer failed meanwhile) gives `ReadCancelled`.
    static Result recognize(const QImage& picture, platform::ocr::TextRecognizer& recognizer,
                            const std::shared_ptr<const ReadCancellation>& cancellation,
                            std::optional<int> pixelsPerInch = std::nullopt);

    // The recognizer's lines in its reading order: blank ones leave no trace;
    // a line is set off by "\n\n" when a gap of more than 0.8 line heights
    // lies above it or when it lies wholly above the previous one (the top of
    // a new column), else by "\n".
    static Output assemble(std::span<const platform::ocr::RecognizedLine> lines);
};

// A correction of one recognized line and the passages it marks.
class OCRLineEdit {
  public:
    struct Result {
        QString text;
        std::vector<AssistOCRLine> lines;
        std::optional<std::vector<AssistPageSpan>> pages;
        std::optional<std::vector<AssistRecognizedLine>> imageLines;

        bool operator==(const Result&) const = default;
    };

    // Replaces the current text of line `lineID`; later ranges move, the
    // page and recognized line that hold the edit grow. Nothing for an
    // unknown id or a line whose range no longer fits the text. Table
    // ranges and a page's own text length stay as they are.
    static std::optional<Result> apply(
        const QString& text, std::span<const AssistOCRLine> lines,
        const std::optional<std::vector<AssistPageSpan>>& pages,
        const std::optional<std::vector<AssistRecognizedLine>>& imageLines, int lineID,
        const QString& replacement);

    // Sets `correctedByYou` and the originals on every passage that overlaps
    // a corrected line by at least one unit; never clears a mark.
    static std::vector<AssistPassage> mark(std::vector<AssistPassage> passages,
                                           std::span<const AssistOCRLine> lines);
};

}  // namespace tarnix::assist

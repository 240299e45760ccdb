/*
 * Reads a picture into one text with a range and box for each line, and keeps such ranges right
 * when a line is corrected. A read goes from a grey copy through the recognizer to `assemble`,
 * with the cancellation checked before and after the recognizer runs. A correction goes through
 * `apply`, which edits copies, and `mark` then flags passages over lines that differ from their
 * original. Nothing is stored between calls, so a second correction must start from the first
 * one's result.
 */
#include "assist/reading/picture_text.h"

#include <algorithm>

#include "assist/sources/text_units.h"
#include "platform/ocr/gray_picture.h"

namespace tarnix::assist {

namespace ocr = platform::ocr;

namespace {

// A null pointer counts as never cancelled, so a caller without a cancellation can pass `nullptr`.
bool isSet(const std::shared_ptr<const ReadCancellation>& cancellation) {
    return cancellation && cancellation->isCancelled();
}

}  // namespace

PictureTextRecognizer::Result PictureTextRecognizer::recognize(
    const QImage& picture, ocr::TextRecognizer& recognizer,
    const std::shared_ptr<const ReadCancellation>& cancellation, std::optional<int> pixelsPerInch) {
    if (isSet(cancellation)) return ReadCancelled{};
    // Transparent pixels would read as black: they are laid on white.
    const QImage grey = ocr::grayOnWhite(picture);
    ocr::RecognitionOptions options;
    options.pixelsPerInch = pixelsPerInch;
    options.cancelled = ReadCancellation::poll(cancellation);
    // `constBits` points into `grey`, which has to live until the recognizer returns. QImage pads
    // rows to a multiple of four bytes, so the row length is passed besides the width.
    const ocr::GrayImage view{{grey.constBits(), static_cast<std::size_t>(grey.sizeInBytes())},
                              grey.width(),
                              grey.height(),
                              static_cast<int>(grey.bytesPerLine())};
    const ocr::Recognition recognition = recognizer.recognize(view, options);
    // A cancel wins over whatever the recognizer made of the interrupted read.
    if (isSet(cancellation)) return ReadCancelled{};
    if (recognition.error) {
        if (recognition.error->kind == ocr::RecognitionError::Kind::cancelled)
            return ReadCancelled{};
        return Failed{QString::fromStdString(recognition.error->message)};
    }
    return assemble(recognition.lines);
}

PictureTextRecognizer::Output PictureTextRecognizer::assemble(
    std::span<const ocr::RecognizedLine> lines) {
    Output out;
    std::optional<QRectF> previous;
    for (const ocr::RecognizedLine& line : lines) {
        const QString whole = QString::fromStdString(line.text);
        const QString text = trimmedSpaces(whole).toString();
        // Skipped before `previous` is set, so a blank line neither adds a separator nor counts
        // when the next gap is measured.
        if (text.isEmpty()) continue;
        const QRectF box(line.box.x, line.box.y, line.box.width, line.box.height);
        if (previous) {
            // y grows upwards: a box's lowest y is y(), its highest y + height.
            const QRectF& above = *previous;
            // With boxes 0.05 high, a line at 0.70 below one at 0.80 leaves a gap of 0.80 - 0.75 =
            // 0.05, over the limit of 0.04; at 0.72 the gap is 0.03 and a single "\n" is enough.
            const double gap = above.y() - (box.y() + box.height());
            const double height = std::max(above.height(), box.height());
            // A jump up to the next column makes the gap negative, so it needs a test of its own.
            const bool newColumn = above.y() + above.height() < box.y();
            out.text += gap > 0.8 * height || newColumn ? u"\n\n"_qs : u"\n"_qs;
        }
        // Recorded after the separator and before the line is appended, while the text's size is
        // still the line's start.
        out.lines.push_back({{out.text.size(), text.size()}, box});
        out.text += text;
        previous = box;
    }
    return out;
}

std::optional<OCRLineEdit::Result> OCRLineEdit::apply(
    const QString& text, std::span<const AssistOCRLine> lines,
    const std::optional<std::vector<AssistPageSpan>>& pages,
    const std::optional<std::vector<AssistRecognizedLine>>& imageLines, int lineID,
    const QString& replacement) {
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const AssistOCRLine& line) { return line.id == lineID; });
    if (found == lines.end()) return std::nullopt;
    Result result{text, {lines.begin(), lines.end()}, pages, imageLines};
    if (found->text == replacement) return result;
    const qsizetype start = found->range.location;
    const qsizetype oldLength = found->range.length;
    if (start < 0 || oldLength < 0 || text.size() < start + oldLength) return std::nullopt;

    result.text.replace(start, oldLength, replacement);
    const qsizetype delta = replacement.size() - oldLength;
    const auto index = static_cast<std::size_t>(found - lines.begin());
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        AssistOCRLine& line = result.lines[i];
        if (i == index) {
            line.text = replacement;
            line.range = {start, replacement.size()};
        } else if (delta != 0 && line.range.location > start) {
            line.range.location += delta;
        }
    }
    if (delta == 0) return result;

    // Lines inside a page count from the page's start; a line that starts at
    // the edit grows, a later one moves.
    const auto adjust = [delta](std::vector<AssistRecognizedLine>& recognized, qsizetype at) {
        for (AssistRecognizedLine& line : recognized) {
            if (line.range.location == at)
                line.range.length += delta;
            else if (line.range.location > at)
                line.range.location += delta;
        }
    };
    if (result.pages) {
        for (AssistPageSpan& page : *result.pages) {
            const TextRange range = page.range;
            // A page after the edit moves as a whole; its recognized lines count from its own
            // start and stay as they are.
            if (range.location > start) {
                page.range.location += delta;
            } else if (range.end() >= start) {
                // The end itself counts as touched: once the last line of a page at 26 is emptied
                // at 35, the page ends at 35, and text put back there must still make it grow.
                page.range.length += delta;
                if (page.recognizedLines) adjust(*page.recognizedLines, start - range.location);
            }
        }
    }
    if (result.imageLines) adjust(*result.imageLines, start);
    return result;
}

std::vector<AssistPassage> OCRLineEdit::mark(std::vector<AssistPassage> passages,
                                             std::span<const AssistOCRLine> lines) {
    std::vector<const AssistOCRLine*> corrected;
    for (const AssistOCRLine& line : lines)
        if (line.text != line.original) corrected.push_back(&line);
    if (corrected.empty()) return passages;
    for (AssistPassage& passage : passages) {
        QStringList originals;
        for (const AssistOCRLine* line : corrected) {
            const qsizetype from = std::max(passage.range.location, line->range.location);
            const qsizetype to = std::min(passage.range.end(), line->range.end());
            if (from < to) originals << line->original;
        }
        if (originals.isEmpty()) continue;
        passage.correctedByYou = true;
        // Built afresh from all overlapping lines, in their order, so marking a passage twice does
        // not repeat an original.
        passage.originalExcerpt = originals.join(u'\n');
    }
    return passages;
}

}  // namespace tarnix::assist

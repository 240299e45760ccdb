// The assistant's picture of its context: the sources the user added (a
// document, selected or pasted text, the clipboard, a tool's result), their
// pages and recognized lines, and the numbered passages cut from them that
// prompts quote and answers cite.
//
// Plain values, copied and compared field by field; an owner changes a copy
// and stores it back. Every range counts UTF-16 code units of the source's
// `text` (QString indices), except a page's recognized lines and table ranges,
// which count from the page's start. The labels below are the texts the
// assistant shows; none has side effects.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "settings/uuid.h"

namespace tarnix::assist {

using settings::Uuid;

// A stretch of text: `location` and `length` in UTF-16 code units.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// What a source is. The payload (the application's name, the file's address)
// is set only by the factory of its case, so equality compares the case and
// its payload.
class AssistSourceKind {
  public:
    enum class Case {
        selection,
        document,
        pasted,
        clipboard,
        calculation,
        comparison,
        converted,
        check
    };

    static AssistSourceKind selection(QString app) { return {Case::selection, std::move(app), {}}; }
    static AssistSourceKind document(QUrl url) { return {Case::document, {}, std::move(url)}; }
    static AssistSourceKind pasted() { return {Case::pasted}; }
    static AssistSourceKind clipboard() { return {Case::clipboard}; }
    static AssistSourceKind calculation() { return {Case::calculation}; }
    static AssistSourceKind comparison() { return {Case::comparison}; }
    static AssistSourceKind converted() { return {Case::converted}; }
    static AssistSourceKind check() { return {Case::check}; }

    Case kind() const { return kind_; }
    // The application the text was selected in; empty for other cases.
    const QString& app() const { return app_; }
    // The file of a document; empty for other cases.
    const QUrl& url() const { return url_; }

    // "selection from Mail", "document", "pasted text", "calculation by Tarnix", …
    QString label() const;

    bool operator==(const AssistSourceKind&) const = default;

  private:
    AssistSourceKind(Case c, QString app = {}, QUrl url = {})
        : kind_(c), app_(std::move(app)), url_(std::move(url)) {}

    Case kind_;
    QString app_;
    QUrl url_;
};

// One line found by text recognition. `range`: in the source's text for a
// picture, relative to the page's start for a page. `box`: for a picture in
// normalized image coordinates (0…1, origin at the lower left), for a page in
// PDF points (origin at the lower left of the page).
struct AssistRecognizedLine {
    TextRange range;
    QRectF box;

    bool operator==(const AssistRecognizedLine&) const = default;
};

// One page of a paged source.
struct AssistPageSpan {
    int number = 1;   // as shown to the user, the first page is 1
    TextRange range;  // the page's text within the source's text
    std::optional<std::vector<AssistRecognizedLine>> recognizedLines;  // present: recognized page
    std::vector<TextRange> tableRanges;  // relative to the page's start
    // Present only when extracted tables were appended to the page's text:
    // the length of the page's own text before them.
    std::optional<qsizetype> pdfTextLength;

    // A phrase naming page numbers, taken in the order passed: "", "page 4",
    // "pages 3–5" (a contiguous run), "pages 2, 5 and 9".
    static QString describe(std::span<const int> pages);

    bool operator==(const AssistPageSpan&) const = default;
};

// The picture of an image source.
struct AssistImage {
    QByteArray data;  // as stored: a JPEG
    QString mediaType;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<AssistRecognizedLine> lines;  // ranges into the source's text

    // "JPEG, 1,568 × 1,045 pixels, 212 KB" with the user's locale's grouping;
    // kilobytes are (bytes + 512) / 1024 rounded down, at least 1.
    QString sizeDescription() const;

    bool operator==(const AssistImage&) const = default;
};

// One recognized line the user may correct.
struct AssistOCRLine {
    int id = 0;  // running number within its source, from 0 in reading order
    QString original;
    QString text;     // equal to `original` until the user corrects it
    TextRange range;  // of `text` in the source's text
    QRectF box;
    std::optional<int> page;  // absent for an image source

    bool operator==(const AssistOCRLine&) const = default;
};

// A page the user pinned for the next question.
struct AssistPagePin {
    Uuid sourceID;
    int page = 0;

    bool operator==(const AssistPagePin&) const = default;
};

// One piece of context the user added.
struct AssistSource {
    Uuid id;
    AssistSourceKind kind = AssistSourceKind::pasted();
    QString title;
    QString text;
    qsizetype characterCount = 0;  // user-perceived characters when read
    int revision = 0;              // change counter of the text
    bool truncated = false;        // the reader stopped before the end
    std::optional<std::int64_t> fileSize;
    std::optional<std::vector<AssistPageSpan>> pages;  // absent: no pages
    std::vector<int> pagesWithoutText;                 // ascending
    std::optional<int> pageCount;
    std::vector<int> pagesNotRecognized;  // each also in pagesWithoutText
    std::optional<QDateTime> fileModified;
    std::optional<AssistImage> image;  // absent for text sources
    std::vector<AssistOCRLine> ocrLines;

    // "text recognized from an image" for an image source, else the kind's label.
    QString kindLabel() const;
    // Selected, pasted, clipboard and converted text without a picture.
    bool isEditable() const;
    // The numbers of the pages whose text came from recognition, in page order.
    std::vector<int> recognizedPages() const;
    // What was not read, or read only by recognition; nothing when all was read.
    std::optional<QString> coverageNote() const;

    bool operator==(const AssistSource&) const = default;
};

// One numbered stretch of a source's text.
struct AssistPassage {
    QString id;  // "P" and a decimal number, unique within one session
    Uuid sourceID;
    QString sourceTitle;
    int sourceRevision = 0;
    int lineStart = 1;  // lines count from 1 within the page's text, else the whole text
    int lineEnd = 1;
    TextRange range;  // in the source's text
    QString text;
    std::optional<int> page;
    bool recognized = false;
    bool isTable = false;
    bool correctedByYou = false;
    std::optional<QString> originalExcerpt;  // when correctedByYou

    // "line 12" or "lines 4–9".
    QString lines() const;
    // "recognized lines 4–9" without a page; "page 3, recognized text, table,
    // corrected by you" with one.
    QString lineLabel() const;
    // With a page: "page 3, table, extracted lines 40–52"; else lineLabel().
    QString detailLabel() const;

    bool operator==(const AssistPassage&) const = default;
};

// Every field in order, the optional ones as a presence flag and the value.
std::size_t qHash(const AssistPassage& passage, std::size_t seed = 0) noexcept;

// Sources keyed by id in hash tables.
struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept;
};

// " · ": what the assistant's texts join items with.
QString itemSeparator();

}  // namespace tarnix::assist

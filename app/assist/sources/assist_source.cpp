/*
 * Turns the fields of sources, pages, pictures and passages into the phrases the assistant shows,
 * and hashes passages and ids. coverageNote() sorts the page numbers into groups and passes each
 * group to AssistPageSpan::describe, while both passage labels build on lines(). Phrases are put
 * together anew on each call from the current fields, so a changed value needs no refresh. Page
 * and line numbers are written as plain digits; only the picture's size follows the locale.
 */
#include "assist/sources/assist_source.h"

#include <QHashFunctions>
#include <QLocale>

#include <algorithm>

namespace tarnix::assist {

namespace {

const QChar kEnDash(0x2013);

// QString::number ignores the locale, so page 1200 reads "1200" and never "1,200".
QString decimal(qsizetype n) {
    return QString::number(n);
}

// "has"/"have" and the like: the first for one page, the second for more.
QLatin1StringView oneOrMore(std::size_t count, const char* one, const char* more) {
    return QLatin1StringView(count == 1 ? one : more);
}

}  // namespace

QString itemSeparator() {
    return QStringLiteral(" \u00B7 ");
}

QString AssistSourceKind::label() const {
    switch (kind_) {
        case Case::selection:
            return QStringLiteral("selection from ") + app_;
        case Case::document:
            return QStringLiteral("document");
        case Case::pasted:
            return QStringLiteral("pasted text");
        case Case::clipboard:
            return QStringLiteral("clipboard text");
        case Case::calculation:
            return QStringLiteral("calculation by Tarnix");
        case Case::comparison:
            return QStringLiteral("comparison by Tarnix");
        case Case::converted:
            return QStringLiteral("text converted by Tarnix");
        case Case::check:
            return QStringLiteral("requirements check by Tarnix");
    }
    // Not reached for any listed case. The switch has no default, so compilers that check enum
    // switches can point out a case added without a label.
    return {};
}

QString AssistPageSpan::describe(std::span<const int> pages) {
    if (pages.empty()) return {};
    if (pages.size() == 1) return QStringLiteral("page ") + decimal(pages.front());
    // Counts instead of comparing neighbours: {3, 4, 5} has 3 entries and 5 - 3 + 1 = 3, so it is
    // a run; {2, 5, 9} has 3 but would need 8. This holds only for ascending numbers without
    // duplicates. The wider type keeps the subtraction from overflowing int.
    if (static_cast<long long>(pages.size()) ==
        static_cast<long long>(pages.back()) - pages.front() + 1)
        return QStringLiteral("pages ") + decimal(pages.front()) + kEnDash + decimal(pages.back());
    QString text = QStringLiteral("pages ");
    // Stops before the last page, which follows " and ": {2, 5, 9} collects "2, 5" here and ends
    // as "pages 2, 5 and 9".
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        if (i > 0) text += QStringLiteral(", ");
        text += decimal(pages[i]);
    }
    return text + QStringLiteral(" and ") + decimal(pages.back());
}

QString AssistImage::sizeDescription() const {
    // Takes the default locale at the time of the call, so a later change of the default shows in
    // the next text.
    const QLocale locale;
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes give 1, 1536 give 2. The lower bound
    // keeps a small picture from reading "0 KB".
    const qsizetype kilobytes = std::max<qsizetype>(1, (data.size() + 512) / 1024);
    return QStringLiteral("JPEG, ") + locale.toString(pixelWidth) + QStringLiteral(" \u00D7 ") +
           locale.toString(pixelHeight) + QStringLiteral(" pixels, ") + locale.toString(kilobytes) +
           QStringLiteral(" KB");
}

QString AssistSource::kindLabel() const {
    return image ? QStringLiteral("text recognized from an image") : kind.label();
}

bool AssistSource::isEditable() const {
    // Must come before the switch, since a selection or clipboard source with a picture would
    // otherwise count as editable.
    if (image) return false;
    switch (kind.kind()) {
        case AssistSourceKind::Case::selection:
        case AssistSourceKind::Case::pasted:
        case AssistSourceKind::Case::clipboard:
        case AssistSourceKind::Case::converted:
            return true;
        default:
            return false;
    }
}

std::vector<int> AssistSource::recognizedPages() const {
    std::vector<int> numbers;
    if (pages) {
        for (const AssistPageSpan& page : *pages) {
            // Tests the presence of the optional, so a page recognized with no lines is still
            // listed.
            if (page.recognizedLines) numbers.push_back(page.number);
        }
    }
    return numbers;
}

std::optional<QString> AssistSource::coverageNote() const {
    QStringList notes;
    if (truncated) {
        // The page wording needs both a last page that was read and the total; if either is
        // unknown, the note falls back to the size limit.
        if (pages && !pages->empty() && pageCount) {
            notes << QStringLiteral("only pages 1") + kEnDash + decimal(pages->back().number) +
                         QStringLiteral(" of ") + decimal(*pageCount) +
                         QStringLiteral(" were read");
        } else {
            notes << QStringLiteral("only the first 2 MB was read");
        }
    }
    const std::vector<int> recognized = recognizedPages();
    if (!recognized.empty()) {
        const auto n = recognized.size();
        notes << AssistPageSpan::describe(recognized) + u' ' + oneOrMore(n, "has", "have") +
                     QStringLiteral(" no text layer; ") + oneOrMore(n, "its", "their") +
                     QStringLiteral(
                         " text was recognized from the page image and may contain "
                         "recognition errors");
    }
    // Pages without text on which recognition ran but found nothing. Taking out pagesNotRecognized
    // keeps a page from being named in two notes: {2, 4, 5, 9} without {5, 9} leaves {2, 4}.
    std::vector<int> unread;
    for (int page : pagesWithoutText) {
        if (std::find(pagesNotRecognized.begin(), pagesNotRecognized.end(), page) ==
            pagesNotRecognized.end())
            unread.push_back(page);
    }
    if (!unread.empty()) {
        const auto n = unread.size();
        notes << AssistPageSpan::describe(unread) + u' ' + oneOrMore(n, "has", "have") +
                     QStringLiteral(" no text layer and no text was recognized on ") +
                     oneOrMore(n, "it", "them");
    }
    if (!pagesNotRecognized.empty()) {
        const auto n = pagesNotRecognized.size();
        // The reader's recognition limits, fixed in the text.
        notes << AssistPageSpan::describe(pagesNotRecognized) + u' ' + oneOrMore(n, "has", "have") +
                     QStringLiteral(" no text layer and ") + oneOrMore(n, "was", "were") +
                     QStringLiteral(
                         " not recognized (Tarnix recognizes at most 50 scanned pages per "
                         "document, for at most 90 seconds)");
    }
    // Nothing to say is nullopt and not an empty string, so callers can test for presence.
    if (notes.isEmpty()) return std::nullopt;
    return notes.join(QStringLiteral("; "));
}

QString AssistPassage::lines() const {
    if (lineStart == lineEnd) return QStringLiteral("line ") + decimal(lineStart);
    return QStringLiteral("lines ") + decimal(lineStart) + kEnDash + decimal(lineEnd);
}

QString AssistPassage::lineLabel() const {
    QString label;
    if (!page) {
        label = (recognized ? QStringLiteral("recognized ") : QString()) + lines();
    } else {
        label = QStringLiteral("page ") + decimal(*page);
        if (recognized) label += QStringLiteral(", recognized text");
    }
    if (isTable) label += QStringLiteral(", table");
    if (correctedByYou) label += QStringLiteral(", corrected by you");
    return label;
}

QString AssistPassage::detailLabel() const {
    // Without a page, the line numbers are already in lineLabel(), so both labels agree.
    if (!page) return lineLabel();
    return QStringLiteral("page ") + decimal(*page) +
           (isTable ? QStringLiteral(", table, ") : QStringLiteral(", ")) +
           (recognized ? QStringLiteral("recognized ") : QStringLiteral("extracted ")) + lines();
}

std::size_t UuidHash::operator()(const Uuid& id) const noexcept {
    // Hashes the raw bytes with a fixed seed, so equal ids give equal results.
    return ::qHashBits(id.bytes.data(), id.bytes.size(), 0);
}

std::size_t qHash(const AssistPassage& p, std::size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, p.id);
    seed = combine(seed, UuidHash{}(p.sourceID));
    seed = combine(seed, p.sourceTitle);
    seed = combine(seed, p.sourceRevision);
    seed = combine(seed, p.lineStart);
    seed = combine(seed, p.lineEnd);
    seed = combine(seed, p.range.location);
    seed = combine(seed, p.range.length);
    seed = combine(seed, p.text);
    seed = combine(seed, p.page.has_value());
    seed = combine(seed, p.page.value_or(0));
    seed = combine(seed, p.recognized);
    seed = combine(seed, p.isTable);
    seed = combine(seed, p.correctedByYou);
    seed = combine(seed, p.originalExcerpt.has_value());
    seed = combine(seed, p.originalExcerpt.value_or(QString()));
    return seed;
}

}  // namespace tarnix::assist

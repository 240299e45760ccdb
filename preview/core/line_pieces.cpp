#include "preview/core/line_pieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnix::preview {

namespace {

// Where the piece that starts at `start` of a line ending at `end` ends:
// after the last space in its last quarter, else at the last character
// boundary within kPieceLength.
qsizetype pieceEnd(const QString& text, QTextBoundaryFinder& characters, qsizetype start,
                   qsizetype end) {
    qsizetype cut = start + LinePieces::kPieceLength;
    if (cut >= end) return end;
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '), cut - 1);
    if (space >= start + LinePieces::kPieceLength * 3 / 4) return space + 1;
    characters.setPosition(cut);
    if (!characters.isAtBoundary()) {
        const qsizetype before = characters.toPreviousBoundary();
        if (before > start) cut = before;
    }
    return cut;
}

}  // namespace

LinePieces::LinePieces(QString source) : source_(std::move(source)) {
    const qsizetype n = source_.size();
    // Most texts have no long line: nothing to break, nothing copied.
    bool anyLong = false;
    for (qsizetype lineStart = 0; lineStart < n && !anyLong;) {
        qsizetype lineEnd = source_.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = n;
        anyLong = lineEnd - lineStart > kPieceLength;
        lineStart = lineEnd + 1;
    }
    if (!anyLong) {
        shown_ = source_;
        return;
    }
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, source_);
    shown_.reserve(n + n / kPieceLength + 1);
    for (qsizetype lineStart = 0; lineStart <= n;) {
        qsizetype lineEnd = source_.indexOf(QLatin1Char('\n'), lineStart);
        const bool last = lineEnd < 0;
        if (last) lineEnd = n;
        for (qsizetype at = lineStart; at < lineEnd;) {
            const qsizetype to = pieceEnd(source_, characters, at, lineEnd);
            if (at > lineStart) {
                breaks_.push_back(shown_.size());
                shown_ += QLatin1Char('\n');
            }
            shown_ += QStringView(source_).mid(at, to - at);
            at = to;
        }
        if (last) break;
        shown_ += QLatin1Char('\n');
        lineStart = lineEnd + 1;
    }
}

qsizetype LinePieces::breaksBefore(qsizetype shownPosition) const {
    return std::lower_bound(breaks_.begin(), breaks_.end(), shownPosition) - breaks_.begin();
}

qsizetype LinePieces::toSource(qsizetype shownPosition) const {
    return shownPosition - breaksBefore(shownPosition);
}

qsizetype LinePieces::toShown(qsizetype sourcePosition) const {
    // The k-th inserted line feed (from 0) lies before source position
    // breaks_[k] - k; count those at or before the position.
    std::size_t low = 0, high = breaks_.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (breaks_[mid] - qsizetype(mid) <= sourcePosition)
            low = mid + 1;
        else
            high = mid;
    }
    return sourcePosition + qsizetype(low);
}

bool LinePieces::continuesLine(qsizetype shownParagraphStart) const {
    return shownParagraphStart > 0 &&
           std::binary_search(breaks_.begin(), breaks_.end(), shownParagraphStart - 1);
}

QString LinePieces::sourceBetween(qsizetype shownFrom, qsizetype shownTo) const {
    const qsizetype from = toSource(std::min(shownFrom, shownTo));
    const qsizetype to = toSource(std::max(shownFrom, shownTo));
    return source_.mid(from, to - from);
}

}  // namespace tarnix::preview

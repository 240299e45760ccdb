// LinePieces: a text as a text view shows it when some of its lines are too
// long to lay out at once. Laying out one paragraph costs time in its whole
// length, so a line of 200,000 characters would hold the main thread for
// seconds; shown as paragraphs of at most kPieceLength units each (broken
// after a space near the end of a piece where there is one, never inside a
// character), only the visible pieces are laid out. The breaks exist only in
// the view: positions map between the source text and the shown one, and
// what is copied or found is the source. Pure value.
#pragma once

#include <QString>

#include <vector>

namespace tarnix::preview {

class LinePieces {
  public:
    static constexpr qsizetype kPieceLength = 1000;  // UTF-16 units

    LinePieces() = default;
    explicit LinePieces(QString source);

    const QString& source() const { return source_; }
    const QString& shown() const { return shown_; }
    bool isBroken() const { return !breaks_.empty(); }
    // The shown positions of the inserted line feeds.
    const std::vector<qsizetype>& breaks() const { return breaks_; }

    qsizetype toShown(qsizetype sourcePosition) const;
    // An inserted line feed maps to the source position after it.
    qsizetype toSource(qsizetype shownPosition) const;
    // How many inserted line feeds lie before a shown position.
    qsizetype breaksBefore(qsizetype shownPosition) const;
    // Whether the shown paragraph starting at this position continues a line.
    bool continuesLine(qsizetype shownParagraphStart) const;
    // The source text between two shown positions.
    QString sourceBetween(qsizetype shownFrom, qsizetype shownTo) const;

  private:
    QString source_;
    QString shown_;
    std::vector<qsizetype> breaks_;
};

}  // namespace tarnix::preview

/*
 * Turns one source's coverage record into a line of text. The strategy picks the phrase around the
 * title and the passage counts, then the counters and flags add notes in a fixed order. The record
 * is only read here, and the numbers follow the default locale.
 */
#include "assist/sources/assist_coverage.h"

#include <QLocale>
#include <QStringList>

namespace tarnix::assist {

QString AssistSourceCoverage::summary() const {
    const QLocale locale;
    const QString s = locale.toString(sentPassages);
    const QString n = locale.toString(totalPassages);
    QString text;
    switch (strategy) {
        case Strategy::all:
            // A source of one passage says just "(all)", which avoids "all 1 passages".
            text = totalPassages == 1
                       ? sourceTitle + QStringLiteral(" (all)")
                       : sourceTitle + QStringLiteral(" (all ") + n + QStringLiteral(" passages)");
            break;
        case Strategy::matched:
            text = sourceTitle + QStringLiteral(" (") + s + QStringLiteral(" of ") + n +
                   QStringLiteral(" passages, matched to the question)");
            break;
        case Strategy::leading:
            text = sourceTitle + QStringLiteral(" (first ") + s + QStringLiteral(" of ") + n +
                   QStringLiteral(" passages; none matched the question)");
            break;
        case Strategy::pinned:
            text = sourceTitle + QStringLiteral(" (") + s + QStringLiteral(" of ") + n +
                   QStringLiteral(" passages, in order)");
            break;
        case Strategy::kept:
            text = sourceTitle + QStringLiteral(" (") + s + QStringLiteral(" of ") + n +
                   QStringLiteral(" passages)");
            break;
    }
    QStringList notes;
    if (keptCited >= 1) notes << QStringLiteral("kept the passages just cited");
    // One and several need different wording, and zero adds no note.
    if (droppedCited == 1)
        notes << QStringLiteral("1 passage just cited did not fit");
    else if (droppedCited >= 2)
        notes << locale.toString(droppedCited) + QStringLiteral(" passages just cited did not fit");
    if (keptOpenPassage) notes << QStringLiteral("kept the passage open in the inspector");
    if (droppedOpenPassage)
        notes << QStringLiteral("the passage open in the inspector did not fit");
    if (askedAboutPage) notes << QStringLiteral("asked about this page");
    if (droppedPagePassages == 1)
        notes << QStringLiteral("1 passage of this page did not fit");
    else if (droppedPagePassages >= 2)
        notes << locale.toString(droppedPagePassages) +
                     QStringLiteral(" passages of this page did not fit");
    if (notes.isEmpty()) return text;
    // Notes follow the phrase after semicolons: a fully sent source "Report" with 4 passages and
    // `askedAboutPage` set gives "Report (all 4 passages); asked about this page".
    return text + QStringLiteral("; ") + notes.join(QStringLiteral("; "));
}

}  // namespace tarnix::assist

/*
 * Derives everything a finished report shows from its stored fields: a sentence on what was
 * compared, a summary with counts, and the plain-text checklist. The checklist starts with the
 * description and the summary, adds the report-wide lines, and then gives one block per
 * requirement. Nothing is cached, so each call reflects the fields as they are at that moment.
 */
#include "assist/check/check_report.h"

#include <QStringList>

#include <algorithm>

namespace tarnix::assist {
namespace {

QString quoted(const QString& s) {
    return u"“"_qs + s + u"”"_qs;
}

// "Met", "Not met", "Needs review" and the checklist's marks, by status.
QString statusWord(AssistCheckReport::Status status) {
    // Indexed by the enum's value, so the entries must keep the order met, notMet, needsReview. A
    // new status needs an entry here and in mark().
    static constexpr const char16_t* words[] = {u"Met", u"Not met", u"Needs review"};
    return QString::fromUtf16(words[int(status)]);
}

QString mark(AssistCheckReport::Status status) {
    static constexpr const char16_t* marks[] = {u"✓", u"✗", u"?"};
    return QString::fromUtf16(marks[int(status)]);
}

}  // namespace

// Flattens the findings in order, so reordering findings or their evidence shifts the indexes by
// which entries are addressed. With two entries in the first finding, the second finding's first
// entry has index 2.
std::vector<AssistCheckReport::Evidence> AssistCheckReport::Result::evidence() const {
    std::vector<Evidence> out;
    for (const Finding& f : findings) out.insert(out.end(), f.evidence.begin(), f.evidence.end());
    return out;
}

// Counts by each result's own status, not by the statuses of its findings.
int AssistCheckReport::count(Status status) const {
    return int(std::count_if(results.begin(), results.end(),
                             [&](const Result& r) { return r.status == status; }));
}

QString AssistCheckReport::description() const {
    if (draft)
        return u"Requirements check by Tarnix of "_qs + quoted(draft->title) +
               u" against the brief "_qs + quoted(brief.title) + u", on "_qs + today + u'.';
    return u"Requirements read by Tarnix from the brief "_qs + quoted(brief.title) + u", on "_qs +
           today + u". No draft was chosen, so only what needs no draft was checked."_qs;
}

QString AssistCheckReport::summary() const {
    // An empty brief also has no results, so the two cases are told apart here: one asks for text,
    // the other explains what the reader looks for.
    if (results.empty()) {
        if (brief.isEmpty)
            return quoted(brief.title) +
                   u" is empty. Paste or type the brief into it, or choose another text as the brief."_qs;
        return u"No requirements found in "_qs + quoted(brief.title) +
               u". Tarnix looks for numbered or bulleted items, and for sentences with must, "
               u"should, "
               "required, include, at least or no more than, word, character or page limits, file "
               "types and names, and due or closing dates."_qs;
    }
    // A status with no results adds no part, so three met and one not met give "3 met, 1 not met"
    // with no mention of review.
    QStringList parts;
    if (const int k = count(Status::met)) parts << u"%1 met"_qs.arg(k);
    if (const int k = count(Status::notMet)) parts << u"%1 not met"_qs.arg(k);
    if (const int k = count(Status::needsReview))
        parts << (k == 1 ? u"1 needs review"_qs : u"%1 need review"_qs.arg(k));
    const qsizetype n = qsizetype(results.size());
    QString out = QString::number(n) + (n == 1 ? u" requirement: "_qs : u" requirements: "_qs) +
                  parts.join(u", "_qs) + u'.';
    if (!issues.empty()) {
        const qsizetype i = qsizetype(issues.size());
        out += u" The brief has "_qs + QString::number(i) +
               (i == 1 ? u" duplicated or conflicting instruction."_qs
                       : u" duplicated or conflicting instructions."_qs);
    }
    return out;
}

// Lines within a block are joined by one line break and blocks by a blank line, so the head and
// each requirement stand apart.
QString AssistCheckReport::text() const {
    QStringList head{description(), summary()};
    for (const QString& issue : issues) head << u"Instructions to check: "_qs + issue;
    for (const QString& rule : rules) head << rule;
    // The documents line appears only when some requirement checks a file name; an empty list is
    // then stated outright rather than left out.
    if (checksFiles)
        head << (documents.empty()
                     ? u"No documents in the context besides the brief."_qs
                     : u"Documents in the context: "_qs +
                           QStringList(documents.begin(), documents.end()).join(u", "_qs) + u'.');
    // The number is part of the fixed text; the report itself carries only the flag.
    if (capped) head << u"Only the first 300 requirements were read."_qs;

    QStringList blocks{head.join(u'\n')};
    for (const Result& r : results) {
        QStringList lines{r.requirement.label() + u" · "_qs + statusWord(r.status) +
                              u" · brief "_qs + r.requirement.location,
                          u"Requirement: "_qs + r.requirement.text};
        for (const Finding& f : r.findings) {
            QString line = mark(f.status) + u' ' + f.text;
            if (!f.evidence.empty()) {
                QStringList labels;
                for (const Evidence& e : f.evidence) labels << e.label;
                line += u" ("_qs + labels.join(u"; "_qs) + u')';
            }
            lines << line;
        }
        for (const QString& note : r.requirement.notes) lines << u"Note: "_qs + note;
        blocks << lines.join(u'\n');
    }
    return blocks.join(u"\n\n"_qs);
}

}  // namespace tarnix::assist

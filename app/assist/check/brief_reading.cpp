// Which units of a brief become requirements, their checks, and how the
// requirements relate (repeats and conflicts).
#include <QSet>

#include <algorithm>

#include "assist/check/brief_reader.h"
#include "assist/check/brief_rules.h"

namespace tarnix::assist {

using namespace check_rules;

namespace {

using Check = AssistRequirement::Check;
using Unit = AssistBriefReader::Unit;

// The words of a requirement: lower case, letters and numbers only.
QString repeatKey(const QString& text) {
    // Two texts repeat each other when their keys are equal: "Submit: one PDF!" and "submit one
    // pdf" both give "submit one pdf". Any other character ends a word, so "2,000" becomes the two
    // words "2 000". Text without a letter or number gives an empty key, which `relate` skips.
    QStringList words;
    QString word;
    const QString lowered = lower(text);
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        const char32_t c = codePointAt(lowered, i);
        // A code point above 0xFFFF takes two UTF-16 units. Both must be copied together and
        // stepped over together, or the second half would be read as a character of its own.
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (isLetterOrNumber(c)) {
            word += QStringView(lowered).mid(i, width);
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
        // The loop's own increment adds the remaining one.
        i += width - 1;
    }
    // A word that runs to the end of the text has no separator after it to store it.
    if (!word.isEmpty()) words << word;
    return words.join(u' ');
}

QString curly(const QString& name) {
    return u"“"_qs + name + u"”"_qs;
}

// Works for any limit with optional `min`, `max` and `target`. Maxima of 2,000 and 1,500 conflict,
// and so do a minimum of 2,000 and a maximum of 1,500, whichever side holds which. A minimum of
// 500 and a maximum of 2,000 can both be met, so they don't. Targets are compared only when
// neither side has a bound.
bool conflictingBounds(const auto& a, const auto& b) {
    if (a.max && b.max && *a.max != *b.max) return true;
    if (a.min && b.min && *a.min != *b.min) return true;
    if (a.min && b.max && *a.min > *b.max) return true;
    if (b.min && a.max && *b.min > *a.max) return true;
    return !a.min && !a.max && !b.min && !b.max && a.target && b.target && *a.target != *b.target;
}

// Collects what `relate` finds: notes go straight into the requirements, issues are kept here
// until `take`. It holds a reference and addresses requirements by index, so the vector must
// outlive it and keep its order meanwhile.
class Relations {
  public:
    explicit Relations(std::vector<AssistRequirement>& requirements) : rs_(requirements) {}

    void note(std::size_t r, const QString& text, bool conflict) {
        auto& notes = rs_[r].notes;
        // Several pairs of checks can lead to the same sentence about the same requirement, which
        // is then listed once.
        if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
        // Set even when the note was already there, and not cleared by later notes that are no
        // conflict.
        if (conflict) rs_[r].conflicting = true;
    }
    void issue(const QString& text) {
        // The set answers whether a text was seen; the vector keeps the order in which issues were
        // found.
        if (seen_.contains(text)) return;
        seen_.insert(text);
        issues_.push_back(text);
    }
    QString label(std::size_t r) const { return rs_[r].label(); }
    // Moves the list out, so call it once, after the last issue.
    std::vector<QString> take() { return std::move(issues_); }

    // a and b contradict each other: each gets a conflict note naming the
    // other ("Conflicts with R3" + `aboutB` + "; ask which applies.").
    void conflict(std::size_t a, std::size_t b, const QString& aboutB, const QString& aboutA,
                  const QString& issueText) {
        // The descriptions cross over: the note on `a` quotes what `b` says, and the other way
        // round.
        note(a, u"Conflicts with "_qs + label(b) + aboutB + u"; ask which applies."_qs, true);
        note(b, u"Conflicts with "_qs + label(a) + aboutA + u"; ask which applies."_qs, true);
        issue(issueText);
    }

    // Two limits of one kind ("word limit for “Methods”", "page limit"):
    // the same one given again, or two that contradict each other.
    template <class Limit>
    void limits(std::size_t a, std::size_t b, bool laterNew, const Limit& x, const Limit& y,
                const QString& what, const QString& whatPlural, const QString& descA,
                const QString& descB) {
        // Equal means all three values agree, including those that are absent. Limits that differ
        // but can both be met, such as a minimum of 500 and a maximum of 2,000, pass through both
        // branches without a note.
        if (x.min == y.min && x.max == y.max && x.target == y.target) {
            // Equal limits within one requirement, or in a requirement already marked as a repeat,
            // add no news.
            if (!laterNew) return;
            note(b, u"Gives the same "_qs + what + u" as "_qs + label(a) + u'.', false);
            // One description is enough here, since both limits have the same values.
            issue(label(a) + u" and "_qs + label(b) + u" give the same "_qs + what + u" ("_qs +
                  descA + u")."_qs);
        } else if (conflictingBounds(x, y)) {
            conflict(a, b, u", which says "_qs + descB, u", which says "_qs + descA,
                     u"Conflicting "_qs + whatPlural + u": "_qs + label(a) + u" says "_qs + descA +
                         u", "_qs + label(b) + u" says "_qs + descB + u'.');
        }
    }

  private:
    std::vector<AssistRequirement>& rs_;
    std::vector<QString> issues_;
    QSet<QString> seen_;
};

}  // namespace

std::vector<Check> AssistBriefReader::checks(QStringView text, std::optional<QStringView> heading) {
    std::vector<Check> out;
    // The order in which checks are added here is the order in which `relate` later pairs them,
    // and so affects the order of notes and issues.
    for (AssistLengthLimit& l : lengthLimits(text)) out.push_back(Check::length(std::move(l)));
    if (const auto pages = pageLimits(text)) out.push_back(Check::pages(*pages));
    const FileNames names = fileNames(text);
    for (const QString& n : names.names) out.push_back(Check::fileName(n));
    // Types are read from the text left after file names are taken out. Otherwise the ending of a
    // named file such as "essay.docx" could also count as an accepted type.
    if (auto types = fileTypes(names.rest, heading))
        out.push_back(Check::fileType(std::move(*types)));
    const std::vector<QString> headings = sections(text, heading);
    for (const QString& s : headings) out.push_back(Check::section(s));
    // A quoted text that was already taken as a section heading, ignoring case, isn't asked for a
    // second time as a phrase.
    for (const QString& p : phrases(text))
        if (std::none_of(headings.begin(), headings.end(),
                         [&](const QString& s) { return equalIgnoringCase(s, p); }))
            out.push_back(Check::phrase(p));
    for (const AssistBriefDate& d : dates(text)) out.push_back(Check::date(d));
    return out;
}

std::optional<AssistBrief> AssistBriefReader::read(const AssistCheckInput& input,
                                                   const std::function<bool()>& isCancelled) {
    // Input without pages is passed on as an empty span.
    const std::vector<AssistTextLine> lines = AssistTextLines::lines(
        input.text, input.pages ? std::span<const AssistPageSpan>(*input.pages)
                                : std::span<const AssistPageSpan>());
    // No value here means cancelled, which is different from a brief with no units.
    const auto units = AssistBriefReader::units(input.text, lines, isCancelled);
    if (!units) return std::nullopt;
    const AssistComparisonInput cited{input.id, input.title, input.revision, input.text,
                                      input.pages};

    AssistBrief brief;
    for (std::size_t n = 0; n < units->size(); ++n) {
        // Polls at units 0, 32, 64 and so on. The callback may be empty, so it is tested before it
        // is called.
        if (n % 32 == 0 && isCancelled && isCancelled()) return std::nullopt;
        const Unit& unit = (*units)[n];
        // Tested before the patterns run, so an overlong unit costs no matching and takes no id. A
        // unit of exactly 2,000 UTF-16 units is still read.
        if (unit.text.size() > maxUnitLength) continue;
        // Only list items are read in the light of their heading; sentences and headings are
        // checked on their own text. The view points into `units`, which lives until the end of
        // the function.
        const std::optional<QStringView> heading = unit.kind == Unit::Kind::item && unit.heading
                                                       ? std::optional<QStringView>(*unit.heading)
                                                       : std::nullopt;
        std::vector<Check> found = checks(unit.text, heading);
        // Whether the unit is cued is asked only where it decides.
        const auto cued = [&] { return isCued(unit.text) || isImperative(unit.text); };
        bool becomes = false;
        switch (unit.kind) {
            case Unit::Kind::item:
                becomes = true;
                break;
            case Unit::Kind::sentence:
                // A check is reason enough; only a sentence without one has to sound like a
                // demand.
                becomes = !found.empty() || cued();
                break;
            case Unit::Kind::heading:
                // Most headings merely name a topic. Without a check, a heading counts only if it
                // has at least three pieces, doesn't end in a colon and is cued, so a two-word
                // title is passed over.
                becomes = !found.empty() || (pieces(unit.text, u' ').size() >= 3 &&
                                             !unit.text.endsWith(u':') && cued());
                break;
        }
        if (!becomes) continue;
        // Tested only once a unit has qualified, so `capped` means that a 301st requirement was
        // really there. A brief with exactly 300 leaves it false.
        if (int(brief.requirements.size()) >= maxRequirements) {
            brief.capped = true;
            break;
        }
        AssistRequirement r;
        // Counted from the requirements kept so far, so units passed over leave no gap in the
        // numbering.
        r.id = int(brief.requirements.size()) + 1;
        r.text = unit.text;
        r.checks = std::move(found);
        if (!lines.empty()) {
            const auto span = AssistTextLines::linesOf(unit.range, lines);
            // If the range matches no line, the passage falls back to the first line; `lines`
            // isn't empty in this branch.
            const std::size_t first = span ? span->first : 0;
            const std::size_t last = span ? span->second : 0;
            r.location = AssistTextLines::label(lines[first], lines[last]);
            r.passage = AssistTextLines::passage(r.label(), cited, lines, first, last);
        } else {
            // With no lines to cite, the passage still says which source and revision it belongs
            // to, and the location stays unset.
            r.passage.id = r.label();
            r.passage.sourceID = input.id;
            r.passage.sourceTitle = input.title;
            r.passage.sourceRevision = input.revision;
        }
        brief.requirements.push_back(std::move(r));
    }
    // The last chance to stop: `relate` takes no callback and runs to its end once started.
    if (isCancelled && isCancelled()) return std::nullopt;
    brief.issues = relate(brief.requirements);
    return brief;
}

std::vector<QString> AssistBriefReader::relate(std::vector<AssistRequirement>& requirements) {
    Relations rel(requirements);
    const std::size_t count = requirements.size();

    // Pass 1: repeated requirements.
    std::vector<bool> isRepeat(count, false);
    // Maps each key to the first requirement that has it. The entry isn't replaced, so if R1, R4
    // and R7 are equal, both R4 and R7 are said to repeat R1.
    QHash<QString, std::size_t> firstWithKey;
    for (std::size_t b = 0; b < count; ++b) {
        const QString key = repeatKey(requirements[b].text);
        // Otherwise all texts made only of punctuation would count as repeats of one another.
        if (key.isEmpty()) continue;
        const auto it = firstWithKey.constFind(key);
        if (it == firstWithKey.constEnd()) {
            firstWithKey.insert(key, b);
            continue;
        }
        // Keeps pass 2 from also reporting each equal limit or date of a repeated requirement.
        // Conflicts are still reported for it.
        isRepeat[b] = true;
        rel.note(b, u"Repeats "_qs + rel.label(*it) + u'.', false);
        rel.issue(rel.label(b) + u" repeats "_qs + rel.label(*it) + u'.');
    }

    // Pass 2: every pair of checks, in requirement and check order.
    // Each check's description is written once: pairs are many, checks few.
    struct Entry {
        std::size_t req;
        // Points into the requirement's own `checks`. Pass 2 changes only notes and conflict
        // marks, so the pointer stays valid; adding or removing checks during the pass would break
        // it.
        const Check* check;
        QString description;
    };
    std::vector<Entry> all;
    for (std::size_t r = 0; r < count; ++r)
        for (const Check& c : requirements[r].checks) {
            QString description;
            if (c.lengthLimit())
                description = c.lengthLimit()->description();
            else if (c.pageLimit())
                description = c.pageLimit()->description();
            else if (c.briefDate())
                description = c.briefDate()->description();
            all.push_back({r, &c, std::move(description)});
        }

    for (std::size_t i = 0; i < all.size(); ++i) {
        // Starting after `i` visits each pair once: five checks make ten pairs. As `all` is filled
        // in requirement order, `a` is never later than `b`, so "the same again" notes go to the
        // later one.
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const std::size_t a = all[i].req;
            const std::size_t b = all[j].req;
            const Check& A = *all[i].check;
            const Check& B = *all[j].check;
            const QString& descA = all[i].description;
            const QString& descB = all[j].description;
            if (A.kind() != B.kind()) continue;
            const QString la = rel.label(a);
            const QString lb = rel.label(b);
            // Whether `b` may be told that it says the same again: it must be another requirement
            // and not a repeat as a whole.
            const bool laterNew = a != b && !isRepeat[b];
            switch (A.kind()) {
                case Check::Case::length: {
                    const AssistLengthLimit& x = *A.lengthLimit();
                    const AssistLengthLimit& y = *B.lengthLimit();
                    // Words aren't compared with characters, nor a limit for the abstract with one
                    // for the whole text. Two unclear scopes may be about different things, so
                    // their limits aren't compared even though the scopes are equal.
                    if (x.unit != y.unit || x.scope != y.scope ||
                        x.scope.kind() == AssistLengthLimit::Scope::Case::unclear)
                        break;
                    const QString unitWord =
                        x.unit == AssistLengthLimit::Unit::words ? u"word"_qs : u"character"_qs;
                    const QString part = x.scope.kind() == AssistLengthLimit::Scope::Case::part
                                             ? u" for "_qs + curly(x.scope.name())
                                             : QString();
                    rel.limits(a, b, laterNew, x, y, unitWord + u" limit"_qs + part,
                               unitWord + u" limits"_qs + part, descA, descB);
                    break;
                }
                case Check::Case::pages:
                    // Page limits are compared without regard to scope.
                    rel.limits(a, b, laterNew, *A.pageLimit(), *B.pageLimit(), u"page limit"_qs,
                               u"page limits"_qs, descA, descB);
                    break;
                case Check::Case::fileType: {
                    const auto& x = *A.fileTypes();
                    const auto& y = *B.fileTypes();
                    // One common extension is enough to satisfy both: ".docx or .pdf" agrees with
                    // ".pdf", while ".docx" alone conflicts with it.
                    const bool shared = std::any_of(x.begin(), x.end(), [&](const QString& e) {
                        return std::find(y.begin(), y.end(), e) != y.end();
                    });
                    if (shared) break;
                    rel.conflict(a, b, u", which asks for "_qs + typeList(y),
                                 u", which asks for "_qs + typeList(x),
                                 u"Conflicting file types: "_qs + la + u" asks for "_qs +
                                     typeList(x) + u", "_qs + lb + u" for "_qs + typeList(y) +
                                     u'.');
                    break;
                }
                case Check::Case::fileName:
                    // The same name again earns a note but no issue, and different names are no
                    // conflict, since a brief may ask for several files.
                    if (laterNew && equalIgnoringCase(*A.text(), *B.text()))
                        rel.note(b, u"Names the same file as "_qs + la + u'.', false);
                    break;
                case Check::Case::section:
                    if (laterNew && equalIgnoringCase(*A.text(), *B.text()))
                        rel.note(b, u"Asks for the same heading as "_qs + la + u'.', false);
                    break;
                // Phrases aren't related to each other, as one text can contain them all.
                case Check::Case::phrase:
                    break;
                case Check::Case::date: {
                    const AssistBriefDate& x = *A.briefDate();
                    const AssistBriefDate& y = *B.briefDate();
                    using K = AssistBriefDate::Kind;
                    // A date marked as an alternative isn't held against another, and dates of
                    // kind `other` are left out as well.
                    if (x.alternative || y.alternative) break;
                    if (x.kind == K::other || y.kind == K::other) break;
                    if (x.kind == y.kind) {
                        const QString k = x.kind == K::due ? u"due date"_qs : u"closing date"_qs;
                        // A missing year or hour agrees with any: "12 March" matches 12 March of a
                        // given year. If both give an hour, a missing minute counts as zero, so 17
                        // and 17:00 are the same while 17:30 differs.
                        const bool same =
                            x.month == y.month && x.day == y.day &&
                            (!x.year || !y.year || *x.year == *y.year) &&
                            (!x.hour || !y.hour ||
                             (*x.hour == *y.hour && x.minute.value_or(0) == y.minute.value_or(0)));
                        if (same) {
                            if (laterNew) {
                                rel.note(b, u"Repeats the "_qs + k + u" in "_qs + la + u'.', false);
                                rel.issue(la + u" and "_qs + lb + u" both give the "_qs + k +
                                          u" ("_qs + descA + u")."_qs);
                            }
                        } else {
                            rel.conflict(a, b, u", which gives the "_qs + k + u" as "_qs + descB,
                                         u", which gives the "_qs + k + u" as "_qs + descA,
                                         u"Conflicting "_qs + k + u"s: "_qs + la + u" says "_qs +
                                             descA + u", "_qs + lb + u" says "_qs + descB + u'.');
                        }
                        break;
                    }
                    // From here on one date is taken as due and the other as closing. Either may
                    // come first in the brief, so the two are sorted into roles, with `d` and `c`
                    // as their requirements.
                    const bool xDue = x.kind == K::due;
                    const AssistBriefDate& due = xDue ? x : y;
                    const AssistBriefDate& closing = xDue ? y : x;
                    const std::size_t d = xDue ? a : b;
                    const std::size_t c = xDue ? b : a;
                    const auto dueKey = due.sortKey();
                    const auto closingKey = closing.sortKey();
                    // Only a closing date strictly before the due date is a conflict: closing on
                    // 10 May with work due on 12 May is reported, the same day or the reverse
                    // order isn't. A date without a sort key can't be ordered, so the pair is left
                    // alone.
                    if (!dueKey || !closingKey || !(*closingKey < *dueKey)) break;
                    // Each note quotes the other date, so the description is chosen by which side
                    // is due.
                    rel.note(d,
                             u"This due date is after the closing date in "_qs + rel.label(c) +
                                 u" ("_qs + (xDue ? descB : descA) + u"); ask which applies."_qs,
                             true);
                    rel.note(c,
                             u"This closing date is before the due date in "_qs + rel.label(d) +
                                 u" ("_qs + (xDue ? descA : descB) + u"); ask which applies."_qs,
                             true);
                    // Worded from the due date's side whichever came first, so here the due date's
                    // own description leads.
                    rel.issue(u"The due date in "_qs + rel.label(d) + u" ("_qs +
                              (xDue ? descA : descB) + u") is after the closing date in "_qs +
                              rel.label(c) + u" ("_qs + (xDue ? descB : descA) + u")."_qs);
                    break;
                }
            }
        }
    }
    // Issues about repeated requirements come first, then those from the pairs.
    return rel.take();
}

}  // namespace tarnix::assist

/*
 * Two commands that share one way of reading files: the first prints the requirements found in a
 * brief, the second checks a brief, with or without a draft, and prints the report. Both turn a
 * file into a check input first and give up with status 2 when that yields nothing. The text
 * helpers serve the first command and put each kind of check into one line.
 */
#include "assist/tool/check_commands.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <memory>

#include "assist/check/brief_reader.h"
#include "assist/check/check_model.h"
#include "assist/check/draft_checker.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {
namespace {

QString scopeText(const AssistLengthLimit::Scope& scope) {
    switch (scope.kind()) {
        case AssistLengthLimit::Scope::Case::part:
            return u"for “"_qs + scope.name() + u"”"_qs;
        case AssistLengthLimit::Scope::Case::whole:
            return u"whole text"_qs;
        case AssistLengthLimit::Scope::Case::unclear:
            // Leaves the switch for the shared return below. There is no default case, so a
            // compiler can warn when a new scope is added and not handled.
            break;
    }
    return u"scope unclear"_qs;
}

QString checkText(const AssistRequirement::Check& check) {
    using C = AssistRequirement::Check::Case;
    // Each case reads the accessor that belongs to its kind and dereferences it without a test, so
    // a check must carry the value its kind promises. A new kind needs its own case here, or it
    // prints as an empty line.
    switch (check.kind()) {
        case C::length: {
            const AssistLengthLimit& l = *check.lengthLimit();
            // The parts are appended in a fixed order: the limit, its scope, what is not counted,
            // then the note on spaces. A limit on the whole text that leaves out two parts reads
            // "length: …, whole text, not counting A, B".
            QString s = u"length: "_qs + l.description() + u", "_qs + scopeText(l.scope);
            if (!l.excluded.empty())
                s += u", not counting "_qs +
                     QStringList(l.excluded.begin(), l.excluded.end()).join(u", "_qs);
            if (l.excludesSpaces) s += u", without spaces"_qs;
            return s;
        }
        case C::pages:
            return u"pages: "_qs + check.pageLimit()->description();
        case C::fileType:
            return u"file type: "_qs + AssistBriefReader::typeList(*check.fileTypes());
        case C::fileName:
            // A placeholder name is still printed, with a mark that it has to be filled in.
            return u"file name: "_qs + *check.text() +
                   (AssistBriefReader::isPlaceholder(*check.text()) ? u" (to fill in)"_qs
                                                                    : QString());
        case C::section:
            return u"heading: “"_qs + *check.text() + u"”"_qs;
        case C::phrase:
            return u"phrase: “"_qs + *check.text() + u"”"_qs;
        case C::date: {
            const AssistBriefDate& d = *check.briefDate();
            const QString kind = d.kind == AssistBriefDate::Kind::due       ? u"due date"_qs
                                 : d.kind == AssistBriefDate::Kind::closing ? u"closing date"_qs
                                                                            : u"date"_qs;
            QString s = kind + u": "_qs + d.description();
            // A date that can be read two ways also shows the other reading: day 4 and month 3
            // give "(or day 4 of month 3)". Spelling out day and month keeps the second reading
            // from being ambiguous as well.
            if (d.alternative)
                s += u" (or day %1 of month %2)"_qs.arg(d.alternative->day)
                         .arg(d.alternative->month);
            return s;
        }
    }
    return {};
}

}  // namespace

std::optional<AssistCheckInput> readCheckInput(const QString& path, QTextStream& err) {
    // No refusal flag is passed, so a refused document and an unreadable file look the same to the
    // callers.
    const std::optional<AssistSource> source = readDocument(path, err);
    if (!source) return std::nullopt;
    return AssistCheckModel::input(*source);
}

int runBrief(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.size() != 1) {
        err << "usage: tarnix-assist brief FILE\n";
        return 2;
    }
    const std::optional<AssistCheckInput> input = readCheckInput(arguments.front(), err);
    if (!input) return 2;
    const std::optional<AssistBrief> brief = AssistBriefReader::read(*input, [] { return false; });
    if (!brief) return 2;
    const auto count = brief->requirements.size();
    out << input->title << ": " << count << (count == 1 ? " requirement" : " requirements") << "\n";
    for (const AssistRequirement& r : brief->requirements) {
        out << r.label() << "\t" << r.location << "\t" << r.text
            << (r.conflicting ? "\t(conflicting)" : "") << "\n";
        // Checks and notes are indented by a tab under their requirement, which itself starts with
        // its label at the margin.
        for (const auto& c : r.checks) out << "\t" << checkText(c) << "\n";
        for (const QString& n : r.notes) out << "\tnote: " << n << "\n";
    }
    if (!brief->issues.empty()) {
        out << "Issues:\n";
        for (const QString& issue : brief->issues) out << "\t" << issue << "\n";
    }
    if (brief->capped)
        out << "Stopped after " << AssistBriefReader::maxRequirements << " requirements.\n";
    // Issues, conflicts and a capped list are part of the output and do not change the status.
    return 0;
}

int runCheck(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    if (arguments.isEmpty() || arguments.size() > 2) {
        err << "usage: tarnix-assist check BRIEF [DRAFT]\n";
        return 2;
    }
    const std::optional<AssistCheckInput> brief = readCheckInput(arguments.front(), err);
    if (!brief) return 2;
    std::optional<AssistCheckInput> draft;
    std::vector<QString> documents;
    if (arguments.size() == 2) {
        draft = readCheckInput(arguments.back(), err);
        if (!draft) return 2;
        // The list holds the draft's file name, or stays empty when a brief is checked alone.
        documents.push_back(*draft->fileName);
    }
    // createDefault hands over a new object that the caller must delete, hence the owning pointer;
    // the checker borrows it by reference.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    // The current time and the machine's time zone are passed in rather than looked up by the
    // checker, so the report for the same files may change with the day and the place it is run.
    const auto report = AssistDraftChecker::check(*brief, draft, documents, icu::Calendar::getNow(),
                                                  *zone, [] { return false; });
    if (!report) return 2;
    out << report->text() << "\n";
    // Says that the check was carried out, not that the draft met the brief; the result is in the
    // printed report.
    return 0;
}

}  // namespace tarnix::assist::tool

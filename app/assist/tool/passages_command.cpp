/*
 * Runs the passage pipeline once over files named on the command line. The arguments are parsed
 * first, then every file is read and cut into passages whose ids come from one running counter, so
 * an id names one passage across the whole run. The selection is made from those passages with
 * what the budget leaves after the fixed cost, and the estimate is computed from the same sources
 * and entries. An answer file is read last and its citations are held against the selected
 * passages, not against everything printed. Any failure ends the run with status 2.
 */
#include "assist/tool/passages_command.h"

#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assist/sources/citation_parser.h"
#include "assist/sources/fit_estimate.h"
#include "assist/sources/passage_retriever.h"
#include "assist/sources/passage_segmenter.h"
#include "assist/sources/text_units.h"
#include "assist/tool/read_document.h"

namespace tarnix::assist::tool {

namespace {

const char kUsage[] =
    "usage: tarnix-assist passages FILE... --question TEXT --budget N [--fixed-cost N] [--answer "
    "FILE]\n";

// The prompt's fixed cost as the developer states it (the prompt builder's
// own count belongs to the assistant session).
class StatedCost : public AssistPromptCost {
  public:
    // Ignores the question, the sources and the flag it is handed: the cost is the same number
    // whatever the prompt would hold.
    explicit StatedCost(qsizetype cost) : cost_(cost) {}
    qsizetype fixedCost(const QString&, std::span<const AssistSource>, bool) const override {
        return cost_;
    }

  private:
    qsizetype cost_;
};

struct Options {
    QStringList files;
    QString question;
    // -1 stands for "not given"; parse refuses negative numbers, so a parsed value cannot be
    // mistaken for it.
    qsizetype budget = -1;
    qsizetype fixedCost = 0;
    // Kept apart from an empty path: the option given at all makes runPassages read the file.
    std::optional<QString> answerFile;
};

std::optional<Options> parse(const QStringList& arguments, QTextStream& err) {
    Options o;
    bool haveQuestion = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool takesValue =
            a == u"--question" || a == u"--budget" || a == u"--fixed-cost" || a == u"--answer";
        // Checked before the branches below step to the next argument, so their ++i cannot run
        // past the end.
        if (takesValue && i + 1 >= arguments.size()) {
            err << a << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        if (a == u"--question") {
            o.question = arguments[++i];
            haveQuestion = true;
        } else if (a == u"--budget" || a == u"--fixed-cost") {
            bool ok = false;
            // After the step, `a` still refers to the option's name, which the message and the
            // choice of field below rely on.
            const qsizetype n = arguments[++i].toLongLong(&ok);
            if (!ok || n < 0) {
                err << a << " takes a whole number of characters, not \"" << arguments[i] << "\"\n";
                return std::nullopt;
            }
            (a == u"--budget" ? o.budget : o.fixedCost) = n;
        } else if (a == u"--answer") {
            o.answerFile = arguments[++i];
        } else if (a.startsWith(u"--")) {
            // A file whose name starts with two dashes is taken for an option; one dash still
            // makes a file name.
            err << "unknown option " << a << "\n" << kUsage;
            return std::nullopt;
        } else {
            o.files << a;
        }
    }
    // Tested after the loop, so options and files may come in any order. An empty question passes
    // as long as the option was there.
    if (o.files.isEmpty() || !haveQuestion || o.budget < 0) {
        err << kUsage;
        return std::nullopt;
    }
    return o;
}

// The first 60 characters on one line.
QString opening(const QString& text) {
    QString line = text.left(60);
    // The cut counts UTF-16 units, so it can fall inside a surrogate pair; a leading half at the
    // end is dropped, leaving 59 units.
    if (line.size() == 60 && line.back().isHighSurrogate()) line.chop(1);
    for (QChar& c : line) {
        // Each break becomes one space, so a blank line between paragraphs shows as two spaces.
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85))
            c = u' ';
    }
    return line;
}

QString joined(const std::vector<QString>& ids) {
    QStringList list;
    for (const QString& id : ids) list << id;
    return list.isEmpty() ? QStringLiteral("none") : list.join(QStringLiteral(", "));
}

}  // namespace

int runPassages(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    const std::optional<Options> options = parse(arguments, err);
    if (!options) return 2;

    std::vector<AssistSource> sources;
    std::vector<PassageRetriever::SourcePassages> entries;
    int nextID = 0;
    for (const QString& path : options->files) {
        // Nothing has been printed on `out` yet, so an unreadable file leaves it empty.
        std::optional<AssistSource> read = readDocument(path, err);
        if (!read) return 2;
        AssistSource source = std::move(*read);
        source.characterCount = graphemeCount(source.text);
        source.fileSize = QFileInfo(path).size();
        const auto segments = PassageSegmenter::segment(source.text, source.pages);
        // The entry takes a copy of the source, so this must come before the move below. The
        // counter carries on from file to file: two passages in the first file make the next file
        // start at P3.
        entries.push_back({source, PassageSegmenter::passages(source, segments, nextID)});
        sources.push_back(std::move(source));
    }

    for (const auto& entry : entries) {
        out << entry.source.title << "\n";
        for (const AssistPassage& p : entry.passages)
            out << "  " << p.id << "\t" << p.lineLabel() << "\t" << opening(p.text) << "\n";
    }

    // A fixed cost above the budget leaves 0 rather than a negative count. A budget of 1045 with a
    // cost of 1000 leaves 45.
    const qsizetype characters = std::max<qsizetype>(0, options->budget - options->fixedCost);
    const PassageRetriever::Selection selection =
        PassageRetriever::select(entries, options->question, characters, {});
    out << "Coverage\n";
    for (const AssistSourceCoverage& coverage : selection.coverage)
        out << "  " << coverage.summary() << "\n";
    const StatedCost cost(options->fixedCost);
    // The estimate is given the whole budget with the cost beside it, while the selection above
    // got the difference.
    const AssistBudget budget{options->budget, 0};
    out << AssistFitEstimate::describe(options->question, sources, entries, budget, false, {}, cost)
               .value_or(QStringLiteral("(no estimate)"))
        << "\n";

    if (options->answerFile) {
        const std::optional<QString> answer = readText(*options->answerFile, err);
        // By now the passages, the coverage and the estimate are already on `out`, and they stay
        // there despite the status 2.
        if (!answer) return 2;
        std::unordered_set<QString> sent;
        std::unordered_map<QString, QString> texts;
        for (const AssistPassage& p : selection.passages) {
            sent.insert(p.id);
            texts.emplace(p.id, p.text);
        }
        const AssistCitations citations = CitationParser::validate(*answer, sent);
        out << "Valid: " << joined(citations.valid) << "\n";
        out << "Invalid: " << joined(citations.invalid) << "\n";
        // Judged by the passage texts, not just the ids, so an id can be listed both as valid and
        // as unsupported.
        out << "Unsupported: " << joined(CitationParser::unsupportedIDs(*answer, texts)) << "\n";
    }
    return 0;
}

}  // namespace tarnix::assist::tool

/*
 * Turns a source into numbered passages and later checks an answer's citations against the
 * passages it was given. passagesOf drives the first half: segmentsOf picks the cut by the
 * source's kind, PassageSegmenter numbers the result, and recognized lines are marked last.
 * citationsFor works from the passages kept in the turn, not from the sources, so later edits do
 * not change its result. Nothing is stored here; the running passage number belongs to the caller.
 */
#include "assist/session/session_passages.h"

#include <unordered_map>
#include <unordered_set>

#include "assist/reading/picture_text.h"
#include "assist/sources/citation_parser.h"

namespace tarnix::assist {

std::vector<PassageSegmenter::Segment> comparisonSegments(QStringView text) {
    std::vector<PassageSegmenter::Segment> segments;
    auto add = [&](qsizetype from, qsizetype to) {
        if (to <= from) return;
        PassageSegmenter::Segment s;
        s.range = {from, to - from};
        s.lineStart = 1 + static_cast<int>(text.first(from).count(u'\n'));
        s.lineEnd = s.lineStart + static_cast<int>(text.sliced(from, to - from).count(u'\n'));
        segments.push_back(s);
    };
    qsizetype from = 0;
    // Each search resumes after the two newlines just found. With three in a row, the third stays
    // at the start of the next block.
    for (qsizetype at = text.indexOf(u"\n\n"); at >= 0; at = text.indexOf(u"\n\n", from)) {
        add(from, at);
        from = at + 2;
    }
    add(from, text.size());
    return segments;
}

std::vector<PassageSegmenter::Segment> segmentsOf(const AssistSource& source) {
    switch (source.kind.kind()) {
        case AssistSourceKind::Case::comparison:
        case AssistSourceKind::Case::check:
            return comparisonSegments(source.text);
        // A calculation stays whole even if it holds blank lines, so one citation covers all of
        // it.
        case AssistSourceKind::Case::calculation: {
            PassageSegmenter::Segment whole;
            whole.lineStart = 1;
            whole.lineEnd = static_cast<int>(source.text.count(u'\n')) + 1;
            whole.range = {0, source.text.size()};
            return {whole};
        }
        default:
            return PassageSegmenter::segment(source.text, source.pages);
    }
}

std::vector<AssistPassage> passagesOf(const AssistSource& source, int& counter) {
    std::vector<AssistPassage> passages =
        PassageSegmenter::passages(source, segmentsOf(source), counter);
    if (source.ocrLines.empty()) return passages;
    return OCRLineEdit::mark(std::move(passages), source.ocrLines);
}

QString curlyQuoted(const QString& text) {
    return u'\u201C' + text + u'\u201D';
}

QString imageRefusalSentence(const QString& provider) {
    // The match is on the exact provider string; a backend that reports any other name gets the
    // server sentence at the end.
    if (provider == QLatin1StringView("On-device model"))
        return QStringLiteral("The on-device model does not accept images.");
    if (provider == QLatin1StringView("Ollama"))
        return QStringLiteral("Ollama does not accept images.");
    return QStringLiteral(
        "This server is not set to accept images (the checkbox in Settings \u203A Assist is "
        "off).");
}

AssistCitations citationsFor(const AssistTurn& turn) {
    std::unordered_set<QString> sent;
    std::unordered_map<QString, QString> texts;
    for (const AssistPassage& passage : turn.sentPassages) {
        sent.insert(passage.id);
        texts[passage.id] = passage.text;
    }
    AssistCitations citations = CitationParser::validate(turn.answer, sent);
    // Set after validate(), whose result replaces the whole object. This check needs the passages'
    // wording, while validate() needs only their IDs.
    citations.unsupported = CitationParser::unsupportedIDs(turn.answer, texts);
    return citations;
}

}  // namespace tarnix::assist

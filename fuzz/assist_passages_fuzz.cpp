// The assistant's passage segmenter and citation checker on arbitrary UTF-16
// (lone surrogates, every line terminator, marks in any shape): they must
// never crash or hang, every range they report lies inside the text, and
// segments come in text order without overlapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assist/sources/citation_parser.h"
#include "assist/sources/passage_segmenter.h"
#include "fuzz_text.h"

using namespace tarnix::assist;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkSegments(const std::vector<PassageSegmenter::Segment>& segments, qsizetype length) {
    qsizetype end = 0;
    for (const auto& s : segments) {
        require(s.range.location >= end && s.range.length > 0 && s.range.end() <= length);
        require(s.range.length <= PassageSegmenter::kMaxSpan);
        require(s.lineStart >= 1 && s.lineEnd >= s.lineStart);
        end = s.range.end();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = tarnix::fuzz::utf16Text(data, size);

    // The first units, read as numbers, keep a stretch separate and make pages.
    std::vector<TextRange> keep;
    if (text.size() >= 2)
        keep.push_back({text[0].unicode() % (text.size() + 1), text[1].unicode() % 64});
    const auto segments = PassageSegmenter::segment(text, keep);
    checkSegments(segments, text.size());
    if (text.size() >= 4) {
        std::vector<AssistPageSpan> pages(2);
        const qsizetype cut = text[2].unicode() % (text.size() + 1);
        pages[0].range = {0, cut};
        pages[1].number = 2;
        pages[1].range = {cut, text.size() - cut + (text[3].unicode() % 2)};  // maybe past the end
        pages[1].tableRanges.push_back({0, text[3].unicode() % 200});
        const auto paged = PassageSegmenter::segment(text, std::optional(pages));
        checkSegments(paged, text.size());
    }

    AssistSource source;
    source.text = text;
    int nextID = 0;
    const auto passages = PassageSegmenter::passages(source, segments, nextID);
    require(nextID == int(segments.size()));
    std::unordered_map<QString, QString> sent;
    std::unordered_set<QString> ids;
    for (const auto& p : passages) {
        sent.emplace(p.id, p.text);
        ids.insert(p.id);
    }

    for (const auto& reference : CitationParser::references(text))
        require(reference.range.location >= 0 && reference.range.end() <= text.size());
    for (const auto& sentence : CitationParser::sentences(text))
        require(sentence.range.location >= 0 && sentence.range.end() <= text.size());
    (void)CitationParser::validate(text, ids);
    for (const auto& mark : CitationParser::unsupportedMarks(text, sent))
        require(mark.range.location >= 0 && mark.range.end() <= text.size() && !mark.ids.empty());
    (void)CitationParser::quotations(text);
    (void)CitationParser::numberTokens(text);
    return 0;
}

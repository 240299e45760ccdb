// The pipeline's small pure helpers: how each kind of source is cut into
// passage segments, and the citation check stored with a finished turn.
#pragma once

#include <QStringView>

#include <vector>

#include "assist/sources/assist_turn.h"
#include "assist/sources/passage_segmenter.h"

namespace tarnix::assist {

// A comparison's or requirements check's text, one segment per block of
// lines (blocks are separated by a blank line).
std::vector<PassageSegmenter::Segment> comparisonSegments(QStringView text);

// A source's segments by its kind: comparisons and checks by block, a
// calculation as one segment, everything else by the segmenter with its pages.
std::vector<PassageSegmenter::Segment> segmentsOf(const AssistSource& source);

// A source's passages numbered after `counter`, which advances; those that
// hold a line the user corrected are marked so, with the recognized wording.
std::vector<AssistPassage> passagesOf(const AssistSource& source, int& counter);

// “Notes”: a title in the notices' curly quotes.
QString curlyQuoted(const QString& text);

// The sentence that says why a backend cannot take a picture without text.
QString imageRefusalSentence(const QString& provider);

// The citation check of a turn's answer against the passages sent with it.
AssistCitations citationsFor(const AssistTurn& turn);

}  // namespace tarnix::assist

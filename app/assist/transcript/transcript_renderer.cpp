/*
 * Turns an assistant turn into styled text for display and into plain text for copying. render()
 * stacks the question, a meta line, the answer and the footnotes; the parts after the meta line
 * bring their own leading line breaks, so a part that is left out leaves no gap. answer() lets
 * markdown() style the text first and then looks for citation marks in the result, since their
 * offsets must match the shown characters. Link::url() writes the internal links and Link::from()
 * reads them back, so the two must change together.
 */
#include "assist/transcript/transcript_renderer.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "assist/sources/citation_parser.h"
#include "assist/sources/text_units.h"
#include "preview/core/markdown_render.h"

namespace tarnix::assist {

namespace {

using Font = TranscriptFont;
using Color = TranscriptColor;
using Link = AssistTranscriptRenderer::Link;

// QUrl lowercases a scheme when it parses one, so this must stay lower case for from() and
// target() to match it.
const QString kScheme = QStringLiteral("tarnixassist");
// A footnote's excerpt is cut to this many characters.
constexpr qsizetype kExcerptCharacters = 90;

// The first `limit` user-perceived characters of the text, and whether it
// had more.
std::pair<QString, bool> firstCharacters(const QString& text, qsizetype limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit && finder.toNextBoundary() != -1) ++count;
    // count stays below limit only when the finder ran out of boundaries, and then the whole text
    // is kept. With limit 2, "abc" gives cut 2 and {"ab", true}; "ab" also gives cut 2, but that
    // is its size, so {"ab", false}.
    const qsizetype cut = count < limit ? text.size() : finder.position();
    if (cut < 0 || cut >= text.size()) return {text, false};
    return {text.first(cut), true};
}

// The passage text on one line, cut for a footnote.
QString excerpt(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    // i runs one past the last character so that the final piece is flushed too. Empty pieces are
    // dropped, so the two breaks in "a\n\nb" become one space.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i].unicode())) continue;
        if (i > start) pieces << text.sliced(start, i - start);
        start = i + 1;
    }
    QString joined = pieces.join(u' ');
    qsizetype from = 0;
    qsizetype to = joined.size();
    while (from < to && (joined[from] == u' ' || joined[from] == u'\t')) ++from;
    while (to > from && (joined[to - 1] == u' ' || joined[to - 1] == u'\t')) --to;
    // Trimming comes before the cut so that outer blanks do not use up the limit. The ellipsis is
    // extra: 91 characters become 90 and the ellipsis.
    joined = joined.sliced(from, to - from);
    auto [cut, longer] = firstCharacters(joined, kExcerptCharacters);
    return longer ? cut + u'\u2026' : cut;
}

// "[P3]" or "[P3], [P9]".
QString bracketed(std::span<const QString> ids) {
    QStringList out;
    for (const QString& id : ids) out << u'[' + id + u']';
    return out.join(QStringLiteral(", "));
}

QString linkLine(const AssistPassage& passage) {
    return u'[' + passage.id + QStringLiteral("] ") + passage.sourceTitle + QStringLiteral(", ") +
           passage.lineLabel();
}

}  // namespace

// ---- Links ----

QString Link::url() const {
    // The passage ID goes into the path as it is. from() wants exactly two path parts for a
    // passage, so an ID containing a slash would not be read back.
    const QString turnText = QString::fromStdString(turn.text());
    if (kind == Kind::passage)
        return kScheme + QStringLiteral("://passage/") + turnText + u'/' + passageID;
    return kScheme + QStringLiteral("://request/") + turnText;
}

std::optional<Link> Link::from(const QUrl& url) {
    if (!url.isValid() || url.scheme() != kScheme || url.host().isEmpty()) return std::nullopt;
    // The path "/UUID/P3" gives two parts, as the leading slash adds no empty one. An unknown
    // host, a wrong number of parts or a turn that does not parse as a UUID ends in nullopt.
    const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    const QString host = url.host();
    if (host == QLatin1StringView("passage") && parts.size() == 2) {
        if (const auto turn = Uuid::parse(parts[0].toStdString()))
            return Link::passage(*turn, parts[1]);
    } else if (host == QLatin1StringView("request") && parts.size() == 1) {
        if (const auto turn = Uuid::parse(parts[0].toStdString())) return Link::request(*turn);
    }
    return std::nullopt;
}

AssistTranscriptRenderer::LinkTarget AssistTranscriptRenderer::target(const QUrl& url) {
    // The internal scheme is settled here even when from() fails, so a malformed internal link
    // gives an empty target and is not tried as a web address.
    if (url.scheme() == kScheme) return {Link::from(url), std::nullopt};
    if (preview::isWebLink(url)) return {std::nullopt, url};
    return {};
}

// ---- Attribute sets ----

TranscriptText AssistTranscriptRenderer::plain(const QString& text, TranscriptFont font,
                                               TranscriptColor color) {
    return TranscriptText(TranscriptRun{text, font, color, {}, {}, false, false});
}

TranscriptText AssistTranscriptRenderer::link(const QString& text, const Link& target,
                                              TranscriptFont font) {
    return TranscriptText(
        TranscriptRun{text, font, Color::accentInk, target.url(), {}, true, false});
}

TranscriptText AssistTranscriptRenderer::separator() {
    return plain(QStringLiteral("\n\n"), Font::meta, Color::label);
}

// ---- Turns ----

TranscriptText AssistTranscriptRenderer::render(const AssistTurn& turn, Shown shown) {
    TranscriptText out = plain(turn.question + u'\n', Font::question, Color::label);
    out.append(meta(turn));
    using Case = AssistTurn::State::Case;
    if (turn.state.kind == Case::preparing) {
        out.append(plain(QStringLiteral("\nPreparing\u2026"), Font::meta, Color::tertiary));
    } else if (turn.state.kind == Case::streaming && trimmedSpaces(turn.answer).isEmpty()) {
        // An answer of nothing but spaces counts as none, so the waiting time keeps showing until
        // there is real text.
        out.append(plain(QStringLiteral("\nNo answer text yet \u00B7 ") +
                             QString::number(turn.waitingSeconds) + u's',
                         Font::meta, Color::tertiary));
    }
    if (!turn.answer.isEmpty()) {
        out.append(plain(QStringLiteral("\n\n"), Font::body, Color::label));
        out.append(answer(turn));
    }
    // Comes back empty while the turn is preparing or streaming, so no state check is needed here.
    out.append(footnotes(turn, shown));
    return out;
}

TranscriptText AssistTranscriptRenderer::render(std::span<const AssistTurn> turns, Shown shown) {
    TranscriptText out;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (i > 0) out.append(separator());
        out.append(render(turns[i], shown));
    }
    return out;
}

TranscriptText AssistTranscriptRenderer::meta(const AssistTurn& turn) {
    QStringList pieces{turn.backend.label()};
    if (turn.servedBy && *turn.servedBy != turn.backend.model)
        pieces << QStringLiteral("answered by ") + *turn.servedBy;
    // Without a prompt the line says nothing about context: "no context sent" is a statement about
    // a request that exists.
    if (turn.prompt) {
        QStringList summaries;
        for (const AssistSourceCoverage& c : turn.coverage)
            if (c.sentPassages > 0) summaries << c.summary();
        pieces << (summaries.isEmpty()
                       ? QStringLiteral("no context sent")
                       : QStringLiteral("sent ") + summaries.join(QStringLiteral(", ")));
        if (turn.historyTurns >= 1)
            pieces << QString::number(turn.historyTurns) + QStringLiteral(" earlier exchange") +
                          (turn.historyTurns == 1 ? QString() : QStringLiteral("s"));
    }
    TranscriptText out = plain(pieces.join(itemSeparator()), Font::meta, Color::secondary);
    if (turn.prompt) {
        out.append(plain(itemSeparator(), Font::meta, Color::secondary));
        out.append(link(QStringLiteral("Show request"), Link::request(turn.id), Font::meta));
    }
    return out;
}

TranscriptText AssistTranscriptRenderer::answer(const AssistTurn& turn) {
    TranscriptText styled = markdown(turn.answer);
    std::unordered_set<QString> sent;
    std::unordered_map<QString, QString> texts;
    for (const AssistPassage& passage : turn.sentPassages) {
        sent.insert(passage.id);
        texts[passage.id] = passage.text;
    }
    // Both parser calls below get this one string, so their ranges can be compared with each other
    // and used as positions in styled. Take it after markdown(), which removes markup, and leave
    // styled alone until restyle(). The string carries no fonts, so a mark inside a code block is
    // treated like any other.
    const QString characters = styled.string();
    const std::vector<CitationParser::Mark> unsupported =
        CitationParser::unsupportedMarks(characters, texts);
    std::vector<TranscriptText::Restyle> changes;
    for (const CitationParser::Reference& mark : CitationParser::references(characters)) {
        TranscriptText::Restyle change{mark.range.location, mark.range.end(), {}, {}};
        // all_of is true for an empty list, so the empty check is what keeps ids.front() below
        // valid. One unsent ID fails the whole mark: naming P1 and P9 with only P1 sent makes it
        // unverified.
        const bool allSent =
            !mark.ids.empty() && std::all_of(mark.ids.begin(), mark.ids.end(),
                                             [&](const QString& id) { return sent.count(id) > 0; });
        if (allSent) {
            const QString url = Link::passage(turn.id, mark.ids.front()).url();
            const bool notInPassage =
                std::any_of(unsupported.begin(), unsupported.end(),
                            [&](const auto& u) { return u.range == mark.range && !u.ids.empty(); });
            if (notInPassage) {
                // url is captured by value because the callback runs in restyle(), after this
                // iteration's locals are gone.
                change.change = [url](TranscriptRun& run) {
                    run.link = url;
                    run.toolTip = QStringLiteral("Not in this passage");
                };
                change.after = TranscriptRun{QStringLiteral(" (not in this passage)"),
                                             Font::body,
                                             Color::purple,
                                             {},
                                             {},
                                             false,
                                             false};
            } else {
                change.change = [url, tip = tooltip(mark.ids, turn)](TranscriptRun& run) {
                    run.link = url;
                    run.toolTip = tip;
                };
            }
        } else {
            change.change = [](TranscriptRun& run) {
                // The mark can lie in the text of a web link the model wrote, and then the run
                // already has that link from the inline pass.
                run.link.clear();
                run.color = Color::orange;
                run.toolTip = QStringLiteral("Not a passage from this request \u2014 unverified");
            };
        }
        changes.push_back(std::move(change));
    }
    // All changes go in one call: the ranges count characters before any " (not in this passage)"
    // is inserted, and an insertion shifts the marks behind it.
    styled.restyle(changes);
    return styled;
}

QString AssistTranscriptRenderer::tooltip(std::span<const QString> ids, const AssistTurn& turn) {
    QStringList lines;
    for (const QString& id : ids)
        if (const std::optional<AssistPassage> passage = turn.passage(id))
            lines << id + QStringLiteral(": ") + passage->sourceTitle + QStringLiteral(", ") +
                         passage->lineLabel();
    return lines.join(u'\n');
}

// ---- Footnotes ----

TranscriptText AssistTranscriptRenderer::footnotes(const AssistTurn& turn, Shown shown) {
    using Case = AssistTurn::State::Case;
    const AssistTurn::State& state = turn.state;
    // A failed turn gets only its error, without Sources, warnings or hints.
    if (state.kind == Case::failed) {
        return plain(u'\n' + (state.error ? state.error->message : QString()), Font::meta,
                     Color::red);
    }
    if (state.kind != Case::stopped && state.kind != Case::complete) return {};

    TranscriptText out;
    const AssistCitations& citations = turn.citations;
    if (!citations.valid.empty()) {
        out.append(plain(QStringLiteral("\n\nSources"), Font::sourcesHeading, Color::secondary));
        for (const QString& id : citations.valid) {
            const std::optional<AssistPassage> passage = turn.passage(id);
            if (!passage) continue;
            out.append(plain(QStringLiteral("\n"), Font::meta, Color::label));
            out.append(link(linkLine(*passage), Link::passage(turn.id, id), Font::meta));
            out.append(plain(QStringLiteral(" \u2014 \u201C") + excerpt(passage->text) + u'\u201D',
                             Font::meta, Color::secondary));
        }
    }
    if (!citations.unsupported.empty()) {
        const bool one = citations.unsupported.size() == 1;
        out.append(plain(u'\n' + bracketed(citations.unsupported) +
                             (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
                             QStringLiteral(" not in this passage: a number or quotation in that "
                                            "sentence is not in the cited text."),
                         Font::meta, Color::purple));
    }
    if (!citations.invalid.empty()) {
        // One ID reads "[P9] is not a passage", two read "[P8], [P9] are not a passage". Orange is
        // also the color answer() gives such marks in the text, as purple is for the unsupported
        // ones.
        const bool one = citations.invalid.size() == 1;
        out.append(plain(u'\n' + bracketed(citations.invalid) +
                             (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
                             QStringLiteral(" not a passage from this request, so ") +
                             (one ? QStringLiteral("it is") : QStringLiteral("they are")) +
                             QStringLiteral(" not linked and may be invented."),
                         Font::meta, Color::orange));
    }
    // The hints below judge a finished answer, so a stopped turn ends with its reason instead.
    if (state.kind == Case::stopped) {
        out.append(plain(u'\n' + state.reason, Font::meta, Color::secondary));
        return out;
    }

    auto hint = [&](const QString& text) {
        out.append(plain(u'\n' + text, Font::meta, Color::secondary));
    };
    const bool sentPassages = !turn.sentPassages.empty();
    if (!sentPassages)
        hint(QStringLiteral(
            "No context was sent; this answer comes from the model's general knowledge."));
    else if (citations.valid.empty())
        hint(QStringLiteral(
            "This answer cites no passages. Check it against the context before relying on it."));

    // The kinds are looked up in the user text of the prompt, or in an empty string when the turn
    // has no prompt.
    const QString request = turn.prompt ? turn.prompt->user : QString();
    const bool hasCalculation = requestHasKind(request, AssistSourceKind::calculation());
    const bool hasComparison = requestHasKind(request, AssistSourceKind::comparison());
    const bool hasCheck = requestHasKind(request, AssistSourceKind::check());
    // A tool's key works only in the pane; the card names where the tool is.
    const bool inPane = shown == Shown::inPane;
    // In the pane, "Compare" with "Ctrl+3" gives "open Compare (Ctrl+3)"; elsewhere it gives "open
    // Compare in the assistant".
    const auto tool = [inPane](const char* name, const char* key) {
        return QStringLiteral("open ") + QLatin1String(name) +
               (inPane ? QStringLiteral(" (") + QLatin1String(key) + u')'
                       : QStringLiteral(" in the assistant"));
    };
    // A comparison question takes this branch even when no hint comes of it, so with only one text
    // in the request the arithmetic hint is not tried either.
    if (asksForComparison(turn.question)) {
        if (sentPassages && !hasComparison && textSourceCount(request) >= 2)
            hint(QStringLiteral("Models can miss or invent differences. For the exact changes "
                                "between two texts, ") +
                 tool("Compare", "Ctrl+3") + u'.');
    } else if (sentPassages && !hasCalculation && !hasComparison &&
               asksForArithmetic(turn.question)) {
        hint(QStringLiteral("Models can get arithmetic wrong. For an exact total, ") +
             tool("Calculate", "Ctrl+K") +
             QStringLiteral(", tick the amounts, and Tarnix adds them up."));
    }
    // Stands outside the chain above, so a question asking for both a comparison and a check can
    // get two hints.
    if (sentPassages && !hasCheck && asksForRequirementsCheck(turn.question))
        hint(QStringLiteral(
                 "Models can miss or invent requirements. To check a draft against a brief, ") +
             tool("Check", "Ctrl+5") + u'.');
    if (turn.finish && turn.finish->kind == AssistFinishReason::Case::truncated)
        hint(QStringLiteral("Cut off at the model's length limit."));
    return out;
}

// ---- Copy ----

QString AssistTranscriptRenderer::copyText(const AssistTurn& turn) {
    // Starts from the answer as the model wrote it, Markdown included, so the notes that answer()
    // inserts are not in the copy.
    QString out = trimmedSpaces(turn.answer).toString();
    // A stopped or failed answer ends where it was cut: the copy says so, as
    // the transcript does.
    using Case = AssistTurn::State::Case;
    if (turn.state.kind == Case::stopped || turn.state.kind == Case::failed)
        out +=
            QStringLiteral("\n\n") +
            (turn.state.kind == Case::stopped ? turn.state.reason
                                              : turn.state.error.value_or(AssistError{}).message) +
            QStringLiteral(" The answer above is incomplete.");
    // Unlike the footnotes, the copy lists sources for a failed turn too. The heading depends on
    // the lines, not on the IDs, so IDs without a passage leave no empty section.
    QStringList lines;
    for (const QString& id : turn.citations.valid)
        if (const std::optional<AssistPassage> passage = turn.passage(id))
            lines << linkLine(*passage);
    if (!lines.isEmpty()) out += QStringLiteral("\n\nSources:\n") + lines.join(u'\n');
    return out;
}

}  // namespace tarnix::assist

/*
 * Writes a check report into the browser's document as rich text and keeps that text in step with
 * the model, the appearance and the current result. Model changes, appearance changes and palette
 * changes all lead to refresh(), which picks between a full render, a recolouring that keeps the
 * reader's place, and a move to the current heading. The static render() builds the text and
 * returns the heading ranges that refresh() later selects by index, so the ranges kept have to
 * come from the render on show. The links it writes carry numbers in two private schemes; a click
 * brings them back to handleLink(), which parses them and calls the actions.
 */
#include "assist/check/pane/checklist_surface.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "assist/check/brief_reader.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/tarnix_typography.h"
#include "style/glass.h"
#include "style/text_accessibility.h"

namespace tarnix::assist {

namespace {

using Status = AssistCheckReport::Status;
using panel::Glass;
using preview::TarnixTypography;

// render() writes these prefixes and handleLink() matches them, so the two must change together:
// "tarnix-req:3" is requirement 3, "tarnix-evidence:3:1" is the second piece of evidence under it.
const QString kRequirementScheme = QStringLiteral("tarnix-req:");
const QString kEvidenceScheme = QStringLiteral("tarnix-evidence:");

// The colour is resolved at the time of the call and stored in the text, so it stays as it is
// until the next render. Orange is the fallback for needsReview and for a value outside the
// enumeration.
QColor statusColour(Status status) {
    const bool dark = Glass::isDark();
    switch (status) {
        case Status::met:
            return dark ? QColor(48, 209, 88) : QColor(0x1E, 0x7E, 0x34);
        case Status::notMet:
            return Glass::systemRed.color();
        case Status::needsReview:
            break;
    }
    return Glass::systemOrange.color();
}

// Falls back in the same way as statusColour() and statusWord(), so mark, colour and word agree
// for every status.
QString statusMark(Status status) {
    switch (status) {
        case Status::met:
            return QStringLiteral("\u2713");
        case Status::notMet:
            return QStringLiteral("\u2717");
        case Status::needsReview:
            break;
    }
    return QStringLiteral("?");
}

QString statusWord(Status status) {
    switch (status) {
        case Status::met:
            return QStringLiteral("Met");
        case Status::notMet:
            return QStringLiteral("Not met");
        case Status::needsReview:
            break;
    }
    return QStringLiteral("Needs review");
}

// Appends text in one format; every line break starts a plain paragraph.
class Writer {
  public:
    explicit Writer(QTextDocument& document) : cursor_(&document) {}

    // A text that ends in a line break leaves the cursor in a new empty paragraph: "a\n" splits
    // into "a" and an empty piece, which inserts a block but no text. The next write() or indent()
    // then works on that paragraph.
    void write(const QString& text, const QTextCharFormat& format) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The default block format drops the margins of an indented paragraph; without it the
            // new block would inherit them.
            if (i > 0) cursor_.insertBlock(QTextBlockFormat(), format);
            if (!lines[i].isEmpty()) cursor_.insertText(lines[i], format);
        }
    }
    // The paragraph being written is indented (findings and notes).
    void indent() {
        // A hanging indent: wrapped lines start at 28, the first line at 28 + (12 - 28) = 12, so
        // the mark stands out to the left. It applies to the block the cursor is in, so it has to
        // be called after the line break that opened the paragraph.
        QTextBlockFormat f;
        f.setLeftMargin(28);
        f.setTextIndent(12 - 28);
        cursor_.setBlockFormat(f);
    }
    qsizetype position() const { return cursor_.position(); }

  private:
    QTextCursor cursor_;
};

// Without a colour the format names no foreground; render() uses that for line breaks only.
QTextCharFormat textFormat(qreal size, QFont::Weight weight, std::optional<QColor> colour) {
    QTextCharFormat f;
    f.setFont(TarnixTypography::font(size, weight));
    if (colour) f.setForeground(*colour);
    return f;
}

QTextCharFormat linkFormat(const QString& href, const QString& toolTip, QFont::Weight weight) {
    QTextCharFormat f = textFormat(12, weight, Glass::accentInk.color());
    f.setAnchor(true);
    f.setAnchorHref(href);
    f.setFontUnderline(true);
    f.setToolTip(toolTip);
    return f;
}

// Takes ASCII digits only. The loop refuses the signs and surrounding spaces that toInt() would
// accept, and toInt() then refuses a value too large for int.
std::optional<int> decimal(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// The actions are held by plain reference and must outlive the surface, while the model and the
// focus targets are held by QPointer and may go first.
AssistCheckSurface::AssistCheckSurface(AssistCheckModel& model, AssistFocusTargets& focus,
                                       AssistCheckActions& actions, QWidget* parent)
    : QTextBrowser(parent), model_(&model), focus_(&focus), actions_(actions) {
    panel::readTextBrowsersAsText();
    // With this off, a click only emits anchorClicked; otherwise QTextBrowser would try to
    // navigate and replace the checklist.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    // Set after setReadOnly(), which assigns interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(8, 10, 8, 10);
    setAccessibleName(QStringLiteral("Requirements checklist"));
    setAccessibleDescription(
        QStringLiteral("Each requirement from the brief with Met, Not met or Needs review, and "
                       "where it was found. %1 moves to the next requirement; %2 shows it in the "
                       "brief, %3 in the draft.")
            .arg(panel::keyLegend(QStringLiteral("⌘G")), panel::keyLegend(QStringLiteral("⌘⇧B")),
                 panel::keyLegend(QStringLiteral("⌘⇧D"))));
    routeAssistTextKeys(this, &focus);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { handleLink(url.toString()); });
    connect(&model, &AssistCheckModel::changed, this, &AssistCheckSurface::refresh);
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this, &AssistCheckSurface::refresh);
    // Shows a report the model already holds, since no signal would announce it.
    refresh();
}

// Without a desktop preference the application's palette decides the look.
void AssistCheckSurface::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    // Before the first render there is nothing to recolour. refresh() compares the look itself, so
    // a palette change that leaves it the same renders nothing.
    if (event->type() == QEvent::PaletteChange && renderedLook_) refresh();
}

QVariant AssistCheckSurface::loadResource(int, const QUrl&) {
    return {};
}

// The ranges come back in the order of the results, one for each, so headings[i] belongs to
// results[i]; refresh() relies on that. Without a report the document is left empty and so is the
// list.
std::vector<TextRange> AssistCheckSurface::render(const std::optional<AssistCheckReport>& report,
                                                  QTextDocument& document) {
    document.clear();
    std::vector<TextRange> headings;
    if (!report) return headings;
    const QColor label = Glass::labelColor();
    const QColor secondary = Glass::secondaryLabelColor();
    const QColor orange = Glass::systemOrange.color();
    const QTextCharFormat meta = textFormat(11, QFont::Normal, secondary);
    const QTextCharFormat body = textFormat(12, QFont::Normal, label);
    const QTextCharFormat summary = textFormat(12, QFont::DemiBold, label);
    const QTextCharFormat instruction = textFormat(12, QFont::Normal, orange);
    const QTextCharFormat plain = textFormat(12, QFont::Normal, std::nullopt);

    Writer out(document);
    out.write(report->description() + QLatin1Char('\n'), meta);
    out.write(report->summary() + QLatin1Char('\n'), summary);
    for (const QString& issue : report->issues)
        out.write(QStringLiteral("Instructions to check: ") + issue + QLatin1Char('\n'),
                  instruction);
    for (const QString& rule : report->rules) out.write(rule + QLatin1Char('\n'), meta);
    if (report->checksFiles) {
        QStringList documents;
        for (const QString& d : report->documents) documents << d;
        out.write(documents.isEmpty()
                      ? QStringLiteral("No documents in the context besides the brief.\n")
                      : QStringLiteral("Documents in the context: ") +
                            documents.join(QStringLiteral(", ")) + QStringLiteral(".\n"),
                  meta);
    }
    for (const AssistCheckReport::Result& result : report->results) {
        const AssistRequirement& r = result.requirement;
        // The text before ends with a line break, so this one leaves an empty line above each
        // result. The start is taken after it, which keeps that line out of the heading range.
        out.write(QStringLiteral("\n"), plain);
        const qsizetype start = out.position();
        out.write(statusMark(result.status) + QLatin1Char(' '),
                  textFormat(12, QFont::DemiBold, statusColour(result.status)));
        out.write(
            r.label() + QStringLiteral(" · ") + statusWord(result.status) +
                QStringLiteral(" · brief ") + r.location,
            linkFormat(kRequirementScheme + QString::number(r.id),
                       QStringLiteral("Show this requirement in the brief"), QFont::DemiBold));
        headings.push_back({start, out.position() - start});
        out.write(QStringLiteral("\n"), plain);
        out.write(r.text + QLatin1Char('\n'), body);
        // Counts on across the findings of one result and is not reset for each: findings with two
        // and one pieces of evidence get 0, 1 and 2. Whoever handles showEvidence() has to count
        // the same way.
        int evidence = 0;
        for (const AssistCheckReport::Finding& finding : result.findings) {
            out.indent();
            out.write(statusMark(finding.status) + QLatin1Char(' '),
                      textFormat(12, QFont::DemiBold, statusColour(finding.status)));
            out.write(finding.text, body);
            for (const AssistCheckReport::Evidence& e : finding.evidence) {
                // An unlinked space keeps neighbouring links apart, so they don't run together as
                // one underlined stretch.
                out.write(QStringLiteral(" "), body);
                out.write(e.label, linkFormat(kEvidenceScheme + QString::number(r.id) +
                                                  QLatin1Char(':') + QString::number(evidence),
                                              QStringLiteral("Show these lines in the draft"),
                                              QFont::Normal));
                ++evidence;
            }
            out.write(QStringLiteral("\n"), body);
        }
        for (const QString& note : r.notes) {
            out.indent();
            out.write(QStringLiteral("Note: ") + note + QLatin1Char('\n'),
                      textFormat(12, QFont::Normal, orange));
        }
    }
    if (report->capped)
        out.write(QStringLiteral("\nOnly the first %1 requirements were read.\n")
                      .arg(AssistBriefReader::maxRequirements),
                  meta);
    return headings;
}

// Each step compares the model with what was last shown, so repeated calls do no extra work.
// Rendering comes before the move to the current result, because the move needs the heading ranges
// of the new text.
void AssistCheckSurface::refresh() {
    if (focus_) focus_->checkReport = this;
    if (!model_) return;
    const std::pair<bool, bool> look{Glass::isDark(), Glass::increasedContrast()};
    if (renderedVersion_ != model_->version()) {
        renderedVersion_ = model_->version();
        renderedLook_ = look;
        // Forgetting the shown result lets the last step select the current one again in the new
        // text, even when its index has not changed.
        shownResult_.reset();
        headings_ = render(model_->report(), *document());
        ++renders_;
        verticalScrollBar()->setValue(0);
    } else if (renderedLook_ != look) {
        // The same text in new colours: the reader keeps the place and the
        // selection.
        renderedLook_ = look;
        const int position = verticalScrollBar()->value();
        const QTextCursor before = textCursor();
        // The same report gives the same characters, so positions taken before the render still
        // fit after it. Anchor and caret are kept separately to preserve the direction of the
        // selection.
        const int anchor = before.anchor(), caret = before.position();
        headings_ = render(model_->report(), *document());
        ++renders_;
        QTextCursor after(document());
        after.setPosition(anchor);
        after.setPosition(caret, QTextCursor::KeepAnchor);
        setTextCursor(after);
        // Put back last, so that no step before it can move the view away from the reader's place.
        verticalScrollBar()->setValue(position);
    }
    if (shownResult_ != model_->currentResult()) {
        shownResult_ = model_->currentResult();
        // The index is remembered above even when it has no heading, so an index out of range is
        // not tried again until it changes or a new version is rendered.
        if (shownResult_ && *shownResult_ >= 0 && *shownResult_ < int(headings_.size())) {
            const TextRange& heading = headings_[std::size_t(*shownResult_)];
            QTextCursor cursor(document());
            cursor.setPosition(int(heading.location));
            cursor.setPosition(int(heading.end()), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            ensureCursorVisible();
            ++scrolls_;
        }
    }
}

// A requirement link whose id is not a number is returned as not handled. An evidence link counts
// as handled whatever its numbers are, but reaches the actions only with exactly two.
bool AssistCheckSurface::handleLink(const QString& link) {
    if (link.startsWith(kRequirementScheme)) {
        if (const std::optional<int> id = decimal(link.mid(kRequirementScheme.size()))) {
            actions_.showRequirement(*id);
            return true;
        }
        return false;
    }
    if (link.startsWith(kEvidenceScheme)) {
        // Pieces that are not numbers are skipped, so "7:x:2" gives 7 and 2 while "7" alone calls
        // nothing.
        std::vector<int> numbers;
        for (const QString& piece :
             link.mid(kEvidenceScheme.size()).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            if (const std::optional<int> n = decimal(piece)) numbers.push_back(*n);
        if (numbers.size() == 2) actions_.showEvidence(numbers[0], numbers[1]);
        return true;
    }
    return false;
}

}  // namespace tarnix::assist

#include "moc_checklist_surface.cpp"

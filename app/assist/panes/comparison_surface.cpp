#include "assist/panes/comparison_surface.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QThreadPool>

#include <algorithm>

#include "platform/appearance/appearance.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"
#include "style/text_accessibility.h"

namespace tarnix::assist {

using panel::Glass;
using panel::keyLegend;
using preview::TarnixTypography;

namespace {

const QString kLinkScheme = QStringLiteral("tarnix-change:");

QFont codeFont(QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(TarnixTypography::pointSize(11.5));
    f.setWeight(weight);
    return f;
}

QColor tint(const Glass::Palette& palette, qreal alpha) {
    QColor c = palette.color();
    c.setAlphaF(float(alpha));
    return c;
}

// Appends to the document through one cursor. Runs in one format are joined
// (line breaks included) and handed over in one insertion, since each
// insertion costs the document a format look-up and a walk over its cursors
// whatever its length. A tint is set on a line's block where it changes (a
// new block keeps the tint of the block it was split from).
class Writer {
  public:
    // One edit block: the document tells its listeners once, at the end.
    explicit Writer(QTextDocument& document) : cursor_(&document) { cursor_.beginEditBlock(); }
    ~Writer() {
        tintBlock(std::nullopt);
        flush();
        cursor_.endEditBlock();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    qsizetype position() const { return cursor_.position() + pending_.size(); }

    void text(const QString& text, const QTextCharFormat& format) {
        if (&format != format_) flush();
        format_ = &format;
        pending_ += text;
    }
    // A format made for this run alone (a link to one change).
    void uniqueText(const QString& text, const QTextCharFormat& format) {
        flush();
        cursor_.insertText(text, format);
    }
    // Ends the current line; `background` tints the whole line it ends.
    void lineBreak(const QTextCharFormat& format, std::optional<QColor> background = {}) {
        tintBlock(background);
        text(QStringLiteral("\n"), format);
    }

  private:
    void flush() {
        if (pending_.isEmpty()) return;
        cursor_.insertText(pending_, *format_);
        pending_.resize(0);  // keeps its room for the next run
    }
    // The block of the line being ended is the cursor's once what is
    // pending is in.
    void tintBlock(std::optional<QColor> tint) {
        if (tint == tint_) return;
        flush();
        tint_ = tint;
        QTextBlockFormat block;
        if (tint) block.setBackground(*tint);
        cursor_.setBlockFormat(block);
    }

    QTextCursor cursor_;
    QString pending_;
    const QTextCharFormat* format_ = nullptr;
    std::optional<QColor> tint_;
};

}  // namespace

AssistComparisonSurface::AssistComparisonSurface(AssistCompareModel& model,
                                                 AssistFocusTargets* focus,
                                                 std::function<void(int)> onSelectChange,
                                                 QWidget* parent)
    : QTextBrowser(parent),
      model_(model),
      focus_(focus),
      onSelectChange_(std::move(onSelectChange)) {
    panel::readTextBrowsersAsText();  // read as text, not as a label
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The card's fill shows through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setAccessibleName(QStringLiteral("Differences"));
    setAccessibleDescription(
        QStringLiteral("Lines starting with minus are only in the original; plus, only in the "
                       "changed text. ") +
        keyLegend(QStringLiteral("⌘G")) + QStringLiteral(" moves to the next change."));
    connect(this, &QTextBrowser::anchorClicked, this, &AssistComparisonSurface::followLink);
    routeAssistTextKeys(this, focus);
    if (focus) focus->comparisonText = this;

    flashTimer_.setSingleShot(true);
    flashTimer_.setInterval(kFlashMilliseconds);
    connect(&flashTimer_, &QTimer::timeout, this, [this] { setFlash(std::nullopt); });

    for (auto signal : {&AssistCompareModel::versionChanged, &AssistCompareModel::comparisonChanged,
                        &AssistCompareModel::currentChangeChanged})
        connect(&model_, signal, this, &AssistComparisonSurface::refresh);
    // Colours are resolved into the formats: a new appearance draws again.
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this,
                &AssistComparisonSurface::rebuild);
    refresh();
}

void AssistComparisonSurface::refresh() {
    if (focus_) focus_->comparisonText = this;
    if (renderedVersion_ != model_.version()) {
        renderedVersion_ = model_.version();
        shownChange_.reset();
        setFlash(std::nullopt);
        rebuild();
        verticalScrollBar()->setValue(0);
    }
    if (shownChange_ != model_.currentChange()) {
        shownChange_ = model_.currentChange();
        showCurrentChange();
    }
}

namespace {

// The fonts, colours and formats of a comparison, resolved on the main thread
// (the appearance and the font helpers live there) and handed to a writer on
// any thread.
struct ComparisonLook {
    QFont body;
    QTextCharFormat bodyFormat, muted, heading, link, code, contextCode, removedStrong, addedStrong;
    QColor removedLine, addedLine;
    QString copyKey;
    // No drawn line is lower than this (the lowest of the fonts above).
    qreal lineHeight = 0;
};

ComparisonLook comparisonLook() {
    ComparisonLook k;
    k.body = TarnixTypography::font(12, QFont::Normal);
    const QColor label = Glass::labelColor();
    const QColor secondary = Glass::secondaryLabelColor();
    k.bodyFormat.setFont(k.body);
    k.bodyFormat.setForeground(label);
    k.muted = k.bodyFormat;
    k.muted.setForeground(secondary);
    k.heading.setFont(TarnixTypography::font(12, QFont::DemiBold));
    k.heading.setForeground(label);
    k.link = k.heading;
    k.link.setForeground(Glass::accentInk.color());
    k.link.setFontUnderline(true);
    k.link.setAnchor(true);
    k.link.setToolTip(QStringLiteral("Show these lines on the left"));

    k.code.setFont(codeFont(QFont::Normal));
    k.code.setForeground(label);
    k.contextCode = k.code;
    k.contextCode.setForeground(secondary);
    k.removedStrong = k.code;
    k.removedStrong.setFont(codeFont(QFont::Bold));
    k.removedStrong.setBackground(tint(Glass::systemRed, 0.32));
    k.addedStrong = k.removedStrong;
    k.addedStrong.setBackground(tint(Glass::systemGreen, 0.32));
    k.removedLine = tint(Glass::systemRed, 0.1);
    k.addedLine = tint(Glass::systemGreen, 0.1);
    k.copyKey = keyLegend(QStringLiteral("⌘⇧C"));
    k.lineHeight = std::min(
        {QFontMetricsF(k.body).height(), QFontMetricsF(k.heading.font()).height(),
         QFontMetricsF(k.code.font()).height(), QFontMetricsF(k.removedStrong.font()).height()});
    return k;
}

// The lines a comparison draws (its changes past the shown ones are not).
qsizetype drawnLines(const AssistComparison& comparison) {
    qsizetype lines = 0;
    const std::size_t shown =
        std::min(comparison.changes.size(), std::size_t(AssistComparisonSurface::kShownChanges));
    for (std::size_t i = 0; i < shown; ++i) lines += qsizetype(comparison.changes[i].lines.size());
    return lines;
}

// Fills `document` (of any thread) with the comparison in `look`.
std::vector<TextRange> write(const AssistComparison* comparison, const ComparisonLook& look,
                             QTextDocument& document) {
    document.clear();
    document.setDefaultFont(look.body);
    document.setDocumentMargin(0);
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setLeftMargin(8);
    frame.setRightMargin(8);
    frame.setTopMargin(10);
    frame.setBottomMargin(10);
    document.rootFrame()->setFrameFormat(frame);

    std::vector<TextRange> headings;
    if (!comparison) return headings;
    const QTextCharFormat& bodyFormat = look.bodyFormat;
    const QTextCharFormat& muted = look.muted;
    const QTextCharFormat& heading = look.heading;
    const QTextCharFormat& link = look.link;
    const QTextCharFormat& code = look.code;
    const QTextCharFormat& contextCode = look.contextCode;
    const QTextCharFormat& removedStrong = look.removedStrong;
    const QTextCharFormat& addedStrong = look.addedStrong;
    const QColor& removedLine = look.removedLine;
    const QColor& addedLine = look.addedLine;

    Writer out(document);
    out.text(comparison->description(), muted);
    out.lineBreak(muted);
    out.text(comparison->summary(), heading);
    out.lineBreak(heading);
    if (const std::optional<QString> numbers = comparison->numbersSummary()) {
        out.text(QStringLiteral("Numbers that differ: ") + *numbers, bodyFormat);
        out.lineBreak(bodyFormat);
    }

    using Kind = AssistComparison::DisplayLine::Kind;
    const bool wordMarks = comparison->options.granularity == AssistComparison::Granularity::words;
    const QString total = QString::number(comparison->changes.size());
    const qsizetype shown = std::min<qsizetype>(qsizetype(comparison->changes.size()),
                                                AssistComparisonSurface::kShownChanges);
    const QString wordsNote =
        QStringLiteral(" — Copy Comparison (") + look.copyKey + QStringLiteral(") includes them");
    for (qsizetype i = 0; i < shown; ++i) {
        const AssistComparison::Change& change = comparison->changes[std::size_t(i)];
        out.lineBreak(bodyFormat);
        QString header = QStringLiteral("Change ") + QString::number(change.id) +
                         QStringLiteral(" of ") + total + QStringLiteral(" — original ") +
                         change.originalLocation + QStringLiteral(" → changed ") +
                         change.changedLocation;
        if (change.spacingOnly) header += QStringLiteral(" (spacing only)");
        QTextCharFormat headerLink = link;
        headerLink.setAnchorHref(kLinkScheme + QString::number(change.id));
        headings.push_back({out.position(), header.size()});
        out.uniqueText(header, headerLink);
        out.lineBreak(bodyFormat);

        for (const AssistComparison::DisplayLine& line : change.lines) {
            const QTextCharFormat& style = line.kind == Kind::context ? contextCode : code;
            const QTextCharFormat& strong =
                line.kind == Kind::removed ? removedStrong : addedStrong;
            const QString prefix = line.kind == Kind::removed ? QStringLiteral("- ")
                                   : line.kind == Kind::added ? QStringLiteral("+ ")
                                                              : QStringLiteral("  ");
            out.text(prefix, style);
            // Compared by words, the changed words are marked in the text too,
            // as the copied comparison marks them: colour and weight alone do
            // not reach a screen reader, nor every eye.
            const bool marked = wordMarks && line.kind != Kind::context;
            for (const AssistComparison::Fragment& fragment : line.fragments) {
                const bool changed = fragment.changed && line.kind != Kind::context;
                if (changed && marked)
                    out.text(line.kind == Kind::added ? QStringLiteral("{+") : QStringLiteral("[-"),
                             muted);
                out.text(fragment.text, changed ? strong : style);
                if (changed && marked)
                    out.text(line.kind == Kind::added ? QStringLiteral("+}") : QStringLiteral("-]"),
                             muted);
            }
            std::optional<QColor> background;
            if (line.kind == Kind::removed) background = removedLine;
            if (line.kind == Kind::added) background = addedLine;
            out.lineBreak(style, background);
        }
        if (change.omitted > 0) {
            const bool words =
                comparison->options.granularity == AssistComparison::Granularity::words;
            QString note =
                QStringLiteral("… ") +
                AssistComparison::count(change.omitted, words ? u"more word" : u"more line") +
                QStringLiteral(" in this change");
            if (change.omittedLocation)
                note += QStringLiteral(" (") + *change.omittedLocation + QStringLiteral(")");
            out.text(note + wordsNote, muted);
            out.lineBreak(muted);
        }
    }
    const qsizetype all = qsizetype(comparison->changes.size());
    if (all > AssistComparisonSurface::kShownChanges) {
        out.lineBreak(muted);
        out.text(QStringLiteral("… and ") +
                     QString::number(all - AssistComparisonSurface::kShownChanges) +
                     QStringLiteral(" more changes. Copy the comparison (") + look.copyKey +
                     QStringLiteral(") to see them all."),
                 muted);
        out.lineBreak(muted);
    }
    return headings;
}

}  // namespace

std::vector<TextRange> AssistComparisonSurface::render(const AssistComparison* comparison,
                                                       QTextDocument& document) {
    return write(comparison, comparisonLook(), document);
}

void AssistComparisonSurface::rebuild() {
    ++renders_;
    const quint64 build = ++builds_;
    const std::optional<AssistComparison>& comparison = model_.comparison();
    const ComparisonLook look = comparisonLook();
    // Built apart from the view, so nothing is laid out while it grows.
    auto* document = new QTextDocument(this);
    document->setUndoRedoEnabled(false);
    building_ = comparison && drawnLines(*comparison) > kBuiltApartLines;
    // A long one is written on a worker; until it is in place the view is
    // empty, not the comparison before.
    headings_ = write(building_ ? nullptr : (comparison ? &*comparison : nullptr), look, *document);
    place(document, look.lineHeight);
    if (!building_) return;

    QPointer<AssistComparisonSurface> self(this);
    QThreadPool::globalInstance()->start([self, build, home = thread(), copy = *comparison, look] {
        auto* built = new QTextDocument;
        built->setUndoRedoEnabled(false);
        std::vector<TextRange> headings = write(&copy, look, *built);
        built->moveToThread(home);
        QMetaObject::invokeMethod(
            qApp,
            [self, build, built, headings = std::move(headings),
             lineHeight = look.lineHeight]() mutable {
                if (!self || self->builds_ != build) {
                    delete built;
                    return;
                }
                built->setParent(self);
                self->headings_ = std::move(headings);
                self->building_ = false;
                self->place(built, lineHeight);
                // A change made current meanwhile is shown now.
                if (self->shownChange_) self->showCurrentChange();
            },
            Qt::QueuedConnection);
    });
}

// The view lays a document out at its own width when it takes it. Laying out
// its first screens of lines is most of putting a comparison in place, so it is
// done once: not before at no width (a null page size keeps the document's new
// layout from starting), and not again at a narrower width when the scroll
// bar it brings appears (the bar is shown first when the document surely
// overflows: even at the lowest line height its lines pass the bottom).
void AssistComparisonSurface::place(QTextDocument* document, qreal lineHeight) {
    // The view deletes a document of its own when it gets another; the
    // documents made here are deleted here.
    std::unique_ptr<QTextDocument> previous(ownDocument_.data());
    document->setPageSize(QSizeF(0, 0));
    const bool barFirst = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                          !verticalScrollBar()->isVisibleTo(this) &&
                          qreal(document->blockCount()) * lineHeight > viewport()->height();
    if (barFirst) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setDocument(document);
    if (barFirst) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ownDocument_ = document;
    // The selection of a current change survives a new look.
    if (flashing_) setFlash(flashing_);
}

std::optional<int> AssistComparisonSurface::changeLink(const QString& link) {
    if (!link.startsWith(kLinkScheme)) return std::nullopt;
    const QStringView digits = QStringView(link).mid(kLinkScheme.size());
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const int id = digits.toInt(&ok);
    if (!ok) return std::nullopt;
    return id;
}

// Every link is consumed: a change header selects its change, anything else
// (a web or file address in a compared text) is never opened.
void AssistComparisonSurface::followLink(const QUrl& link) {
    const std::optional<int> id = changeLink(link.toString());
    if (id && onSelectChange_) onSelectChange_(*id);
}

QVariant AssistComparisonSurface::loadResource(int, const QUrl&) {
    return {};
}

void AssistComparisonSurface::showCurrentChange() {
    if (!shownChange_ || *shownChange_ < 0 || std::size_t(*shownChange_) >= headings_.size())
        return;
    const TextRange range = headings_[std::size_t(*shownChange_)];
    QTextCursor cursor(document());
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    setFlash(range);
    flashTimer_.start();
}

void AssistComparisonSurface::setFlash(std::optional<TextRange> range) {
    flashing_ = range;
    QList<QTextEdit::ExtraSelection> selections;
    if (range) {
        QTextEdit::ExtraSelection flash;
        flash.cursor = QTextCursor(document());
        flash.cursor.setPosition(int(range->location));
        flash.cursor.setPosition(int(range->end()), QTextCursor::KeepAnchor);
        flash.format.setBackground(Glass::accent.color());
        flash.format.setForeground(Glass::accentText.color());
        selections.push_back(flash);
    }
    setExtraSelections(selections);
}

void AssistComparisonSurface::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && renderedVersion_) rebuild();
}

}  // namespace tarnix::assist

#include "moc_comparison_surface.cpp"

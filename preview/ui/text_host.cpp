/*
 * Shows a text preview with line numbers, a notice banner, find highlights and a wrap switch, and
 * lets the same view edit the text. Text enters through show, showAttributed or beginEditing, with
 * its line breaks turned into LF on the plain and editing paths. Long lines may be shown in
 * pieces, so two kinds of position exist: those in the source and those in the shown document,
 * with pieces_ translating between them. The text view and the gutter read that same object
 * through pointers. While an edit session is set, each change flows back into it, and unsaved
 * edits block new content.
 */
#include "preview/ui/text_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>

#include "preview/core/preview_state.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// Design sizes become typographic points here, so a size of 12 is set as 9 pt and the gutter's 10
// as 7.5 pt.
QFont monospaced(qreal designSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(TarnixTypography::pointSize(designSize));
    return f;
}

// Counts at least one digit, also for 0; 999 gives 3 and 1000 gives 4.
int decimalDigits(std::size_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The "Wrap" switch, its title in the appearance's secondary ink.
class WrapCheckBox : public QCheckBox {
  public:
    WrapCheckBox(PreviewAppearance appearance, QWidget* parent)
        : QCheckBox(QStringLiteral("Wrap"), parent), appearance_(std::move(appearance)) {}

  protected:
    // The colour is looked up at paint time, so a switch between light and dark shows at the next
    // repaint. The comparison is needed because setPalette asks for another repaint; setting it
    // unconditionally would keep the widget repainting.
    void paintEvent(QPaintEvent* event) override {
        const QColor ink = PreviewGlass::secondaryLabelColor(appearance_.dark());
        if (palette().color(QPalette::WindowText) != ink) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, ink);
            setPalette(pal);
        }
        QCheckBox::paintEvent(event);
    }

  private:
    PreviewAppearance appearance_;
};

}  // namespace

// Brings CR, CRLF, NEL and the Unicode line and paragraph separators to a single LF, so
// "a\r\nb\rc" becomes "a\nb\nc". The result is never longer than the input, which is why the
// reserved size suffices.
QString withLineFeeds(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            out += QLatin1Char('\n');
            // The LF of a CRLF pair is skipped here; otherwise the pair would count as two line
            // breaks.
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == 0x85 || c == 0x2028 || c == 0x2029) {
            out += QLatin1Char('\n');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Nullopt stands for "nothing to cut", which show() uses both to keep the text as it is and to
// leave the cut notice out.
std::optional<QString> cutAtCharacters(const QString& text, qsizetype max) {
    const std::optional<qsizetype> end = offsetAfterCharacters(text, max);
    if (!end) return std::nullopt;
    return text.left(*end);
}

// Keeps the end of a text, counted in whole graphemes so that no accent or emoji sequence is
// split. With max 5, "ab\ncde\nfg" first gives "de\nfg" and then, with the partial line dropped,
// "fg". Nullopt means the text already fits.
std::optional<QString> lastCharacters(const QString& text, qsizetype max) {
    if (text.size() <= max) return std::nullopt;  // never more characters than units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Steps back one grapheme at a time. Arriving at position 0, or finding no boundary, means the
    // whole text lies within the limit, so there is nothing to cut even when it has more units
    // than max.
    for (qsizetype i = 0; i < max; ++i)
        if (finder.toPreviousBoundary() <= 0) return std::nullopt;
    QString tail = text.mid(finder.position());
    // The kept end starts at a whole line when it holds more than one.
    const qsizetype lineEnd = tail.indexOf(QLatin1Char('\n'));
    // A break that is the tail's last unit does not count, since removing up to it would leave an
    // empty text.
    if (lineEnd >= 0 && lineEnd + 1 < tail.size()) tail.remove(0, lineEnd + 1);
    return tail;
}

// PreviewTextView

PreviewTextView::PreviewTextView(PreviewAppearance appearance, QWidget* parent)
    : QPlainTextEdit(parent), appearance_(std::move(appearance)) {
    setReadOnly(true);
    // Follows setReadOnly because that call resets the interaction flags; this one adds selection
    // by keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(monospaced(12));
    setFrameShape(QFrame::NoFrame);
    // A read-only text needs no history; beginEditing turns it on and endEditing off again.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The gutter places the number of an empty document by this margin, and setTopInset subtracts
    // it, so both follow a change made here.
    document()->setDocumentMargin(10);
    QPalette pal = palette();
    // With a transparent base and no fill of the viewport, whatever lies behind the view shows
    // through.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Preview text"));
}

// The keypad modifier is masked out and the rest must be exactly Ctrl, so Ctrl+Shift+F still goes
// to the base class.
void PreviewTextView::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
        event->key() == Qt::Key_F) {
        Q_EMIT findRequested();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Takes up a change of appearance at the next repaint. The palette is touched only when the colour
// differs, as setting it causes another repaint. Runs with a colour of their own keep it, since a
// format's foreground goes before the palette.
void PreviewTextView::paintEvent(QPaintEvent* event) {
    const bool dark = appearance_.dark();
    const QColor text = PreviewGlass::labelColor(dark);
    if (palette().color(QPalette::Text) != text) {
        QPalette pal = palette();
        pal.setColor(QPalette::Text, text);
        setPalette(pal);
        styleScrollers(this, dark);
    }
    QPlainTextEdit::paintEvent(event);
}

// An inset of 40 leaves a viewport margin of 30 above the document's own 10; an inset below 10
// gives no extra margin instead of a negative one.
void PreviewTextView::setTopInset(int inset) {
    // The document keeps its margin of 10 all round; the rest lies above
    // the viewport.
    setViewportMargins(0, std::max(0, inset - int(document()->documentMargin())), 0, 0);
}

// Serves copying and dragging. For a text shown in pieces the selection is translated back to the
// source, so the breaks put in for display do not reach the clipboard. The caller takes ownership
// of the returned object.
QMimeData* PreviewTextView::createMimeDataFromSelection() const {
    if (!pieces || !pieces->isBroken()) return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(pieces->sourceBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

// Pairs of zero-based paragraph number and top edge in viewport coordinates, from the first
// visible paragraph down. The first top can be negative when that paragraph is partly scrolled
// away. It lives in this class because the geometry calls are protected in QPlainTextEdit. The
// step limit bounds the work of a single repaint.
std::vector<std::pair<int, qreal>> PreviewTextView::visibleLineTops() const {
    std::vector<std::pair<int, qreal>> out;
    QTextBlock block = firstVisibleBlock();
    const QPointF offset = contentOffset();
    const qreal bottom = viewport()->height();
    for (int steps = 0; block.isValid() && steps < 10000; ++steps) {
        const QRectF r = blockBoundingGeometry(block).translated(offset);
        if (r.top() > bottom) break;
        if (block.isVisible()) out.emplace_back(block.blockNumber(), r.top());
        block = block.next();
    }
    return out;
}

// LineNumberGutter

LineNumberGutter::LineNumberGutter(PreviewTextView* textView, PreviewAppearance appearance,
                                   QWidget* parent)
    : QWidget(parent), textView_(textView), appearance_(std::move(appearance)) {}

std::vector<std::pair<int, qreal>> LineNumberGutter::numbers() const {
    if (!textView_) return {};
    // An empty document still shows a "1", placed where its first row of text would begin.
    if (textView_->document()->isEmpty()) return {{1, textView_->document()->documentMargin()}};
    // The empty paragraph after a final line break is no line of the text;
    // the pieces of a long line after its first have no number.
    const int lines = int(lineStarts.size());
    const QTextDocument* document = textView_->document();
    std::vector<std::pair<int, qreal>> out;
    for (const auto& [blockNumber, top] : textView_->visibleLineTops()) {
        int line = blockNumber;
        if (pieces && pieces->isBroken()) {
            const qsizetype start = document->findBlockByNumber(blockNumber).position();
            if (pieces->continuesLine(start)) continue;
            line -= int(pieces->breaksBefore(start));
        }
        if (line < lines) out.emplace_back(line + 1, top);
    }
    return out;
}

void LineNumberGutter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = appearance_.dark();
    p.fillRect(QRect(width() - 1, 0, 1, height()), PreviewGlass::separator().resolved(dark));
    if (!textView_) return;
    const QFont numberFont = monospaced(10);
    p.setFont(numberFont);
    p.setPen(PreviewGlass::tertiaryLabelColor(dark));
    const QFontMetricsF textMetrics(textView_->font());
    const QFontMetricsF numberMetrics(numberFont);
    // The viewport's top in the gutter's own coordinates, reached through the common parent. It
    // includes the top inset, so the numbers move down together with the text.
    const qreal viewportTop = textView_->viewport()->mapTo(parentWidget(), QPoint(0, 0)).y() - y();
    for (const auto& [number, lineTop] : numbers()) {
        const QString s = QString::number(number);
        // The ascent is that of the text's font, not of the smaller number font, so the digits
        // stand on the same baseline as the first row of their line.
        const qreal baseline = viewportTop + lineTop + textMetrics.ascent();
        // Right-aligned, ending 6 pixels before the gutter's edge, so units stand under units.
        p.drawText(QPointF(width() - numberMetrics.horizontalAdvance(s) - 6, baseline), s);
    }
}

// TextHostView

TextHostView::TextHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    banner_ = new PreviewBannerView(appearance_, this);
    banner_->hide();
    banner_->labelAllowsTwoLines();
    textView_ = new PreviewTextView(appearance_, this);
    gutter_ = new LineNumberGutter(textView_, appearance_, this);
    // Both widgets point at the member itself, so assigning a new value to pieces_ reaches them
    // without setting the pointers again.
    textView_->pieces = &pieces_;
    gutter_->pieces = &pieces_;
    gutter_->stackUnder(textView_);
    banner_->stackUnder(gutter_);
    findPillBackground_ = new PreviewFillView(PreviewGlass::pillFill(), PreviewGlass::separator(),
                                              11, appearance_, this);
    findPillBackground_->hide();
    findPill_ =
        new PreviewLabel([a = appearance_] { return PreviewGlass::labelColor(a.dark()); }, this);
    QFont pillFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pillFont.setPointSizeF(TarnixTypography::pointSize(11));
    pillFont.setWeight(QFont::DemiBold);
    findPill_->setFont(pillFont);
    findPill_->setAlignment(Qt::AlignCenter);
    findPill_->setAccessibleName(QStringLiteral("Find match position"));
    findPill_->hide();
    wrapButton_ = new WrapCheckBox(appearance_, this);
    // Checked before the signal is connected, so this starting state does not run setWrapsLines.
    wrapButton_->setChecked(true);
    wrapButton_->setFont(TarnixTypography::font(11, QFont::Medium));
    wrapButton_->setAccessibleName(QStringLiteral("Wrap lines"));
    // A click on the switch leaves the keyboard focus where it was, for instance in the text.
    wrapButton_->setFocusPolicy(Qt::NoFocus);
    connect(wrapButton_, &QCheckBox::toggled, this, [this](bool on) { setWrapsLines(on); });

    connect(textView_, &PreviewTextView::findRequested, this, &TextHostView::findRequested);
    // Sent when the text scrolls or repaints, which keeps the numbers beside their lines.
    connect(textView_, &QPlainTextEdit::updateRequest, gutter_, [this] { gutter_->update(); });
    // Also fires when a text is loaded by the program; textDidChange ignores it as long as no
    // session is set.
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
    flashEnd_.setSingleShot(true);
    connect(&flashEnd_, &QTimer::timeout, this, [this] {
        flashRange_.reset();
        applyHighlights();
    });
    layoutViews();
}

// The filter sits on the application object, so it is taken off while this view is still complete.
TextHostView::~TextHostView() {
    uninstallKeyMonitor();
}

// The source text, without the breaks inserted for display. Find, line starts and snippets work on
// this, so their positions must pass through pieces_ before they are used in the document.
QString TextHostView::text() const {
    return pieces_.isBroken() ? pieces_.source() : textView_->toPlainText();
}

// The pieces are replaced before the document, because loading the document sends signals whose
// handlers may already read them. applyWrap comes last, since whether lines may run unwrapped
// depends on the new pieces.
void TextHostView::setShownText(QString text) {
    pieces_ = LinePieces(std::move(text));
    textView_->setPlainText(pieces_.shown());
    applyWrap();
}

// Replaces the shown text and resets everything said about the previous one. The notice is cleared
// too, so a caller that wants one has to call setNotice afterwards.
void TextHostView::show(const QString& contents, bool truncated, bool tail) {
    if (editSession_ && editSession_->isDirty()) return;  // unsaved edits are never replaced
    // Match ranges are positions in the old text and would point at the wrong characters, or past
    // the end, once it is replaced.
    clearFindHighlights();
    showsTruncation_ = truncated;
    showsTail_ = tail;
    showsHighlightCut_ = false;
    notice_.clear();
    QString shown = withLineFeeds(contents);
    // Of a log's end the end is kept: its last line is what the user wants.
    auto cut =
        tail ? lastCharacters(shown, kMaxCharacters) : cutAtCharacters(shown, kMaxCharacters);
    showsCharacterCut_ = cut.has_value();
    if (cut) shown = std::move(*cut);
    updateBanner();
    setShownText(std::move(shown));
    // Reads the text back from the view, so it has to follow setShownText.
    rebuildLineStarts();
    gutter_->update();
    textView_->verticalScrollBar()->setValue(0);
    textView_->horizontalScrollBar()->setValue(0);
}

// Shows a text with style runs. Whether it equals the text on screen decides both the cut notice
// and whether the document is reloaded, so the comparisons are made before anything is replaced.
void TextHostView::showAttributed(const StyledText& styled, bool truncated, bool highlightCut) {
    if (editSession_ && editSession_->isDirty()) return;  // unsaved edits are never replaced
    clearFindHighlights();
    showsTruncation_ = truncated;
    showsTail_ = false;
    // The coloured form of the text shown plain keeps its cut, and a
    // coloured text at the limit was cut by the colouring.
    showsCharacterCut_ =
        styled.text == text() ? showsCharacterCut_ : styled.text.size() >= kMaxCharacters;
    showsHighlightCut_ = highlightCut;
    updateBanner();
    // Coloured code replaces the same text shown plain a moment before:
    // then only the colours change, which costs far less than a new text.
    if (styled.text != text()) {
        setShownText(styled.text);
        rebuildLineStarts();
    }
    // Comes after a possible reload, since the formats belong to the paragraphs' layouts and a new
    // document text drops them.
    applyStyles(styled.runs);
    gutter_->update();
    textView_->verticalScrollBar()->setValue(0);
    textView_->horizontalScrollBar()->setValue(0);
}

// Each paragraph's runs as formats of its layout, as a syntax highlighter
// sets them: they last until the paragraph's text changes.
void TextHostView::applyStyles(const std::vector<StyledRun>& runs) {
    // Walks paragraphs and runs side by side, moving forward only, so the runs must be sorted by
    // start and must not overlap.
    QTextDocument* document = textView_->document();
    auto run = runs.begin();
    for (QTextBlock block = document->begin(); block.isValid() && run != runs.end();
         block = block.next()) {
        // The runs count in the source; a paragraph is a piece of it.
        const qsizetype shownStart = block.position();
        const qsizetype start = pieces_.toSource(shownStart);
        // A paragraph's length counts its closing separator, which takes no style.
        const qsizetype end = start + block.length() - 1;  // before the paragraph's break
        QList<QTextLayout::FormatRange> formats;
        while (run != runs.end() && run->start + run->length <= start) ++run;
        // A second iterator, because a run can reach into following paragraphs and must still be
        // found there. A run over 5 to 15 in a paragraph from 8 to 12 is clipped to 8 to 12 and
        // becomes a format with start 0 and length 4.
        for (auto r = run; r != runs.end() && r->start < end; ++r) {
            if (!r->style.color.isValid() && !r->style.bold && !r->style.italic) continue;
            const qsizetype from = std::max(r->start, start);
            const qsizetype to = std::min(r->start + r->length, end);
            if (to <= from) continue;
            QTextLayout::FormatRange range;
            range.start = int(from - start);
            range.length = int(to - from);
            if (r->style.color.isValid()) range.format.setForeground(r->style.color);
            if (r->style.bold) range.format.setFontWeight(QFont::Bold);
            if (r->style.italic) range.format.setFontItalic(true);
            if (r->style.underline) range.format.setFontUnderline(true);
            formats << range;
        }
        // Old formats are replaced even by an empty list, which removes earlier colours; a
        // paragraph with neither old nor new ones is spared the new layout.
        if (!formats.isEmpty() || !block.layout()->formats().isEmpty()) {
            block.layout()->setFormats(formats);
            // The document counts in shown positions, so this takes the paragraph's own start and
            // not the translated one.
            document->markContentsDirty(int(shownStart), block.length());
        }
    }
}

// Takes a source position. A run's own colour wins, otherwise it is the palette's text colour; a
// position in no paragraph gives an invalid colour.
QColor TextHostView::colorAt(qsizetype position) const {
    const qsizetype shown = pieces_.toShown(position);
    const QTextBlock block = textView_->document()->findBlock(int(shown));
    if (!block.isValid()) return {};
    const int offset = int(shown - block.position());
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start <= offset && offset < r.start + r.length &&
            r.format.hasProperty(QTextFormat::ForegroundBrush))
            return r.format.foreground().color();
    return textView_->palette().color(QPalette::Text);
}

// The notice becomes the banner's first lines, above those about cuts and highlighting.
void TextHostView::setNotice(const QString& notice) {
    notice_ = notice;
    updateBanner();
}

void TextHostView::updateBanner() {
    QStringList lines;
    if (!notice_.isEmpty()) lines << notice_;
    // One notice says what is shown: a text past the view's limit is cut at
    // a character, which says more than the reader's cut.
    if (showsCharacterCut_ && showsTail_)
        lines << QStringLiteral("Showing last 200,000 characters");
    else if (showsCharacterCut_)
        lines << QStringLiteral("Showing first 200,000 characters — the rest is not shown");
    else if (showsTail_)
        lines << QStringLiteral("Showing last 2 MB");
    else if (showsTruncation_)
        lines << QStringLiteral("Showing first 2 MB — file truncated");
    if (showsHighlightCut_)
        lines << QStringLiteral(
            "Syntax highlighting stops at 32,000 characters — the rest is plain");
    if (lines.isEmpty()) {
        banner_->setStringValue(QString());
        banner_->hide();
        bannerHeight_ = 0;
        findPillTop_ = 10;
    } else {
        banner_->setStringValue(lines.join(QLatin1Char('\n')));
        banner_->show();
        // One line makes the banner 22 high, two make 36 and three 50, where the growth stops. The
        // pill then starts at 32, 44 or 58, as it moves 2 closer from the second line on.
        bannerHeight_ = 22 + 14 * int(std::min<qsizetype>(lines.size() - 1, 2));
        findPillTop_ = bannerHeight_ + 10 - 2 * int(std::min<qsizetype>(lines.size() - 1, 1));
    }
    layoutViews();
}

// To be called after each change of the text. The gutter gets its own copy, whose size tells it
// how many lines there are to number.
void TextHostView::rebuildLineStarts() {
    lineStarts_ = PreviewFind::lineStarts(text());
    gutter_->lineStarts = lineStarts_;
    // Room for at least two digits, so the text does not shift between 9 and 10 lines: up to 99
    // lines give 30 pixels, 1000 lines give 46.
    gutterWidth_ = std::max(decimalDigits(lineStarts_.size()), 2) * 8 + 14;
    layoutViews();
}

// Places the children by hand, as there is no layout object. It must run again whenever the size,
// the banner's height, the gutter's width, the pill's text or the inset changes.
void TextHostView::layoutViews() {
    const int w = width(), h = height();
    banner_->setGeometry(0, 0, w, bannerHeight_);
    gutter_->setGeometry(0, bannerHeight_, gutterWidth_, std::max(0, h - bannerHeight_));
    textView_->setGeometry(gutterWidth_, bannerHeight_, std::max(0, w - gutterWidth_),
                           std::max(0, h - bannerHeight_));
    // The pill grows with its text but is never narrower than 72. Its top counts the inset without
    // the document's margin of 10: with no banner and an inset of 40 it is 10 + 40 - 10 = 40.
    const int pillWidth = std::max(72, findPill_->sizeHint().width());
    // Below whatever the pane lays over the text's top (its find bar).
    findPill_->setGeometry(w - 12 - pillWidth, findPillTop_ + topInset_ - 10, pillWidth, 22);
    findPillBackground_->setGeometry(findPill_->geometry());
    const QSize wrap = wrapButton_->sizeHint();
    wrapButton_->setGeometry(w - 10 - wrap.width(), h - 6 - wrap.height(), wrap.width(),
                             wrap.height());
}

void TextHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

// An unchanged value is dropped early. Otherwise the gutter is repainted as well, since its
// numbers are placed from the viewport's top.
void TextHostView::setTopInset(int inset) {
    if (std::abs(inset - topInset_) < 1) return;
    topInset_ = inset;
    textView_->setTopInset(inset);
    layoutViews();
    gutter_->update();
}

void TextHostView::setWrapsLines(bool on) {
    wrapsLines_ = on;
    applyWrap();
}

// A text in pieces is wrapped whatever the switch said, and the switch is shown checked and
// disabled. wrapsLines_ keeps the user's choice, which applies again with the next text that is
// not broken.
void TextHostView::applyWrap() {
    const bool pieced = pieces_.isBroken();
    const bool on = wrapsLines_ || pieced;
    wrapButton_->setEnabled(!pieced);
    if (wrapButton_->isChecked() != on) {
        // Without the blocker this change would run setWrapsLines and overwrite the user's choice
        // with the forced one.
        const QSignalBlocker quiet(wrapButton_);
        wrapButton_->setChecked(on);
    }
    const auto mode = on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (textView_->lineWrapMode() != mode) textView_->setLineWrapMode(mode);
    textView_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    gutter_->update();
}

// Finding

void TextHostView::clearFindHighlights() {
    matchRanges_.clear();
    matchIndex_ = 0;
    applyHighlights();
}

// Draws the flash and the matches as extra selections, which lie over the document without
// changing it or the user's selection. Qt replaces the whole list at each call, so both kinds are
// built together. Ranges are in shown positions.
void TextHostView::applyHighlights() {
    const bool dark = appearance_.dark();
    QList<QTextEdit::ExtraSelection> selections;
    auto add = [&](TextRange r, QColor colour) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(textView_->document());
        s.cursor.setPosition(int(r.location));
        s.cursor.setPosition(int(r.location + r.length), QTextCursor::KeepAnchor);
        s.format.setBackground(colour);
        selections << s;
    };
    if (flashRange_) add(*flashRange_, PreviewGlass::systemYellow(dark, 0.5));
    for (std::size_t i = 0; i < matchRanges_.size(); ++i)
        add(matchRanges_[i], i == matchIndex_ ? PreviewGlass::systemOrange(dark, 0.55)
                                              : PreviewGlass::systemYellow(dark, 0.35));
    textView_->setExtraSelections(selections);
}

void TextHostView::find(const std::optional<QString>& term) {
    clearFindHighlights();
    // No term or an empty one ends the search. Unlike resetFind, this keeps lastFindLocation_, so
    // copySelection can still copy the surroundings of the last match.
    if (!term || term->isEmpty()) {
        findPill_->hide();
        findPillBackground_->hide();
        findPill_->clear();
        uninstallKeyMonitor();
        findTerm_.clear();
        Q_EMIT findPositionChanged();
        return;
    }
    findTerm_ = *term;
    matchRanges_ = PreviewFind::matchRanges(text(), *term);
    // Found in the source, highlighted in the shown pieces.
    if (pieces_.isBroken())
        for (TextRange& r : matchRanges_) {
            // Both ends are translated, since a break inside a match makes it longer on screen: 4
            // characters at 98, with one break inserted at 100, cover 5 shown positions. The
            // length is computed before the location is overwritten, as it needs the source value.
            const qsizetype from = pieces_.toShown(r.location);
            r.length = pieces_.toShown(r.location + r.length) - from;
            r.location = from;
        }
    matchIndex_ = 0;
    if (!matchRanges_.empty()) {
        applyHighlights();
        revealCurrentMatch();
        updateFindPill();
    } else {
        // A term without matches still shows the pill and is announced, so the user sees that the
        // search ran.
        findPill_->setText(QStringLiteral("  0 of 0  "));
        announceFindPosition(0, 0);
        findPill_->show();
        findPillBackground_->show();
        layoutViews();
    }
    // Installed without matches too; eventFilter then swallows Ctrl+G while the pill is shown.
    installKeyMonitor();
}

// Wraps round at both ends. Going back adds n first because the index is unsigned: with three
// matches, 0 goes to (0 + 3 - 1) % 3 = 2.
void TextHostView::stepMatch(bool forward) {
    const std::size_t n = matchRanges_.size();
    if (n == 0) return;
    matchIndex_ = forward ? (matchIndex_ + 1) % n : (matchIndex_ + n - 1) % n;
    applyHighlights();
    revealCurrentMatch();
    updateFindPill();
}

// Ends the search and also forgets the last match, whose position would mean nothing in another
// text. The signal is sent only if a term was set, and after it is cleared, so a receiver finds
// the search already over.
void TextHostView::resetFind() {
    clearFindHighlights();
    findPill_->hide();
    findPillBackground_->hide();
    findPill_->clear();
    uninstallKeyMonitor();
    lastFindLocation_.reset();
    if (!findTerm_.isEmpty()) {
        findTerm_.clear();
        Q_EMIT findPositionChanged();
    }
}

void TextHostView::revealCurrentMatch() {
    if (matchIndex_ >= matchRanges_.size()) return;
    // Kept as a shown position, which is why copySelection translates it back before using it on
    // the source.
    lastFindLocation_ = matchRanges_[matchIndex_].location;
    centerOn(*lastFindLocation_);
}

void TextHostView::centerOn(qsizetype position) {
    QTextCursor cursor(textView_->document());
    cursor.setPosition(int(position));
    textView_->setTextCursor(cursor);  // the caret, not the match, is selected
    textView_->centerCursor();
}

// The index counts from 0 and the pill from 1. The layout follows the new text because the pill's
// width depends on it.
void TextHostView::updateFindPill() {
    findPill_->setText(
        QStringLiteral("  %1  ").arg(findPositionText(matchIndex_ + 1, matchRanges_.size())));
    announceFindPosition(matchIndex_ + 1, matchRanges_.size());
    findPill_->show();
    findPillBackground_->show();
    layoutViews();
}

void TextHostView::announceFindPosition(std::size_t current, std::size_t total) {
    const QString message = findPositionText(current, total);
    findPill_->setAccessibleDescription(message);
    Q_EMIT announcement(message);
    Q_EMIT findPositionChanged();
}

// Ctrl+G and Ctrl+Shift+G step through the matches anywhere in the program
// while a find runs, before any other handler sees them.
void TextHostView::installKeyMonitor() {
    // The flag keeps installing and removing in pairs, so repeated searches do not register the
    // filter again.
    if (keyMonitor_) return;
    qApp->installEventFilter(this);
    keyMonitor_ = true;
}

void TextHostView::uninstallKeyMonitor() {
    if (!keyMonitor_) return;
    qApp->removeEventFilter(this);
    keyMonitor_ = false;
}

// Sees the key presses of the whole program while installed; returning true ends the event there,
// and anything not handled passes on unchanged.
bool TextHostView::eventFilter(QObject* watched, QEvent* event) {
    if (keyMonitor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // isHidden tells whether the pill itself was hidden, regardless of whether the window
        // around it is on screen.
        if (matchRanges_.empty() && findPill_->isHidden()) return false;
        if (key->key() == Qt::Key_G && (key->modifiers() & Qt::ControlModifier)) {
            // Shift turns the direction round. With no matches the key is still consumed, so no
            // other handler acts on it during a search.
            if (!matchRanges_.empty()) stepMatch(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lines count from 1; one outside the text is ignored. Unbroken text has one paragraph per line,
// so the number leads straight to it, while broken text has to go through the source's line
// starts.
void TextHostView::scrollToLine(int line) {
    if (line < 1 || textView_->document()->isEmpty()) return;
    if (!pieces_.isBroken()) {
        const QTextBlock block = textView_->document()->findBlockByNumber(line - 1);
        if (!block.isValid()) return;
        centerOn(block.position());
        // The paragraph's separator is left out of the flash.
        flashRange_ = TextRange{block.position(), std::max(0, block.length() - 1)};
    } else {
        if (std::size_t(line) > lineStarts_.size()) return;
        const TextLine shown = PreviewFind::lineAround(text(), lineStarts_[line - 1]);
        const qsizetype from = pieces_.toShown(shown.start);
        centerOn(from);
        // Translating both ends makes the flash cover all pieces of the line, with the breaks
        // between them.
        flashRange_ = TextRange{from, pieces_.toShown(shown.contentsEnd) - from};
    }
    applyHighlights();
    // Starting a timer that still runs restarts it, so a second jump gets its full 700 ms.
    flashEnd_.start(700);
}

// Copies the selection, or else the lines around the last match, or else those around the top of
// the visible text. Returns false, with the clipboard left as it was, when there is nothing to
// copy.
bool TextHostView::copySelection() {
    auto copy = [](const QString& s) {
        if (s.isEmpty()) return false;
        QGuiApplication::clipboard()->setText(s);
        return true;
    };
    const QTextCursor cursor = textView_->textCursor();
    if (cursor.hasSelection()) {
        // Qt separates the paragraphs of selected text by U+2029, which other programs would not
        // take for a line break; the pieces' source has LF already.
        QGuiApplication::clipboard()->setText(
            pieces_.isBroken()
                ? pieces_.sourceBetween(cursor.selectionStart(), cursor.selectionEnd())
                : cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n')));
        return true;
    }
    const QString all = text();
    if (lastFindLocation_ && !all.isEmpty())
        return copy(PreviewFind::snippet(pieces_.toSource(*lastFindLocation_), all, 3));
    if (all.isEmpty()) return false;
    // The position at the viewport's upper left corner, so what is copied follows the scrolling.
    const int top = textView_->cursorForPosition(QPoint(0, 0)).position();
    return copy(PreviewFind::snippet(pieces_.toSource(top), all, 3));
}

// Editing

void TextHostView::beginEditing(PreviewEditSession& session) {
    // Loads the session's baseline and makes the view editable. The session is referenced and not
    // owned, so it has to live until endEditing or the next beginEditing.
    resetFind();
    // Cleared during loading: setPlainText reports a change, and textDidChange would otherwise
    // write the new text into the previous session.
    editSession_ = nullptr;
    shownBaseline_ = withLineFeeds(session.baseline());
    // The whole text: a save writes what the view holds.
    showsCharacterCut_ = false;
    updateBanner();
    QFont font = monospaced(12);
    font.setWeight(QFont::Normal);
    textView_->setFont(font);
    // The editor holds the text itself, every line whole.
    pieces_ = LinePieces();
    textView_->setPlainText(shownBaseline_);
    applyWrap();
    // Set only once the text is in place, so from here on a change counts as the user's.
    editSession_ = &session;
    rebuildLineStarts();
    gutter_->update();
    textView_->setReadOnly(false);
    textView_->setTextInteractionFlags(Qt::TextEditorInteraction);
    // Turned on after loading, so that undo cannot go back past the loaded text.
    textView_->setUndoRedoEnabled(true);
    textView_->setAccessibleName(QStringLiteral("Editable preview text"));
    textView_->setFocus(Qt::OtherFocusReason);
    Q_EMIT dirtyDidChange(false);
}

// The view ends every line with LF; the edited text keeps the file's own
// line breaks (its first one's kind), and the loaded text unchanged stays
// exactly what was loaded.
QString TextHostView::editedText() const {
    // The raw text is used because toPlainText turns no-break spaces into ordinary ones, which
    // would then be saved.
    QString shown = textView_->document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Unchanged text returns the baseline itself, so a file with mixed line breaks does not look
    // edited merely for having been shown with LF.
    if (!editSession_ || shown == shownBaseline_)
        return editSession_ ? editSession_->baseline() : shown;
    const QString& baseline = editSession_->baseline();
    const qsizetype cr = baseline.indexOf(QLatin1Char('\r'));
    const qsizetype lf = baseline.indexOf(QLatin1Char('\n'));
    // Only a CR ahead of the first LF calls for a conversion. In "a\r\nb\n" the CR is at 1 and the
    // LF at 2, so an edited text gets CRLF throughout; a CR not directly followed by that LF gives
    // CR.
    if (cr >= 0 && (lf < 0 || cr < lf))
        shown.replace(QLatin1Char('\n'),
                      lf == cr + 1 ? QStringLiteral("\r\n") : QStringLiteral("\r"));
    return shown;
}

// Keeps the session's text, the line numbers and the dirty state in step with each change.
void TextHostView::textDidChange() {
    if (!editSession_) return;
    editSession_->current = editedText();
    rebuildLineStarts();
    gutter_->update();
    Q_EMIT dirtyDidChange(editSession_->isDirty());
}

// Nullopt covers both a successful save and having nothing to save. On an error the session and
// the shown baseline stay as they are, so the user can go on editing and try again.
std::optional<PreviewEditSession::SaveError> TextHostView::save() {
    if (!editSession_) return std::nullopt;
    editSession_->current = editedText();
    if (!editSession_->isDirty()) return std::nullopt;
    if (auto error = editSession_->save()) return error;
    // Refreshed from the session so that editedText compares with the saved state from now on.
    shownBaseline_ = withLineFeeds(editSession_->baseline());
    Q_EMIT dirtyDidChange(false);
    return std::nullopt;
}

// Leaves editing without saving and without restoring: the view keeps the text it holds until
// something else is shown. With the session gone, show and showAttributed may replace it again.
void TextHostView::endEditing() {
    if (!editSession_) return;
    editSession_ = nullptr;
    shownBaseline_.clear();
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView_->setUndoRedoEnabled(false);  // also drops the undo steps
    textView_->setAccessibleName(QStringLiteral("Preview text"));
    Q_EMIT dirtyDidChange(false);
}

}  // namespace tarnix::preview

#include "moc_text_host.cpp"

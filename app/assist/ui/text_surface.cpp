#include "assist/ui/text_surface.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QThreadPool>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <memory>

#include "platform/appearance/appearance.h"
#include "preview/core/line_pieces.h"
#include "preview/ui/preview_chrome.h"
#include "preview/ui/tarnix_typography.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"

namespace tarnix::assist {

namespace {

QFont surfaceFont(bool monospaced) {
    if (!monospaced) return preview::TarnixTypography::font(12, QFont::Normal);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(preview::TarnixTypography::pointSize(11.5));
    f.setWeight(QFont::Normal);
    return f;
}

// Set only when it differs: a new palette is itself a palette change.
void setTextColour(QPlainTextEdit& view) {
    const QColor colour = panel::Glass::labelColor();
    QPalette palette = view.palette();
    if (palette.color(QPalette::Active, QPalette::Text) == colour &&
        palette.color(QPalette::Inactive, QPalette::Text) == colour)
        return;
    palette.setColor(QPalette::Text, colour);
    view.setPalette(palette);
}

QColor markColour() {
    return preview::PreviewGlass::systemYellow(panel::Glass::isDark(), 0.45);
}

}  // namespace

AssistTextSurface::AssistTextSurface(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(6, 8, 6, 8);
    setFont(surfaceFont(false));
    setTextColour(*this);
    // The colours are resolved into the palette and the mark, so a new
    // appearance resolves them again.
    if (platform::Appearance* appearance = panel::Glass::appearance())
        connect(appearance, &platform::Appearance::changed, this,
                &AssistTextSurface::followAppearance);
    // Only the user's edits are reported: loading new content is not one.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_) return;
        shown_ = sourceText();
        if (onEdit_) onEdit_(shown_);
    });
    follow(document());
}

AssistTextSurface::Shown AssistTextSurface::shownFor(const QString& text, bool editable) {
    if (editable) {
        bool longLine = false;
        for (qsizetype start = 0; start <= text.size() && !longLine;) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0) end = text.size();
            longLine = end - start > kEditableLineUnits;
            start = end + 1;
        }
        if (!longLine) return {text, {}};
    }
    const preview::LinePieces pieces(text);
    return {pieces.shown(), pieces.breaks()};
}

void AssistTextSurface::follow(QTextDocument* document) {
    connect(document, &QTextDocument::contentsChange, this, &AssistTextSurface::followChange);
}

void AssistTextSurface::followChange(int position, int removed, int added) {
    if (loading_ || breaks_.empty()) return;
    const auto first = std::lower_bound(breaks_.begin(), breaks_.end(), qsizetype(position));
    const auto last = std::lower_bound(first, breaks_.end(), qsizetype(position) + removed);
    // A break inside what the edit took away is gone; one that still stands
    // where it stood (a change of format reports its range as replaced) stays.
    const QTextDocument* doc = document();
    const auto gone = std::remove_if(first, last, [&](qsizetype at) {
        return removed != added || doc->characterAt(int(at)) != QChar::ParagraphSeparator;
    });
    const auto after = breaks_.erase(gone, last);
    for (auto it = after; it != breaks_.end(); ++it) *it += added - removed;
}

qsizetype AssistTextSurface::toSource(qsizetype shownPosition) const {
    return shownPosition -
           (std::lower_bound(breaks_.begin(), breaks_.end(), shownPosition) - breaks_.begin());
}

qsizetype AssistTextSurface::toShown(qsizetype sourcePosition) const {
    // The k-th break (from 0) stands before source position breaks_[k] - k.
    std::size_t before = 0;
    for (std::size_t step = std::bit_floor(breaks_.size()); step > 0; step /= 2)
        if (before + step <= breaks_.size() &&
            breaks_[before + step - 1] - qsizetype(before + step - 1) <= sourcePosition)
            before += step;
    return sourcePosition + qsizetype(before);
}

QString AssistTextSurface::sourceText() const {
    const QString shown = toPlainText();
    if (breaks_.empty()) return shown;
    QString out;
    out.reserve(shown.size());
    qsizetype from = 0;
    for (const qsizetype at : breaks_) {
        out.append(QStringView(shown).sliced(from, at - from));
        from = at + 1;
    }
    out.append(QStringView(shown).sliced(std::min(from, shown.size())));
    return out;
}

QMimeData* AssistTextSurface::createMimeDataFromSelection() const {
    if (breaks_.empty()) return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    const qsizetype from = toSource(cursor.selectionStart());
    const qsizetype to = toSource(cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(shown_.mid(from, to - from));
    return data;
}

void AssistTextSurface::apply(const AssistTextContent& content) {
    onEdit_ = content.onEdit;
    focus_ = content.focus;
    if (!keysRouted_ && content.focus) {
        routeAssistTextKeys(this, content.focus);
        keysRouted_ = true;
    }
    if (content.registerView) content.registerView(this);
    editable_ = content.editable;
    panel::setAccessibleNameIfChanged(this, content.accessibilityLabel);
    const LineWrapMode wrap = content.wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (lineWrapMode() != wrap) {
        setLineWrapMode(wrap);
        setHorizontalScrollBarPolicy(content.wraps ? Qt::ScrollBarAlwaysOff
                                                   : Qt::ScrollBarAsNeeded);
    }

    if (!contentID_ || *contentID_ != content.contentID) {
        contentID_ = content.contentID;
        // Text the view already shows (the user's own edit coming back) is
        // left alone with its caret, selection and undo history.
        if (shown_ != content.text) load(content.text, content.monospaced);
    }
    applyInteraction();
    if (content.highlight != lastHighlight_) applyHighlight(content.highlight);
}

void AssistTextSurface::applyInteraction() {
    // Nothing is typed into a view whose text is still on its way.
    const bool editable = editable_ && !building_;
    setReadOnly(!editable);
    // Read-only text still selects and copies; editable text edits too.
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void AssistTextSurface::load(const QString& text, bool monospaced) {
    ++loads_;
    shown_ = text;
    breaks_.clear();
    lastHighlight_.reset();
    setExtraSelections({});
    const QFont font = surfaceFont(monospaced);
    loading_ = true;
    // The old text goes before the font changes, and the font is set before
    // the new text comes: each is laid out once.
    clear();
    setFont(font);
    setTextColour(*this);
    building_ = text.size() > kBuiltApartUnits;
    if (!building_) {
        Shown shown = shownFor(text, editable_);
        setPlainText(shown.text);
        breaks_ = std::move(shown.breaks);
    }
    // Undo may bring back a break as a typed line feed: none in pieces.
    setUndoRedoEnabled(breaks_.empty());
    document()->clearUndoRedoStacks();
    loading_ = false;
    if (!building_) return;

    QPointer<AssistTextSurface> self(this);
    QThread* home = thread();
    const quint64 load = loads_;
    const bool editable = editable_;
    QThreadPool::globalInstance()->start([self, home, load, text, font, editable] {
        auto shown = std::make_shared<Shown>(shownFor(text, editable));
        auto* document = new QTextDocument;
        document->setUndoRedoEnabled(false);
        document->setDocumentMargin(0);
        document->setDefaultFont(font);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setPlainText(shown->text);
        // Each line's layout object is made here, not on the main thread.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            block.layout();
        document->setUndoRedoEnabled(shown->breaks.empty());
        document->moveToThread(home);
        QMetaObject::invokeMethod(
            qApp,
            [self, load, document, shown] {
                if (self && self->loads_ == load)
                    self->adopt(document, std::move(shown->breaks));
                else
                    delete document;
            },
            Qt::QueuedConnection);
    });
}

void AssistTextSurface::adopt(QTextDocument* built, std::vector<qsizetype> breaks) {
    // The view's own first document belongs to its text control, which
    // deletes it; one built here is deleted here.
    std::unique_ptr<QTextDocument> previous(document()->parent() == this ? document() : nullptr);
    loading_ = true;
    built->setParent(this);
    setDocument(built);
    follow(built);
    breaks_ = std::move(breaks);
    loading_ = false;
    building_ = false;
    applyInteraction();
    // A highlight given with the content is drawn now that its text is here.
    if (lastHighlight_) applyHighlight(lastHighlight_);
}

std::optional<TextRange> AssistTextSurface::drawnHighlight() const {
    const QList<QTextEdit::ExtraSelection> selections = extraSelections();
    if (selections.isEmpty()) return std::nullopt;
    const QTextCursor& c = selections.front().cursor;
    const qsizetype from = toSource(c.selectionStart());
    return TextRange{from, toSource(c.selectionEnd()) - from};
}

void AssistTextSurface::applyHighlight(const std::optional<TextRange>& highlight) {
    lastHighlight_ = highlight;
    QList<QTextEdit::ExtraSelection> selections;
    // A range past the text's end is kept but not drawn, as is one given
    // while its text is still being built.
    std::optional<TextRange> shown;
    if (highlight && !building_ && highlight->location >= 0 && highlight->length >= 0 &&
        highlight->end() <= shown_.size()) {
        const qsizetype from = toShown(highlight->location);
        shown = TextRange{from, toShown(highlight->end()) - from};
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(int(shown->location));
        s.cursor.setPosition(int(shown->end()), QTextCursor::KeepAnchor);
        s.format.setBackground(markColour());
        selections << s;
    }
    setExtraSelections(selections);
    pendingScroll_.reset();
    if (!shown) return;
    scrollToRange(*shown);
    // The owner may still be laying itself out (a new text arriving with a
    // new header above it): once the view has its final size, before it is
    // drawn, the mark is brought into sight again.
    pendingScroll_ = shown;
}

// The mark takes the new colour where it is; nothing scrolls.
void AssistTextSurface::followAppearance() {
    setTextColour(*this);
    QList<QTextEdit::ExtraSelection> selections = extraSelections();
    if (selections.isEmpty()) return;
    for (QTextEdit::ExtraSelection& s : selections) s.format.setBackground(markColour());
    setExtraSelections(selections);
}

// Without a desktop preference the application's palette decides the look.
void AssistTextSurface::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) followAppearance();
}

void AssistTextSurface::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (!pendingScroll_) return;
    const QList<QTextEdit::ExtraSelection> selections = extraSelections();
    if (selections.isEmpty()) return;
    const QTextCursor& c = selections.front().cursor;
    if (pendingScroll_ == TextRange{c.selectionStart(), c.selectionEnd() - c.selectionStart()})
        scrollToRange(*pendingScroll_);
}

void AssistTextSurface::paintEvent(QPaintEvent* event) {
    pendingScroll_.reset();
    QPlainTextEdit::paintEvent(event);
}

// Scrolls without moving the caret (the user's selection stays where it
// is) to a range of the shown text.
void AssistTextSurface::scrollToRange(const TextRange& range) {
    QTextCursor start(document());
    start.setPosition(int(range.location));
    QTextCursor end(document());
    end.setPosition(int(range.end()));
    const QRect view = viewport()->rect();
    if (view.contains(cursorRect(start)) && view.contains(cursorRect(end))) return;
    const QTextBlock block = start.block();
    int line = block.firstLineNumber();
    if (const QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine inBlock = layout->lineForTextPosition(start.positionInBlock());
        if (inBlock.isValid()) line += inBlock.lineNumber();
    }
    // A line or two of the text before it stays in sight.
    verticalScrollBar()->setValue(std::max(0, line - 2));
}

}  // namespace tarnix::assist

#include "moc_text_surface.cpp"

#include "assist/ui/text_surface.h"

#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QThreadPool>

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

#include "platform/appearance/appearance.h"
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
        shown_ = toPlainText();
        if (onEdit_) onEdit_(shown_);
    });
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
    if (!building_) setPlainText(text);
    document()->clearUndoRedoStacks();
    loading_ = false;
    if (!building_) return;

    QPointer<AssistTextSurface> self(this);
    QThread* home = thread();
    const quint64 load = loads_;
    QThreadPool::globalInstance()->start([self, home, load, text, font] {
        auto* document = new QTextDocument;
        document->setUndoRedoEnabled(false);
        document->setDocumentMargin(0);
        document->setDefaultFont(font);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        document->setPlainText(text);
        // Each line's layout object is made here, not on the main thread.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            block.layout();
        document->setUndoRedoEnabled(true);
        document->moveToThread(home);
        QMetaObject::invokeMethod(
            qApp,
            [self, load, document] {
                if (self && self->loads_ == load)
                    self->adopt(document);
                else
                    delete document;
            },
            Qt::QueuedConnection);
    });
}

void AssistTextSurface::adopt(QTextDocument* built) {
    // The view's own first document belongs to its text control, which
    // deletes it; one built here is deleted here.
    std::unique_ptr<QTextDocument> previous(document()->parent() == this ? document() : nullptr);
    loading_ = true;
    built->setParent(this);
    setDocument(built);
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
    return TextRange{c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void AssistTextSurface::applyHighlight(const std::optional<TextRange>& highlight) {
    lastHighlight_ = highlight;
    QList<QTextEdit::ExtraSelection> selections;
    // The document counts one position more than the text (its last block's
    // end); a range past the text's end is kept but not drawn.
    const qsizetype length = document()->characterCount() - 1;
    if (highlight && highlight->location >= 0 && highlight->length >= 0 &&
        highlight->end() <= length) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(int(highlight->location));
        s.cursor.setPosition(int(highlight->end()), QTextCursor::KeepAnchor);
        s.format.setBackground(markColour());
        selections << s;
    }
    setExtraSelections(selections);
    pendingScroll_.reset();
    if (selections.isEmpty()) return;
    scrollToRange(*highlight);
    // The owner may still be laying itself out (a new text arriving with a
    // new header above it): once the view has its final size, before it is
    // drawn, the mark is brought into sight again.
    pendingScroll_ = highlight;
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
    if (pendingScroll_ && pendingScroll_ == drawnHighlight()) scrollToRange(*pendingScroll_);
}

void AssistTextSurface::paintEvent(QPaintEvent* event) {
    pendingScroll_.reset();
    QPlainTextEdit::paintEvent(event);
}

// Scrolls without moving the caret: the user's selection stays where it is.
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

// AssistTextSurface: the assistant's plain-text view of one piece of
// context (a source's text, the exact request of a turn, a tool's result),
// optionally editable, with an optional highlighted range.
//
// The owner describes the content as a value on every update and applies
// it. The text is replaced only when the content's identity changes and
// the text differs from what is shown, so an identity change caused by the
// user's own edit (the revision is part of the identity) keeps caret,
// selection and undo history. New content clears the undo history, which
// belongs to the old text. The highlight is an extra selection: it never
// enters the text or its undo stack. Tab, Shift+Tab and Escape go to the
// assistant's focus ring.
//
// A long text is built into its document on a worker thread (one block per
// line costs the document the same whatever thread builds it) and put in
// place when ready; until then the view is empty and read-only, and a newer
// content drops it.
//
// Laying out a line costs time in its whole length, on the main thread, as
// soon as it is in sight: a line of megabytes would hold the panel for
// seconds. So long lines are shown in pieces (preview::LinePieces: a line
// feed of the view's own after at most 1,000 units): for read-only text
// whenever a line is longer than a piece, for editable text when a line
// passes kEditableLineUnits (a prose paragraph never does). The breaks live
// in the view alone: the text reported, copied and highlighted is the
// text without them, and they follow the user's edits. An editable text in
// pieces has no undo history: undoing the deletion of a break would bring
// back a line feed that could not be told from a typed one. Main thread
// only.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

class AssistTextSurface;

struct AssistTextContent {
    // A new value means new content ("source:<id>:<revision>", "calculation:7").
    QString contentID;
    QString text;
    bool editable = false;
    // UTF-16 units of `text`; none: nothing marked.
    std::optional<TextRange> highlight;
    QString accessibilityLabel;
    AssistFocusTargets* focus = nullptr;
    // Called with the whole text after every edit of the user's (typing,
    // paste, undo), never for content loaded here; none for read-only text.
    std::function<void(const QString&)> onEdit;
    // Called with the view on every update (the owner stores it in its slot
    // of the focus registry).
    std::function<void(AssistTextSurface*)> registerView;
    bool monospaced = false;
    // False: long lines run on and the view scrolls sideways, as a code view
    // does, so a Markdown table's rows stay one line each.
    bool wraps = true;
};

class AssistTextSurface final : public QPlainTextEdit {
    Q_OBJECT
  public:
    // Texts longer than this (UTF-16 units) are built apart.
    static constexpr qsizetype kBuiltApartUnits = 64 * 1024;
    // Editable text is shown in pieces only with a line longer than this.
    static constexpr qsizetype kEditableLineUnits = 16 * 1024;

    explicit AssistTextSurface(QWidget* parent = nullptr);

    void apply(const AssistTextContent& content);

    // The identity last applied; none before the first update.
    const std::optional<QString>& contentID() const { return contentID_; }
    // The highlight last applied, drawn or not (one past the end is kept
    // but not drawn).
    const std::optional<TextRange>& lastHighlight() const { return lastHighlight_; }
    // The range drawn as the highlight; none when nothing is drawn.
    std::optional<TextRange> drawnHighlight() const;
    // A long text is still being built.
    bool isLoading() const { return building_; }
    // The text shown (or being built), as given or as the user edited it:
    // without the view's own line breaks.
    const QString& text() const { return shown_; }
    // Whether long lines are shown in pieces.
    bool isPieced() const { return !breaks_.empty(); }

    // What the view shows for a text: the text itself, or its long lines in
    // pieces with the positions of the line feeds put in between. Any thread.
    struct Shown {
        QString text;
        std::vector<qsizetype> breaks;
    };
    static Shown shownFor(const QString& text, bool editable);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The selection without the view's own line breaks.
    QMimeData* createMimeDataFromSelection() const override;

  private:
    void load(const QString& text, bool monospaced);
    void adopt(QTextDocument* built, std::vector<qsizetype> breaks);
    void follow(QTextDocument* document);
    // Keeps the breaks where they are after an edit of the shown text.
    void followChange(int position, int removed, int added);
    qsizetype toShown(qsizetype sourcePosition) const;
    qsizetype toSource(qsizetype shownPosition) const;
    // The shown text without the breaks.
    QString sourceText() const;
    void applyInteraction();
    // Resolves the text and mark colours for the appearance of the moment.
    void followAppearance();
    void applyHighlight(const std::optional<TextRange>& highlight);
    void scrollToRange(const TextRange& range);

    std::function<void(const QString&)> onEdit_;
    QPointer<AssistFocusTargets> focus_;
    bool keysRouted_ = false;
    bool loading_ = false;
    bool editable_ = false;
    // The text the view shows (or is building): what new content is
    // compared with, so the document is not read back on every update.
    QString shown_;
    bool building_ = false;
    // Counts loads; a built document of an older one is dropped.
    quint64 loads_ = 0;
    // Shown positions of the line feeds the view put into long lines,
    // ascending.
    std::vector<qsizetype> breaks_;
    std::optional<QString> contentID_;
    std::optional<TextRange> lastHighlight_;
    std::optional<TextRange> pendingScroll_;
};

}  // namespace tarnix::assist

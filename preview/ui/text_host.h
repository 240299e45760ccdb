// TextHostView: plain text and source code in the preview pane. A read-only
// text view with a line-number gutter, a notice banner for partial previews,
// a wrap switch and an in-text find that highlights every match, counts them
// in a pill in the top right corner and steps through them with Ctrl+G and
// Ctrl+Shift+G.
//
// The host never reads files: the pane hands it the contents. Lines end after
// LF, CR, CR LF, NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR; the shown text
// ends every line with LF, so the view's paragraphs are the text's lines and
// find positions are positions in the shown text. Main thread only.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "preview/core/code_highlight.h"
#include "preview/core/line_pieces.h"
#include "preview/core/preview_editing.h"
#include "preview/core/preview_find.h"
#include "preview/ui/preview_chrome.h"

class QCheckBox;

namespace tarnix::preview {

class LineNumberGutter;

// The text view: Ctrl+F emits findRequested.
class PreviewTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit PreviewTextView(PreviewAppearance appearance, QWidget* parent = nullptr);

    // The space above the text, in points (10 by default; more while the
    // pane's find bar lies over the text).
    void setTopInset(int inset);
    // The first visible line of each visible paragraph: its 0-based number
    // and its top in viewport coordinates.
    std::vector<std::pair<int, qreal>> visibleLineTops() const;
    // The text shown in pieces, whose breaks a copy leaves out; null or
    // unbroken: the view's own text is copied.
    const LinePieces* pieces = nullptr;

  Q_SIGNALS:
    // Ctrl+F in the text.
    void findRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    PreviewAppearance appearance_;
};

class TextHostView : public QWidget {
    Q_OBJECT
  public:
    // The longest text shown; a longer one is cut at a character boundary
    // and the banner says so.
    static constexpr qsizetype kMaxCharacters = 200000;

    explicit TextHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~TextHostView() override;

    // Shows plain text; `tail` marks the end of a log.
    void show(const QString& contents, bool truncated, bool tail);
    // A notice first in the banner (why a file shows as source) until the
    // next `show`; colouring the same text keeps it.
    void setNotice(const QString& notice);
    // Shows a styled text (coloured code) with its own colours; its line
    // breaks must already be LF. When it is the text already shown, only
    // the colours change. `highlightCut` says colouring stopped early.
    void showAttributed(const StyledText& styled, bool truncated, bool highlightCut);
    // The colour of the text at `position` (the plain colour when the text
    // there is not styled).
    QColor colorAt(qsizetype position) const;
    // Finds `term` (literal, case-insensitive); an absent or empty term
    // clears the find.
    void find(const std::optional<QString>& term);
    void stepMatch(bool forward);
    void resetFind();
    // Scrolls line `line` (1-based) into the middle and flashes it.
    void scrollToLine(int line);
    // Copies the selection, else the lines around the last match, else the
    // lines around the top of the visible text. False when nothing was copied.
    bool copySelection();

    // The space above the text (the pane's overlays lie over it).
    void setTopInset(int inset);
    int topInset() const { return topInset_; }

    // The user's wrap choice. A text with lines too long to lay out at once
    // is shown in wrapped pieces whatever it is, and the switch is off.
    bool wrapsLines() const { return wrapsLines_; }
    void setWrapsLines(bool on);
    const LinePieces& pieces() const { return pieces_; }

    PreviewTextView* textView() const { return textView_; }
    LineNumberGutter* gutter() const { return gutter_; }
    PreviewBannerView* banner() const { return banner_; }
    QLabel* findPill() const { return findPill_; }
    QCheckBox* wrapButton() const { return wrapButton_; }
    const std::vector<TextRange>& matchRanges() const { return matchRanges_; }
    std::size_t matchIndex() const { return matchIndex_; }
    const std::vector<qsizetype>& lineStarts() const { return lineStarts_; }
    int gutterWidth() const { return gutterWidth_; }
    int bannerHeight() const { return bannerHeight_; }
    int findPillTop() const { return findPillTop_; }
    // Ctrl+G and Ctrl+Shift+G are taken program-wide while a find runs.
    bool interceptsFindKeys() const { return keyMonitor_; }
    // The term of the last find; empty when none.
    const QString& findTerm() const { return findTerm_; }
    // The shown text (lines ended by LF).
    QString text() const;

    // Editing in place. `beginEditing` shows the session's text whole and
    // editable; the session belongs to the caller and outlives the edit.
    // `save` saves the edited text through the session (none when there is
    // nothing to save or it was saved); `endEditing` lets go of the session
    // and makes the text read-only again. While the session is dirty, `show`
    // leaves the edited text alone.
    void beginEditing(PreviewEditSession& session);
    std::optional<PreviewEditSession::SaveError> save();
    void endEditing();
    // Present exactly while editing.
    PreviewEditSession* editSession() const { return editSession_; }
  Q_SIGNALS:
    // Whether the edited text differs from the loaded one: after every
    // edit, with false after a save and when the session ends.
    void dirtyDidChange(bool dirty);
    // The find's term, match count or current match changed.
    void findPositionChanged();
    // Ctrl+F in the text.
    void findRequested();
    // A text for the screen reader to speak (the find position).
    void announcement(const QString& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void clearFindHighlights();
    void applyHighlights();
    void updateBanner();
    void rebuildLineStarts();
    void updateFindPill();
    void announceFindPosition(std::size_t current, std::size_t total);
    void revealCurrentMatch();
    void centerOn(qsizetype position);
    void installKeyMonitor();
    void uninstallKeyMonitor();
    void layoutViews();
    void textDidChange();
    QString editedText() const;
    void applyStyles(const std::vector<StyledRun>& runs);
    void setShownText(QString text);
    void applyWrap();

    PreviewAppearance appearance_;
    PreviewEditSession* editSession_ = nullptr;
    QString shownBaseline_;  // the session's baseline as the view shows it
    LinePieces pieces_;      // the read-only text as shown
    PreviewTextView* textView_;
    LineNumberGutter* gutter_;
    PreviewBannerView* banner_;
    QLabel* findPill_;
    PreviewFillView* findPillBackground_;
    QCheckBox* wrapButton_;
    QTimer flashEnd_;

    std::vector<TextRange> matchRanges_;
    std::size_t matchIndex_ = 0;
    std::optional<qsizetype> lastFindLocation_;
    QString findTerm_;
    std::optional<TextRange> flashRange_;
    bool keyMonitor_ = false;
    std::vector<qsizetype> lineStarts_{0};
    bool showsTruncation_ = false;
    bool showsTail_ = false;
    bool showsCharacterCut_ = false;
    bool showsHighlightCut_ = false;
    QString notice_;
    bool wrapsLines_ = true;
    int gutterWidth_ = 36;
    int bannerHeight_ = 0;
    int findPillTop_ = 10;
    int topInset_ = 10;
};

// The line numbers left of the text.
class LineNumberGutter : public QWidget {
    Q_OBJECT
  public:
    LineNumberGutter(PreviewTextView* textView, PreviewAppearance appearance, QWidget* parent);

    std::vector<qsizetype> lineStarts{0};
    const LinePieces* pieces = nullptr;  // the shown text's pieces, when broken
    // The numbers shown, each with its line's top in the text's viewport.
    std::vector<std::pair<int, qreal>> numbers() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<PreviewTextView> textView_;
    PreviewAppearance appearance_;
};

// The text as the host shows it: every line break becomes LF.
QString withLineFeeds(const QString& text);

// `text` cut after its first `max` characters (grapheme clusters); none when
// it is not longer.
std::optional<QString> cutAtCharacters(const QString& text, qsizetype max);
// The end of `text` after its last `max` characters, from its first whole
// line when that leaves more than one; none when it is not longer.
std::optional<QString> lastCharacters(const QString& text, qsizetype max);

}  // namespace tarnix::preview

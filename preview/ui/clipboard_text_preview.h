// ClipboardTextPreview: the plain text of a clipboard entry, a snippet or an
// answer row (a calculation, a conversion) in the panel's preview column,
// where the preview pane shows files. Read-only and selectable, wrapped to
// the width (a long line in pieces), on the content card's fill. The caller caps the text before it
// arrives (a very long text would stall the layout). Main thread only.
#pragma once

#include <QWidget>

#include "preview/core/line_pieces.h"
#include "preview/ui/preview_chrome.h"

class QPlainTextEdit;

namespace tarnix::preview {

class ClipboardTextPreview : public QWidget {
    Q_OBJECT
  public:
    explicit ClipboardTextPreview(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    // Shows `text` from its start, and the view.
    void showText(const QString& text);
    // Empties the text and hides the view.
    void clear();
    QString text() const;
    QPlainTextEdit* textView() const { return textView_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PreviewAppearance appearance_;
    LinePieces pieces_;
    QPlainTextEdit* textView_;
};

}  // namespace tarnix::preview

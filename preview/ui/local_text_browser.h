// LocalTextBrowser: a read-only QTextBrowser that loads nothing by itself.
// Every resource the document asks for (images, style sheets) goes to
// `resource`, which decides what may load; without it nothing loads. Links
// are never followed by the view: a click only reports `anchorClicked`. A
// picture that does not load is an empty one (no broken-image mark).
// The text and link colours follow the appearance when it paints.
#pragma once

#include <QTextBrowser>

#include <functional>

#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

class LocalTextBrowser : public QTextBrowser {
    Q_OBJECT
  public:
    explicit LocalTextBrowser(PreviewAppearance appearance, QWidget* parent = nullptr);

    std::function<QVariant(int type, const QUrl& name)> resource;
    // Paints as a browser shows a page without colours of its own (black on
    // white) in either appearance, instead of in the appearance's ink.
    void usePageColours();

    QVariant loadResource(int type, const QUrl& name) override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PreviewAppearance appearance_;
    bool pageColours_ = false;
};

}  // namespace tarnix::preview

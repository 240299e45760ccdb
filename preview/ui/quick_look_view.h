// QuickLookView: the program's own Quick Look of a file: a thumbnail where
// one can be made (else the file type's icon), the name, the kind and the
// size. The pane's Quick Look host and the Quick Look window both show it.
// The thumbnail is made on the view's own worker and dropped when another
// file was shown meanwhile. Main thread only.
#pragma once

#include <QLabel>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>

#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

class QuickLookView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kThumbnailPixels = 512;

    explicit QuickLookView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~QuickLookView() override;

    void show(const QString& path);
    void clear();

    const QString& path() const { return path_; }
    QLabel* picture() const { return picture_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* kindLabel() const { return kind_; }
    QLabel* sizeLabel() const { return size_; }
    bool hasThumbnail() const { return hasThumbnail_; }

  Q_SIGNALS:
    // The thumbnail of the shown file arrived (or none could be made).
    void thumbnailDone();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showIcon();
    void showThumbnail(const QImage& image);

    PreviewAppearance appearance_;
    QThreadPool pool_;
    QLabel* picture_;
    PreviewLabel* name_;
    PreviewLabel* kind_;
    PreviewLabel* size_;
    QString path_;
    QImage thumbnail_;
    std::uint64_t generation_ = 0;
    bool hasThumbnail_ = false;
};

}  // namespace tarnix::preview

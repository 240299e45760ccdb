// DirectoryHostView: a folder's children as a list (icon, name, size) under
// an optional header with a back button and a count ("300 of 1000" when the
// listing was cut). A click on a row opens that child, the back button goes
// back one folder; both only report to the pane through childOpened and
// backRequested. The listing and the sizes come from the classifier, off the main
// thread. Main thread only.
#pragma once

#include <QListView>
#include <QStandardItemModel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "preview/core/preview_kind.h"
#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

class DirectoryHostView : public QWidget {
    Q_OBJECT
  public:
    explicit DirectoryHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    void show(std::vector<DirChild> children, std::size_t total, bool canGoBack);

    const std::vector<DirChild>& children() const { return children_; }
    QToolButton* backButton() const { return backButton_; }
    QLabel* countLabel() const { return countLabel_; }
    QListView* table() const { return table_; }
    int headerHeight() const { return headerHeight_; }
    // Opens the child of row `row` (what a click on it does); nothing for a
    // row outside the children.
    void openRow(int row);

    // A child's size as the list shows it: empty for a folder or no size.
    static QString sizeText(const DirChild& child);

  Q_SIGNALS:
    // A row was opened.
    void childOpened(const DirChild& child);
    void backRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutViews();

    PreviewAppearance appearance_;
    QWidget* header_;
    QToolButton* backButton_;
    QLabel* countLabel_;
    QListView* table_;
    QStandardItemModel model_;
    std::vector<DirChild> children_;
    int headerHeight_ = 0;
};

// The "Back" button of folder browsing (the folder host's and the pane's).
QToolButton* makeBackButton(PreviewAppearance appearance, QWidget* parent);

}  // namespace tarnix::preview

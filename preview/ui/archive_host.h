// ArchiveHostView: the listing of a ZIP or TAR archive in the preview pane, as
// a plain list that takes no clicks: one row per entry with an icon, the
// entry's name (cut in its middle when too long) and its size, and, when the
// list holds fewer entries than the archive, a count above it ("300 of 1234";
// "300 of 10000+" when the archive holds more than the reader counted).
// Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "preview/core/archive_listing.h"
#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

// The entries on show.
class ArchiveModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<ArchiveListing::Entry> entries);
    const std::vector<ArchiveListing::Entry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the name; AccessibleText: the name and the size text.
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    std::vector<ArchiveListing::Entry> entries_;
};

class ArchiveHostView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 28;
    static constexpr int kHeaderHeight = 18;

    explicit ArchiveHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    // Shows the entries; the count above them when they are fewer than the
    // archive holds.
    void show(std::vector<ArchiveListing::Entry> entries, std::uint64_t total,
              bool totalCapped = false);

    // The size column of an entry: empty for a folder (a name ending in
    // "/"), else the size as the file manager writes it.
    static QString sizeText(const ArchiveListing::Entry& entry);

    QLabel* header() const { return header_; }
    int headerHeight() const { return headerHeight_; }
    QListView* list() const { return list_; }
    ArchiveModel* model() const { return model_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutViews();

    PreviewAppearance appearance_;
    PreviewLabel* header_;
    QListView* list_;
    ArchiveModel* model_;
    int headerHeight_ = 0;
};

}  // namespace tarnix::preview

// CardHostView: the centred information card the pane shows instead of a
// content preview: nothing selected, a file that is gone, a file that cannot
// or may not be previewed (with its facts and the reason), several selected
// files, and every kind whose own view is not part of the program yet.
// Each show… call replaces everything the card showed. Main thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include <cstdint>

#include "preview/core/preview_kind.h"
#include "preview/ui/preview_chrome.h"

class QVBoxLayout;

namespace tarnix::preview {

class CardHostView : public QWidget {
    Q_OBJECT
  public:
    explicit CardHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    void showEmpty();
    void showMissing();
    void showMeta(const QString& path, const FileMeta& meta, const QString& reason);
    void showMultiSelect(std::size_t count, std::uint64_t totalBytes);
    // A preview still being read (a folder of a million entries).
    void showLoading(const QString& name);

    QLabel* iconView() const { return icon_; }
    PreviewLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* detailLabel() const { return detail_; }

    // A byte count as the file manager shows sizes ("1.5 kB").
    static QString formatBytes(std::uint64_t bytes);
    // Size, modification time and type joined by " · "; empty when none.
    static QString formatDetail(const FileMeta& meta);

  private:
    enum class TitleStyle { quiet, strong };
    void setSymbol(std::string_view symbol, qreal pointSize, const QString& description);
    void setTitle(const QString& text, TitleStyle style);
    void setLine(QLabel* label, const QString& text);

    PreviewAppearance appearance_;
    QVBoxLayout* stack_;
    QLabel* icon_;
    PreviewLabel* title_;
    PreviewLabel* subtitle_;
    PreviewLabel* detail_;
};

}  // namespace tarnix::preview

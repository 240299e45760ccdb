// RankingPopover: the small window beside a file hit that explains why it
// ranked where it did (the lines come from the `reasons` hook). At most one
// is open; it stays while its row, the hits and the selection stay as they
// were when it opened, and closes on any change of them, on a click outside
// it, on Escape, or when the controller closes it (panel hidden).
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "engine_client/records.h"

class QFrame;
class QPlainTextEdit;
class QWidget;

namespace tarnix::panel {

class ResultsTable;

class RankingPopover final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kWidth = 250;
    // 19 points a line plus 22, between 70 and 300.
    static int heightFor(int lines);

    explicit RankingPopover(ResultsTable& table, QObject* parent = nullptr);
    ~RankingPopover() override;

    std::function<QStringList(const engine_client::Hit&)> reasons;

    // Opens the popover for a hit row; anything else is ignored, and the
    // row whose popover is open keeps it.
    void showWhy(int row);
    // Closes it; true exactly when one was on screen.
    bool closeWhyPopover();
    bool isWhyPopoverWindow(const QWidget* window) const;
    bool isOpen() const { return bool(popover_); }

    const std::optional<int>& whyRow() const { return whyRow_; }
    QWidget* popover() const;
    QPlainTextEdit* textView() const { return text_; }

  private:
    void checkStillCurrent();
    void clearFields();

    ResultsTable& table_;
    QPointer<QFrame> popover_;
    QPlainTextEdit* text_ = nullptr;
    std::optional<int> whyRow_;
    std::vector<int> whySelection_;
    std::vector<engine_client::Hit> whyHits_;
    std::size_t whyRowCount_ = 0;
};

}  // namespace tarnix::panel

// HistorySidebarView: the column at the leading edge of the panel's body
// listing what the user opened from the panel, grouped into "Pinned",
// "Today", "Yesterday", "Previous 7 days" and "Earlier". A row shows an
// icon, the title and a detail line with the time or day; hovering shows
// the pin and remove buttons. Return or a click opens the entry again,
// Delete removes it, Escape hands the focus back.
//
// The view knows nothing of the history store or of opening: it reports
// through its callbacks and is refilled by show(entries, now) on every
// change of the history.
//
// Main thread only.
#pragma once

#include <QListWidget>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "usage/activity_history.h"

class QLabel;
class QToolButton;

namespace tarnix::panel {

class GlassLabel;

// The list: Return, Enter, Delete, Backspace and Escape go to the sidebar
// (taken even without a receiver); other keys move the selection as usual.
class SidebarListView : public QListWidget {
    Q_OBJECT
  public:
    explicit SidebarListView(QWidget* parent = nullptr);
    std::function<void()> onReturn, onDelete, onEscape;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class HistorySidebarView : public QWidget {
    Q_OBJECT
  public:
    using Entry = actions::ActivityEntry;
    struct Header {
        std::string title;
        bool operator==(const Header&) const = default;
    };
    using Row = std::variant<Header, Entry>;

    static constexpr int kWidth = 236;

    explicit HistorySidebarView(QWidget* parent = nullptr);

    using QWidget::show;
    // The whole history in its order, sectioned by local day at `now`.
    void show(const std::vector<Entry>& entries, Entry::Clock::time_point now,
              const QTimeZone& zone = QTimeZone::systemTimeZone());
    // The focus into the list; the first entry selected when none is.
    void focusList();
    // onRemove with the selected entry.
    void forgetSelected();

    std::function<void(const Entry&)> onOpen, onRemove, onPin;
    std::function<void()> onEscape;

    // State, for the panel and tests.
    const std::vector<Row>& rows() const { return rows_; }
    SidebarListView* list() const { return list_; }
    QLabel* emptyLabel() const;
    int hoveredRow() const { return hoveredRow_; }
    int reloads() const { return reloads_; }
    std::optional<Entry> selectedEntry() const;
    // The row's detail line as shown ("Docs · 09:30").
    QString detailText(int row) const;
    // The pointer moved onto a row (−1: off the rows).
    void hover(int row);

    // The day or time of an entry's date: the time for today and yesterday,
    // else day and month.
    static QString dateText(Entry::Clock::time_point date, Entry::Clock::time_point now,
                            const QTimeZone& zone);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reload();
    QWidget* makeCell(int row);
    void configureButtons(int row, bool hovered);
    std::optional<Entry> entryAt(int row) const;
    QImage iconFor(const Entry& entry);

    GlassLabel* title_ = nullptr;
    SidebarListView* list_ = nullptr;
    GlassLabel* empty_ = nullptr;
    std::vector<Row> rows_;
    std::map<std::string, QImage> icons_;
    int hoveredRow_ = -1;
    int reloads_ = 0;
    Entry::Clock::time_point now_;
    QTimeZone zone_;
};

}  // namespace tarnix::panel

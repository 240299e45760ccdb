// AssistComparisonSurface: the Compare pane's comparison as read-only rich
// text: a short description, the summary, the numbers that differ, then each
// change with a header that links to it ("tarnix-change:" and its id) and its
// lines marked "-" (only in the original) and "+" (only in the changed text),
// the words that differ in bold on a stronger tint.
//
// The document is built with QTextCursor and formats; the compared texts are
// never read as markup and the view loads no resource. It is rebuilt only
// when the model publishes a new `version` (or the appearance changes, since
// the formats hold resolved colours); a new current change only scrolls to
// its header, selects it and flashes it. A long comparison is written on a
// worker and put in place when done (the newest wins); its current change
// is shown then. Main thread only.
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assist/compare_convert/compare_model.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

class AssistComparisonSurface final : public QTextBrowser {
    Q_OBJECT
  public:
    // At most this many changes are drawn; the copied report has them all.
    static constexpr int kShownChanges = 300;
    // Comparisons drawing more lines than this are written into their
    // document on a worker, and shown when it is done.
    static constexpr qsizetype kBuiltApartLines = 1000;
    // How long a header flashes when its change becomes current.
    static constexpr int kFlashMilliseconds = 600;

    AssistComparisonSurface(AssistCompareModel& model, AssistFocusTargets* focus,
                            std::function<void(int changeID)> onSelectChange,
                            QWidget* parent = nullptr);

    // Fills `document` with the comparison (empty without one) and gives the
    // range of each drawn change header, in change order.
    static std::vector<TextRange> render(const AssistComparison* comparison,
                                         QTextDocument& document);
    // The change id of a "tarnix-change:" link followed by decimal digits.
    static std::optional<int> changeLink(const QString& link);

    // Brings the view in line with the model (see the header comment).
    void refresh();

    const std::vector<TextRange>& headings() const { return headings_; }
    std::optional<std::uint64_t> renderedVersion() const { return renderedVersion_; }
    int renderCount() const { return renders_; }
    // A long comparison is still being written.
    bool isBuilding() const { return building_; }
    // The header flashing now, if any.
    std::optional<TextRange> flashing() const { return flashing_; }

  protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void changeEvent(QEvent* event) override;

  private:
    void followLink(const QUrl& link);
    void rebuild();
    void place(QTextDocument* document, qreal lineHeight);
    void showCurrentChange();
    void setFlash(std::optional<TextRange> range);

    AssistCompareModel& model_;
    QPointer<AssistFocusTargets> focus_;
    std::function<void(int)> onSelectChange_;
    std::optional<std::uint64_t> renderedVersion_;
    std::optional<int> shownChange_;
    std::vector<TextRange> headings_;
    std::optional<TextRange> flashing_;
    QTimer flashTimer_;
    QPointer<QTextDocument> ownDocument_;
    int renders_ = 0;
    // Counts rebuilds; a document written for an older one is dropped.
    quint64 builds_ = 0;
    bool building_ = false;
};

}  // namespace tarnix::assist

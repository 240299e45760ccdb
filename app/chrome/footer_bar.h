// FooterBar: the 40-pixel strip along the bottom of the search panel.
//
// Left: an icon and a name line saying what Enter does with the selection
// (the application that opens the file, the count of selected items, the
// file being edited, a launcher row's title), then the index status line.
// Right: the key hints, each a title and a keycap, between thin dividers.
// Commands use the name line for short transient messages ("Copied").
//
// Main thread only. A transient message keeps the name line for its whole
// time against everything that only refreshes what is already shown (the
// list republishing an unchanged selection after a settings change, the
// editing state); a new selection, a new launcher row or another message
// replace it at once. The restore is the footer's own timer, so it ends
// with the footer.
#pragma once

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine_client/records.h"
#include "style/glass.h"

namespace tarnix::panel {

struct FooterHint {
    QString title;  // what the key does ("Open", "Reveal")
    QString keys;   // the design's legend ("↩", "⌘⇧↩"); keycaps show it the Linux way
    bool operator==(const FooterHint&) const = default;
};

namespace footer_hints {
std::vector<FooterHint> defaultReturn();
std::vector<FooterHint> editorAwareReturn(const QString& editorName);
std::vector<FooterHint> trash();
std::vector<FooterHint> content();
std::vector<FooterHint> editing();
}  // namespace footer_hints

// What a launcher row gives the footer.
struct FooterLauncherRow {
    QString title;
    QString symbol;      // symbol name of its icon
    QString iconPath;    // a file whose desktop icon is shown instead, or empty
    QString footerVerb;  // what Enter does; empty: no hint
    bool operator==(const FooterLauncherRow&) const = default;
};

// The application the desktop opens a file with.
struct DefaultApplication {
    QString name;
    QIcon icon;
};
using DefaultApplicationLookup =
    std::function<std::optional<DefaultApplication>(const std::string& path)>;

// The hint row: label, keycap, divider, label, keycap …
class FooterHintsView : public QWidget {
    Q_OBJECT
  public:
    explicit FooterHintsView(QWidget* parent = nullptr);

    const std::vector<FooterHint>& hints() const { return hints_; }
    // Rebuilds the row when the hints differ; hidden when there are none.
    void setHints(std::vector<FooterHint> hints);
    // The hints as one text: keys, a space and the title, joined by four
    // spaces ("Enter Open    Ctrl+Shift+Enter Reveal").
    QString text() const;

  private:
    // A row of hints, kept once built: the hints change with every
    // selection (a file, a launcher row, a content match), and building a
    // row anew on each keystroke made and polished a dozen widgets and laid
    // the footer out again over several paints.
    struct BuiltRow {
        std::vector<FooterHint> hints;
        QWidget* row = nullptr;
    };
    static constexpr std::size_t kRowsKept = 8;

    void rebuild();
    QWidget* rowFor(const std::vector<FooterHint>& hints);
    QWidget* buildRow(const std::vector<FooterHint>& hints);
    QHBoxLayout* stack_;
    std::vector<FooterHint> hints_;
    std::vector<BuiltRow> rows_;  // least recently shown first
    QWidget* shown_ = nullptr;
};

class FooterBar : public QWidget {
    Q_OBJECT
  public:
    explicit FooterBar(DefaultApplicationLookup defaultApplication = {}, QWidget* parent = nullptr);

    // A new selection of the result list: its hits in list order, the
    // number of matching content lines of the first file and the name of the
    // editor the selection's repository prefers (none: the default hints).
    void show(std::span<const engine_client::Hit> selection, int matchingLines,
              const std::optional<QString>& editorName = std::nullopt);
    void show(const FooterLauncherRow& row);
    void show(const engine_client::TarnixStatus& status);
    void setEditing(bool editing, bool dirty);
    void showTransientMessage(const QString& message);
    void flashCopied();

    // The status line's engine part for a status at a given time.
    static QString statusText(const engine_client::TarnixStatus& status, std::uint64_t nowMs);
    // The status without its age: what the status reads as to a screen reader.
    static QStringList statusParts(const engine_client::TarnixStatus& status);

    // For tests and the accessibility layer.
    QString nameText() const { return appName_->text(); }
    QString statusLineText() const { return indexStatus_->text(); }
    // The status line as drawn at its width (ending in "…" when cut).
    QString statusLineShown() const { return indexStatus_->shownText(); }
    QString statusLineToolTip() const { return indexStatus_->toolTip(); }
    bool iconShown() const { return !appIcon_->isHidden(); }
    const FooterHintsView* hintsView() const { return hints_; }
    const std::vector<FooterHint>& returnHints() const { return returnHints_; }
    bool showsContentHints() const { return showsContentHints_; }
    // The pending restore of the name line after a transient message (for
    // tests: its remaining time, and firing it early).
    QTimer& restoreTimer() { return restoreTimer_; }

    // Delays of the name line's restore after a transient message.
    static constexpr int kTransientMs = 2500;
    static constexpr int kCopiedMs = 1000;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render(const std::optional<std::string>& path);
    void renderLauncherRow(const FooterLauncherRow& row);
    void renderSecondary();
    void setIcon(const QIcon& icon);
    std::optional<DefaultApplication> defaultApplicationFor(const std::string& path);
    void applyHints();
    void showMessage(const QString& message, int delayMs);
    void endMessage();
    bool sameSelection(std::span<const engine_client::Hit> selection) const;

    DefaultApplicationLookup defaultApplication_;
    // The last path the desktop was asked about, and its answer: one
    // keystroke publishes the same selection several times (the suggestions,
    // the hits, a refresh).
    std::optional<std::pair<std::string, std::optional<DefaultApplication>>> lookedUp_;
    qint64 shownIconKey_ = 0;  // of the icon the name line shows, at this ratio
    qreal shownIconRatio_ = 0;
    GlassFillView* hairline_;
    QLabel* appIcon_;
    GlassLabel* appName_;
    GlassLabel* indexStatus_;
    FooterHintsView* hints_;

    std::vector<FooterHint> returnHints_;  // nothing selected at first: no hints
    bool showsContentHints_ = false;
    std::optional<std::string> currentPath_;
    std::vector<engine_client::Hit> currentHits_;
    std::optional<FooterLauncherRow> currentLauncherRow_;
    QString statusText_ = QStringLiteral("Starting…");
    QString spokenStatus_ = QStringLiteral("Starting…");
    std::optional<QString> selectionDetail_;
    QTimer restoreTimer_;  // running while a transient message holds the name line
    bool isEditing_ = false;
    bool isDirty_ = false;
};

}  // namespace tarnix::panel

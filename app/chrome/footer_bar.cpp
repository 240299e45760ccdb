/*
 * Lays out a one-line bar: an icon and a name line, then the index status, then a row of key
 * hints. Selections, launcher rows, the editing state and the index status arrive through separate
 * calls, which store what they are given and then redraw the parts concerned. A selection and a
 * launcher row exclude each other, so storing one clears the other. The name line is shared with
 * short messages: while restoreTimer_ runs, render() leaves the line alone, and the timeout
 * rebuilds it from whatever is stored by then.
 */
#include "chrome/footer_bar.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include "style/accessibility_hidden.h"
#include "style/symbol_images.h"
#include "style/tarnix_typography.h"
#include "style/visible_text.h"

namespace tarnix::panel {

namespace {

// The two masks have the same value but belong to different fields: this one is tested against
// hitFlags, the next against flags. Swapping the fields would still compile.
constexpr std::uint16_t kDeletedHit = 0x10;     // hit flag: the file no longer exists
constexpr std::uint32_t kOfflineVolume = 0x10;  // record flag: under an offline volume

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// An image that could not be made gives a null icon, which setIcon() takes as "no icon" and hides
// the label for. Each call builds a new QIcon with its own cache key, so setIcon() draws it again
// even for the same symbol.
QIcon symbolIcon(const QString& symbol) {
    const QImage image =
        symbolImage(symbol.toStdString(), QSizeF(16, 16), Glass::secondaryLabelColor(), 2);
    if (image.isNull()) return {};
    return QIcon(QPixmap::fromImage(image));
}

// Raises the first character only, so "error" becomes "Error". The empty check is needed because
// s[0] must not be touched on an empty string.
QString capitalised(const char* raw) {
    QString s = QString::fromLatin1(raw);
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

}  // namespace

namespace footer_hints {
std::vector<FooterHint> defaultReturn() {
    return {{"Open", "↩"}, {"Reveal", "⌘⇧↩"}, {"Open With", "⌘O"}, {"Copy path", "⌘C"}};
}
std::vector<FooterHint> editorAwareReturn(const QString& editorName) {
    return {{"Open", "↩"},
            {"Open in " + editorName, "⌘↩"},
            {"Reveal", "⌘⇧↩"},
            {"Open With", "⌘O"},
            {"Copy path", "⌘C"}};
}
std::vector<FooterHint> trash() {
    return {{"In the Trash", "↩"}};
}
// "Copy path" must stay equal to the entry in the Return hints, title and keys alike: applyHints()
// drops it by comparing whole hints, and a change in one place alone would show it twice.
std::vector<FooterHint> content() {
    return {{"Next match", "⌘G"}, {"Copy snippet", "⇧⌘C"}, {"Copy path", "⌘C"}};
}
std::vector<FooterHint> editing() {
    return {{"Save", "⌘S"}, {"Stop editing", "⌘E"}};
}
}  // namespace footer_hints

// FooterHintsView

FooterHintsView::FooterHintsView(QWidget* parent) : QWidget(parent), stack_(new QHBoxLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAccessibleDescription(QString());
    setHidden(true);
}

void FooterHintsView::setHints(std::vector<FooterHint> hints) {
    // Hints are compared by value, so callers may send the same list on every update without
    // disturbing the layout.
    if (hints == hints_) return;
    hints_ = std::move(hints);
    rebuild();
}

QString FooterHintsView::text() const {
    QStringList parts;
    for (const FooterHint& h : hints_) parts << keyLegend(h.keys) + QLatin1Char(' ') + h.title;
    return parts.join(QStringLiteral("    "));
}

// Swaps whole rows instead of editing one. The row going off screen is only taken out of the
// layout and hidden; it stays a child of this view and an entry in rows_, ready to be shown again.
void FooterHintsView::rebuild() {
    QWidget* next = hints_.empty() ? nullptr : rowFor(hints_);
    if (shown_ != next) {
        if (shown_) {
            stack_->removeWidget(shown_);
            shown_->hide();
        }
        if (next) {
            stack_->addWidget(next);
            next->show();
        }
        shown_ = next;
    }
    setAccessibleNameIfChanged(this, hints_.empty() ? QString() : text());
    setHidden(hints_.empty());
    // The horizontal size policy is Fixed, so the width follows the size hint, and the surrounding
    // layout has to be told that another row changed it.
    updateGeometry();
}

// Keeps built rows in order of use, the oldest at the front and the latest at the back, up to
// kRowsKept. An empty list never gets here, since rebuild() handles it itself.
QWidget* FooterHintsView::rowFor(const std::vector<FooterHint>& hints) {
    const auto kept = std::find_if(rows_.begin(), rows_.end(),
                                   [&](const BuiltRow& r) { return r.hints == hints; });
    if (kept != rows_.end()) {
        // Moves the found row to the back and keeps the order of the others: with rows A, B, C,
        // asking for A leaves B, C, A.
        std::rotate(kept, kept + 1, rows_.end());
        return rows_.back().row;
    }
    if (rows_.size() >= kRowsKept) {
        // The least recently shown row is never the one on screen.
        rows_.front().row->deleteLater();
        // deleteLater() acts only once control returns to the event loop, so the entry is removed
        // now and a later search cannot hand out a dying widget.
        rows_.erase(rows_.begin());
    }
    rows_.push_back({hints, buildRow(hints)});
    return rows_.back().row;
}

QWidget* FooterHintsView::buildRow(const std::vector<FooterHint>& hints) {
    auto* row = new QWidget(this);
    // Qt shows children along with their parent unless they were hidden explicitly. A row outside
    // the layout would otherwise appear on top of the current one; rebuild() shows it when its
    // turn comes.
    row->hide();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    bool first = true;
    for (const FooterHint& hint : hints) {
        if (!first) {
            line->addSpacing(4);  // 6 + 4 = 10 before the divider
            auto* divider = new GlassFillView(Glass::separator, std::nullopt, 0, row);
            divider->setFixedSize(1, 14);
            line->addWidget(divider);
            line->addSpacing(4);
        }
        first = false;
        // Compares the whole key string, so only plain Return gets the stronger colour and weight;
        // "⌘↩" and "⌘⇧↩" do not match.
        const bool primary = hint.keys == QStringLiteral("↩");
        auto* title = new GlassLabel(
            hint.title, primary ? &Glass::labelColor : &Glass::secondaryLabelColor, row);
        title->setFont(TarnixTypography::font(12, primary ? QFont::Medium : QFont::Normal));
        line->addWidget(title);
        line->addWidget(new KeycapView(hint.keys, 11, row));
    }
    return row;
}

// FooterBar

FooterBar::FooterBar(DefaultApplicationLookup defaultApplication, QWidget* parent)
    : QWidget(parent),
      defaultApplication_(std::move(defaultApplication)),
      hairline_(new GlassFillView(Glass::separator, std::nullopt, 0, this)),
      appIcon_(new QLabel(this)),
      appName_(new GlassLabel(QStringLiteral("No selection"), &Glass::labelColor, this)),
      indexStatus_(new GlassLabel(QStringLiteral("Starting…"), &Glass::tertiaryLabelColor, this)),
      hints_(new FooterHintsView(this)) {
    setFixedHeight(40);
    // The hairline and the application's icon decorate the name line, which
    // says it all to a screen reader.
    hideFromAccessibility(hairline_);
    hideFromAccessibility(appIcon_);
    appIcon_->setFixedSize(16, 16);
    appIcon_->setScaledContents(true);
    appName_->setFont(Glass::footerFont());
    appName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    indexStatus_->setFont(TarnixTypography::font(11.5, QFont::Normal));
    indexStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // gives way first
    // Cut where it gives way with an ellipsis, never mid-word without a sign.
    indexStatus_->setElideMode(Qt::ElideRight);
    indexStatus_->setToolTip(QStringLiteral("Index status"));

    auto* row = new QHBoxLayout(this);
    // The top margin of 1 leaves room for the hairline, which lies over the first pixel row.
    row->setContentsMargins(16, 1, 12, 0);
    row->setSpacing(8);
    row->addWidget(appIcon_);
    row->addWidget(appName_);
    // The only item with a stretch factor, so it takes the width the name and the hints leave
    // over.
    row->addWidget(indexStatus_, 1);
    row->addSpacing(8);
    row->addWidget(hints_);
    hints_->setHints(returnHints_);
    setIcon({});
    restoreTimer_.setSingleShot(true);
    // The stop has to come before render(), which returns at once while the timer is active.
    connect(&restoreTimer_, &QTimer::timeout, this, [this] {
        restoreTimer_.stop();  // the message is over, also when the timeout came early
        render(currentPath_);
    });
}

// The hairline is not in the layout, so its width has to follow the bar's by hand.
void FooterBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hairline_->setGeometry(0, 0, width(), 1);
}

// An icon is skipped only if its cache key and the pixel ratio both match what was last drawn; a
// move to a screen with another ratio needs a new pixmap. A null icon never takes the short way,
// so it always clears and hides the label.
void FooterBar::setIcon(const QIcon& icon) {
    // The icon on show again is not drawn anew.
    if (!icon.isNull() && !appIcon_->isHidden() && icon.cacheKey() == shownIconKey_ &&
        devicePixelRatioF() == shownIconRatio_)
        return;
    shownIconKey_ = icon.isNull() ? 0 : icon.cacheKey();
    shownIconRatio_ = devicePixelRatioF();
    // No icon: the name moves to the leading edge.
    appIcon_->setHidden(icon.isNull());
    appIcon_->setPixmap(icon.isNull() ? QPixmap()
                                      : icon.pixmap(QSize(16, 16), devicePixelRatioF()));
}

// Remembers the answer for one path, because render() runs again for the same file on many
// updates. A different path replaces it. Without a lookup function there is no answer and nothing
// is stored.
std::optional<DefaultApplication> FooterBar::defaultApplicationFor(const std::string& path) {
    if (!defaultApplication_) return std::nullopt;
    if (!lookedUp_ || lookedUp_->first != path) lookedUp_.emplace(path, defaultApplication_(path));
    return lookedUp_->second;
}

void FooterBar::applyHints() {
    // Editing replaces the hints on show but leaves returnHints_ and showsContentHints_ as they
    // are, so the next call after editing brings the selection's hints back.
    if (isEditing_) {
        hints_->setHints(footer_hints::editing());
        return;
    }
    std::vector<FooterHint> hints = returnHints_;
    if (showsContentHints_) {
        // The Return hints already offer "Copy path"; a key shows once.
        for (FooterHint& hint : footer_hints::content())
            if (std::find(hints.begin(), hints.end(), hint) == hints.end())
                hints.push_back(std::move(hint));
    }
    hints_->setHints(std::move(hints));
}

// Compares paths and hit flags in order, so a file deleted since the last call counts as a new
// selection. Two empty selections are the same, but nothing equals a launcher row.
bool FooterBar::sameSelection(std::span<const engine_client::Hit> selection) const {
    return !currentLauncherRow_ &&
           std::equal(selection.begin(), selection.end(), currentHits_.begin(), currentHits_.end(),
                      [](const engine_client::Hit& a, const engine_client::Hit& b) {
                          return a.path == b.path && a.hitFlags == b.hitFlags;
                      });
}

void FooterBar::endMessage() {
    restoreTimer_.stop();
}

void FooterBar::show(std::span<const engine_client::Hit> selection, int matchingLines,
                     const std::optional<QString>& editorName) {
    // The same selection published again keeps a message on screen.
    if (!sameSelection(selection)) endMessage();
    // The first hit supplies the path, and below also the volume. It may be replaced only after
    // sameSelection() has compared the old hits with the new ones.
    currentPath_ = selection.empty() ? std::nullopt : std::optional(selection.front().path);
    currentHits_.assign(selection.begin(), selection.end());
    currentLauncherRow_.reset();

    // all_of() is true for an empty range, hence the separate check. One surviving file among
    // deleted ones is enough for the normal hints.
    const bool allDeleted =
        !selection.empty() && std::all_of(selection.begin(), selection.end(), [](const auto& h) {
            return (h.hitFlags & kDeletedHit) != 0;
        });
    if (selection.empty()) {
        // Nothing selected: Return does nothing, so no key is offered.
        returnHints_.clear();
        showsContentHints_ = false;
    } else if (allDeleted) {
        returnHints_ = footer_hints::trash();
        showsContentHints_ = false;
    } else {
        returnHints_ = editorName ? footer_hints::editorAwareReturn(*editorName)
                                  : footer_hints::defaultReturn();
        showsContentHints_ = matchingLines > 0;
    }
    applyHints();

    selectionDetail_.reset();
    // An offline volume takes precedence over the line count. A first hit on a volume named Backup
    // gives "Connect volume · on Backup"; otherwise 1 gives "1 matching line" and 3 gives "3
    // matching lines".
    if (!selection.empty() && (selection.front().flags & kOfflineVolume) != 0) {
        selectionDetail_ = QStringLiteral("Connect volume · on ") +
                           (selection.front().volumeName ? qs(*selection.front().volumeName)
                                                         : QStringLiteral("offline volume"));
    } else if (matchingLines >= 1) {
        selectionDetail_ = QString::number(matchingLines) + QStringLiteral(" matching line") +
                           (matchingLines == 1 ? "" : "s");
    }
    render(currentPath_);
    renderSecondary();
}

void FooterBar::show(const FooterLauncherRow& row) {
    // Has to be compared before the stored row is overwritten; the same row published again leaves
    // a message on screen.
    if (currentLauncherRow_ != row) endMessage();
    currentPath_.reset();
    currentHits_.clear();
    currentLauncherRow_ = row;
    selectionDetail_.reset();
    returnHints_ = footer_hints::defaultReturn();
    showsContentHints_ = false;
    if (row.footerVerb.isEmpty())
        hints_->setHints({});
    else
        hints_->setHints({{row.footerVerb, QStringLiteral("↩")}});
    // renderLauncherRow() does not check for a message itself, so it is done here. When the
    // message ends, render() finds no path and draws the stored row.
    if (!restoreTimer_.isActive()) renderLauncherRow(row);
    renderSecondary();
}

QString FooterBar::statusText(const engine_client::TarnixStatus& status, std::uint64_t nowMs) {
    QStringList parts = statusParts(status);
    if (status.lastFSEventMs != 0) {
        // Whole seconds, rounded down: an event 12400 ms ago reads "updated 12 s ago". An event
        // time ahead of nowMs counts as 0, since the unsigned subtraction would wrap to a huge
        // number.
        const std::uint64_t age =
            nowMs > status.lastFSEventMs ? (nowMs - status.lastFSEventMs) / 1000 : 0;
        parts << QStringLiteral("updated ") + QString::number(age) + QStringLiteral(" s ago");
    }
    return parts.join(QStringLiteral(" · "));
}

// Holds the parts without the age, so that the visible line and the spoken one are built from the
// same list. A pending count of zero is left out.
QStringList FooterBar::statusParts(const engine_client::TarnixStatus& status) {
    QStringList parts;
    // What could not be saved or read comes first, so a narrow footer
    // still shows it (the whole of it is the line's tool tip).
    for (const std::string& notice : status.notices) parts << QString::fromStdString(notice);
    parts << capitalised(engine_client::rawValue(status.state));
    // An index that cannot run says why and what to do ("Choose or enable a
    // folder …"); it has no counts to show.
    if (status.state == engine_client::TarnixIndexState::error && !status.message.empty())
        parts << QString::fromStdString(status.message);
    if (status.deltaOps != 0)
        parts << QString::number(status.deltaOps) + QStringLiteral(" pending");
    return parts;
}

void FooterBar::show(const engine_client::TarnixStatus& status) {
    // The age is worked out here and stored as text, so it moves on only when a status is
    // published again.
    statusText_ = statusText(status, std::uint64_t(QDateTime::currentMSecsSinceEpoch()));
    spokenStatus_ = statusParts(status).join(QStringLiteral(" · "));
    QStringList notices;
    for (const std::string& notice : status.notices) notices << QString::fromStdString(notice);
    indexStatus_->setToolTip(notices.isEmpty() ? QStringLiteral("Index status")
                                               : notices.join(u'\n'));
    renderSecondary();
}

void FooterBar::setEditing(bool editing, bool dirty) {
    isEditing_ = editing;
    isDirty_ = dirty;
    // The hints change at once even while a message is showing; the name line waits for the
    // message to end.
    applyHints();
    render(currentPath_);
}

void FooterBar::showTransientMessage(const QString& message) {
    showMessage(message, kTransientMs);
}

void FooterBar::flashCopied() {
    showMessage(QStringLiteral("Copied"), kCopiedMs);
}

// Borrows the name line without touching the stored selection, which the restore needs. The
// accessible name and tool tip go first because they describe the text being replaced; the icon
// stays as it was.
void FooterBar::showMessage(const QString& message, int delayMs) {
    setAccessibleNameIfChanged(appName_, QString());
    appName_->setToolTip(QString());
    // Messages carry outside text: a plug-in's output, a file's name.
    appName_->setText(visibleText(message));
    restoreTimer_.start(delayMs);  // a pending restore is replaced
}

void FooterBar::renderSecondary() {
    const QString detail = selectionDetail_ ? QStringLiteral(" · ") + *selectionDetail_ : QString();
    indexStatus_->setText(statusText_ + detail);
    // Read without the seconds since the last change, which tick every
    // second: a screen reader is told of a new name only when the state,
    // the pending count or the selection changes.
    const QString spoken = spokenStatus_ + detail;
    setAccessibleNameIfChanged(indexStatus_, spoken);
}

void FooterBar::renderLauncherRow(const FooterLauncherRow& row) {
    QIcon icon;
    // The value is looked up as an icon theme name. If the theme has nothing for it, the row's
    // symbol is used instead.
    if (!row.iconPath.isEmpty()) icon = QIcon::fromTheme(row.iconPath);
    if (icon.isNull()) icon = symbolIcon(row.symbol);
    setIcon(icon);
    appName_->setText(visibleText(row.title));
    setAccessibleNameIfChanged(appName_, row.footerVerb + QLatin1Char(' ') + row.title);
    appName_->setToolTip(QString());
}

// The order of the cases decides what is shown: nothing or a launcher row, several files, a
// deleted file, the file being edited, a launchable file, and last the default application.
void FooterBar::render(const std::optional<std::string>& path) {
    // A message on screen stays; its restore renders what is current then.
    if (restoreTimer_.isActive()) return;
    setAccessibleNameIfChanged(appName_, QString());
    appName_->setToolTip(QString());
    if (!path && currentHits_.size() < 2) {
        if (currentLauncherRow_) {
            renderLauncherRow(*currentLauncherRow_);
        } else {
            setIcon({});
            appName_->setText(QStringLiteral("No selection"));
        }
        return;
    }
    // Comes before the deleted check, so several deleted files read "3 selected" here while their
    // hints say "In the Trash".
    if (currentHits_.size() >= 2) {
        setIcon(symbolIcon(QStringLiteral("doc.on.doc")));
        appName_->setText(QString::number(currentHits_.size()) + QStringLiteral(" selected"));
        return;
    }
    if (currentHits_.size() == 1 && (currentHits_.front().hitFlags & kDeletedHit) != 0) {
        setIcon(symbolIcon(QStringLiteral("trash")));
        appName_->setText(QStringLiteral("In the Trash"));
        return;
    }
    // The path is set by now: without one, fewer than two hits returned in the first case and more
    // in the second.
    const QFileInfo file(qs(*path));
    if (isEditing_) {
        setIcon(symbolIcon(QStringLiteral("doc")));
        appName_->setText(QStringLiteral("Editing ") + visibleText(file.fileName()) +
                          (isDirty_ ? QStringLiteral(" •") : QString()));
        setAccessibleNameIfChanged(appName_, appName_->text());
        return;
    }
    // Lower-cased, so "Tool.APP" matches too. Only the last suffix is cut from the name:
    // "My.Tool.app" reads "Launch My.Tool".
    const QString ext = file.suffix().toLower();
    if (ext == QLatin1String("app") || ext == QLatin1String("desktop")) {
        setIcon(symbolIcon(QStringLiteral("doc")));
        appName_->setText(QStringLiteral("Launch ") + visibleText(file.completeBaseName()));
        return;
    }
    // Asked last, so that the cases above never cost a lookup.
    const std::optional<DefaultApplication> app = defaultApplicationFor(*path);
    setIcon(app ? app->icon : QIcon());
    appName_->setText(app ? QStringLiteral("Open in ") + visibleText(app->name)
                          : QStringLiteral("Default application"));
    appName_->setToolTip(QStringLiteral("Application used to open the selected file"));
}

}  // namespace tarnix::panel

#include "moc_footer_bar.cpp"

/*
 * Builds the settings window and runs it: a tool bar of checkable actions over a stack of pages.
 * Clicks, arrow keys, shortcuts and show() all end in selectTab(), which makes a missing page,
 * brings it to the front and brings the bar and title in line. Actions and tabs are matched by
 * object name, the string of toolbarItemIdentifier(). The event filter works the bar's keys and,
 * on hiding, returns the focus that show() recorded. The entry class puts off making all this
 * until the first opening.
 */
#include "settings_window/settings_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "forms/accessible_buttons.h"
#include "platform/appearance/appearance.h"
#include "settings_window/settings_tabs.h"
#include "style/glass.h"
#include "style/symbol_images.h"

namespace tarnix::settings_window {

namespace {

// Also centres the window: half of it, 340 by 280, is taken off the middle of the screen's free
// area.
constexpr QSize kInitialSize(680, 560);
constexpr QSize kMinimumSize(640, 520);

// The application's style with a rim around every check box in the dark
// scheme: the style draws its rim a shade darker than the window, which on a
// dark window leaves an unchecked box (in a table above all) invisible.
class RimmedChecks final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    // The base style draws first, so the rim lies on top of its box and mark; other elements pass
    // through unchanged.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A table's check cell is drawn through this one too.
        if (element != PE_IndicatorCheckBox) return;
        // Lightness runs from 0 to 255, so from the middle upwards the scheme counts as light and
        // the style's own rim is left as it is.
        if (option->palette.color(QPalette::Window).lightness() >= 128) return;
        QColor rim = option->palette.color(QPalette::Text);
        rim.setAlphaF(0.6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(rim, 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixels put the one pixel pen on pixel centres, which keeps the line sharp. A
        // box 16 wide at 0 gives a path from 0.5 to 14.5, so the rim fills columns 0 and 14.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }
};

QIcon tabIcon(const char* symbol, const QColor& color, qreal dpr) {
    const QImage image = panel::symbolImage(symbol, QSizeF(24, 24), color, dpr);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    // Counts the pixels as device pixels: at a ratio of 2, an image 48 pixels wide takes up 24 in
    // the layout.
    pixmap.setDevicePixelRatio(dpr);
    return QIcon(pixmap);
}

}  // namespace

// The entries must stand in the order of the SettingsTab enum, because tabInfo() uses the enum's
// value as the position in this list.
const std::vector<TabInfo>& allTabs() {
    static const std::vector<TabInfo> tabs = {
        {SettingsTab::general, "General", "gearshape"},
        {SettingsTab::index, "Index", "folder"},
        {SettingsTab::launcher, "Launcher", "square.grid.2x2"},
        {SettingsTab::assist, "Assist", "sparkles"},
        {SettingsTab::hotkey, "Hotkey", "keyboard"},
        {SettingsTab::diagnostics, "Diagnostics", "stethoscope"},
    };
    return tabs;
}

const TabInfo& tabInfo(SettingsTab tab) {
    return allTabs()[static_cast<std::size_t>(tab)];
}

// Numbers come from callers, so they are checked before use: 5 gives diagnostics, while -1 and 6
// give no tab. A tab returned here may still be one that is not registered; selectTab() deals with
// that.
std::optional<SettingsTab> tabAt(int index) {
    if (index < 0 || index >= static_cast<int>(allTabs().size())) return std::nullopt;
    return allTabs()[static_cast<std::size_t>(index)].tab;
}

QString windowTitle(SettingsTab tab) {
    return QStringLiteral("Tarnix Settings \u2014 ") + QString::fromUtf8(tabInfo(tab).title);
}

std::string toolbarItemIdentifier(SettingsTab tab) {
    std::string id = std::string("tarnix.settings.") + tabInfo(tab).title;
    // The characters pass as unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

// Keeps a reference to the services, so they must outlive the window. The first tab's page is made
// before the constructor returns, which is why its factory runs last, when the bar, stack and
// style are in place.
SettingsWindowController::SettingsWindowController(SettingsServices& services,
                                                   std::vector<TabRegistration> tabs,
                                                   QObject* parent)
    : QObject(parent), services_(services), tabs_(std::move(tabs)) {
    forms::useClickingToggles();
    // Enum order is bar order, whatever order the tabs were registered in. The shortcuts and the
    // arrow keys step through the same order.
    std::sort(tabs_.begin(), tabs_.end(),
              [](const TabRegistration& a, const TabRegistration& b) { return a.tab < b.tab; });
    window_ = std::make_unique<QWidget>();
    // Given a name, the proxy makes a base style of its own; given the application's style object,
    // it would take ownership of it. Widgets don't own the style set on them, so the window is
    // made its parent.
    style_ = new RimmedChecks(QApplication::style()->name());
    style_->setParent(window_.get());
    window_->setWindowTitle(windowTitle(SettingsTab::general));
    window_->setObjectName(QStringLiteral("tarnixSettings"));
    window_->setMinimumSize(kMinimumSize);
    window_->resize(kInitialSize);
    window_->setPalette(panel::Glass::windowPalette());

    bar_ = new QToolBar(window_.get());
    bar_->setObjectName(QStringLiteral("tarnix.settings.toolbar"));
    bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar_->setMovable(false);
    bar_->setIconSize(QSize(24, 24));
    bar_->setContextMenuPolicy(Qt::PreventContextMenu);
    group_ = new QActionGroup(bar_);
    group_->setExclusive(true);
    // This empty widget and the one after the buttons share the spare width equally, which keeps
    // the tabs centred.
    auto* leading = new QWidget(bar_);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar_->addWidget(leading);
    for (const TabRegistration& reg : tabs_) {
        const TabInfo& info = tabInfo(reg.tab);
        QAction* action = bar_->addAction(QString::fromUtf8(info.title));
        action->setObjectName(QString::fromStdString(toolbarItemIdentifier(reg.tab)));
        action->setCheckable(true);
        action->setToolTip(QString::fromUtf8(info.title));
        group_->addAction(action);
        const SettingsTab tab = reg.tab;
        // Toggled, not triggered: a screen reader's Toggle switches the tab too.
        connect(action, &QAction::toggled, this, [this, tab](bool on) {
            // The tab being left sends toggled(false), which must not select anything.
            if (on) selectTab(tab);
        });
        if (QWidget* button = bar_->widgetForAction(action)) {
            // The tab bar is one stop of the Tab chain: the arrow keys move
            // along it, Space or Return opens the tab.
            button->setFocusPolicy(Qt::TabFocus);
            // Brings the button's key presses to eventFilter(), which finds the tab by comparing
            // the button with each action's widget.
            button->installEventFilter(this);
        }
    }
    auto* trailing = new QWidget(bar_);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar_->addWidget(trailing);
    window_->installEventFilter(this);

    stack_ = new QStackedWidget(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    auto* rule = new QFrame(window_.get());
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    layout->addWidget(stack_, 1);

    // Centred once; later openings keep where the user left it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() -
                      QPoint(kInitialSize.width() / 2, kInitialSize.height() / 2));
    // Ctrl+Tab and Ctrl+PgDown go to the next tab, with Shift or PgUp back.
    const auto step = [this](int by) {
        // When the current tab is not in the list, as when no tab is registered, the step does
        // nothing.
        const std::vector<SettingsTab> order = this->tabs();
        const auto at = std::find(order.begin(), order.end(), current_);
        if (at == order.end() || order.empty()) return;
        const auto n = static_cast<std::ptrdiff_t>(order.size());
        // Adding n keeps the sum from going negative: of three tabs, one back from the first is (0
        // - 1 + 3) % 3 = 2, the last.
        selectTab(order[static_cast<std::size_t>(((at - order.begin()) + by + n) % n)]);
    };
    // Escape closes the window, as every dialog of the program is closed (a
    // shortcut being recorded keeps its Escape: the recorder claims it).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { window_->close(); });
    // Ctrl+Q quits the program from here too, as the tray menu names it.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_.get());
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, [this] {
        // Looked up at each press through the reference, so a function set after the window was
        // made is used too.
        if (services_.quit) services_.quit();
    });
    // Qt usually reports Shift+Tab as Key_Backtab, so the backward step is registered under both
    // keys.
    for (const auto& [keys, by] : std::initializer_list<std::pair<QKeySequence, int>>{
             {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
             {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
             {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto* shortcut = new QShortcut(keys, window_.get());
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [step, by] { step(by); });
    }

    applyAppearance();
    if (services_.appearance != nullptr)
        connect(services_.appearance, &platform::Appearance::changed, this,
                [this] { applyAppearance(); });
    if (!tabs_.empty()) selectTab(tabs_.front().tab);
}

// The icons are images with the text colour painted in, so a new palette alone would leave them in
// the old colour; each is drawn again for the window's present pixel ratio.
void SettingsWindowController::applyAppearance() {
    window_->setPalette(panel::Glass::windowPalette());
    const QColor ink = window_->palette().color(QPalette::WindowText);
    for (QAction* action : group_->actions()) {
        for (const TabInfo& info : allTabs()) {
            if (action->objectName() == QString::fromStdString(toolbarItemIdentifier(info.tab)))
                action->setIcon(tabIcon(info.symbol, ink, window_->devicePixelRatioF()));
        }
    }
}

// Watches two kinds of object: the window, for its Hide event, and the tab buttons, for key
// presses. Returning true keeps a handled key from the button; whatever is not handled goes on as
// usual.
bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Hide) {
        // Closed (Escape, the window manager): the focus goes back to the
        // window it came from, when that is still shown, not nowhere.
        QWidget* back = returnWindow_.data();
        QWidget* focus = returnFocus_.data();
        returnWindow_.clear();
        returnFocus_.clear();
        if (back != nullptr && back->isVisible()) {
            back->activateWindow();
            if (focus != nullptr && focus->window() == back && focus->isVisible())
                focus->setFocus(Qt::OtherFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QList<QAction*> actions = group_->actions();
    // Stays -1 for a key press on the window itself, which is watched too but is not a tab button.
    int at = -1;
    for (int i = 0; i < actions.size(); ++i)
        if (bar_->widgetForAction(actions[i]) == watched) at = i;
    if (at < 0 || key->modifiers() != Qt::NoModifier) return QObject::eventFilter(watched, event);
    int to = at;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // Adding size - 1 steps back without a negative value: of three tabs, from 0 it gives
            // (0 + 2) % 3 = 2.
            to = (at + actions.size() - 1) % actions.size();
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            to = (at + 1) % actions.size();
            break;
        case Qt::Key_Home:
            to = 0;
            break;
        case Qt::Key_End:
            to = actions.size() - 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // On the open tab this switches nothing, since an exclusive group does not let its
            // checked action be unchecked by a trigger.
            actions[at]->trigger();
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
    // As a tab bar does: the arrow moves to the tab and opens it.
    actions[to]->trigger();
    // The focus has to follow, because the next arrow key counts from the button that receives it.
    if (QWidget* button = bar_->widgetForAction(actions[to])) button->setFocus(Qt::TabFocusReason);
    return true;
}

// Members go in reverse order of declaration, so returnWindow_ and returnFocus_ are gone before
// window_. With the filter still on, the Hide of a visible window being destroyed would read them.
SettingsWindowController::~SettingsWindowController() {
    // The window closes as it goes, after the members the filter reads.
    if (window_) window_->removeEventFilter(this);
}

QWidget* SettingsWindowController::window() const {
    return window_.get();
}

// Null both for a page not yet made and for one deleted since, as the map holds guarded pointers;
// selectTab() then makes a new one.
QWidget* SettingsWindowController::page(SettingsTab tab) const {
    auto it = pages_.find(tab);
    return it == pages_.end() ? nullptr : it->second.data();
}

std::vector<SettingsTab> SettingsWindowController::tabs() const {
    std::vector<SettingsTab> out;
    for (const TabRegistration& reg : tabs_) out.push_back(reg.tab);
    return out;
}

// A tab that is not registered leaves page, title and current tab as they were. Otherwise the page
// is made if needed and shown, and the bar follows.
void SettingsWindowController::selectTab(SettingsTab tab) {
    auto reg = std::find_if(tabs_.begin(), tabs_.end(),
                            [tab](const TabRegistration& r) { return r.tab == tab; });
    if (reg == tabs_.end()) return;
    QWidget* made = page(tab);
    if (made == nullptr) {
        made = reg->make(*this, services_);
        pages_[tab] = made;
        // A style set on a widget does not reach its children, so each existing one gets it by
        // itself. Widgets added to the page later are not covered.
        made->setStyle(style_);
        for (QWidget* w : made->findChildren<QWidget*>()) w->setStyle(style_);
        stack_->addWidget(made);
    }
    // The window keeps its size whatever the page's natural size.
    const QSize size = window_->size();
    stack_->setCurrentWidget(made);
    window_->resize(size);
    current_ = tab;
    const QString id = QString::fromStdString(toolbarItemIdentifier(tab));
    // Checking an action emits toggled, which calls selectTab() again for the same tab. That inner
    // call finds the page made and the actions already set, so it emits nothing more and the
    // recursion ends.
    for (QAction* action : group_->actions()) action->setChecked(action->objectName() == id);
    // The program's name first: a taskbar shows the window among others.
    window_->setWindowTitle(windowTitle(tab));
}

// Whether this is an opening must be read before the window is shown. A call on a visible window
// keeps the earlier focus record and leaves the focus within the page alone.
void SettingsWindowController::show(int tab) {
    const bool opening = !window_->isVisible();
    if (opening) {
        QWidget* active = QApplication::activeWindow();
        // Null when no window of this program is active; then closing hands the focus to nobody.
        returnWindow_ = active != window_.get() ? active : nullptr;
        returnFocus_ = returnWindow_ ? QApplication::focusWidget() : nullptr;
    }
    if (std::optional<SettingsTab> chosen = tabAt(tab)) selectTab(*chosen);
    applyAppearance();
    window_->show();
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
    // A window that opens reads as its page: the focus on the page's first
    // control, not on a tab of the bar (where Space would switch pages).
    if (opening) focusFirstControl();
}

void SettingsWindowController::focusFirstControl() {
    QWidget* page = this->page(current_);
    if (page == nullptr) return;
    // The focus chain is a ring through the whole window, so the walk skips what lies outside the
    // page and ends when it is back at the page.
    for (QWidget* w = page->nextInFocusChain(); w != nullptr && w != page;
         w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w)) continue;
        if (w->isVisibleTo(window_.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr) {
            // Styles draw the focus ring only once the keyboard has moved the
            // focus in the window; this focus stands for that move.
            window_->setAttribute(Qt::WA_KeyboardFocusChange);
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Null brings back the sample, so diagnostics_ always points at something and can be read
// unchecked. The source is not owned and must live as long as it is set. It is stored before the
// signal, so listeners asking the window get the new one.
void SettingsWindowController::setDiagnosticsSource(const DiagnosticsSource* source) {
    diagnostics_ = source != nullptr ? source : &sample_;
    Q_EMIT diagnosticsSourceChanged(diagnostics_);
}

std::string SettingsWindowController::offlineVolumeSummary() const {
    const std::uint64_t n = diagnostics_->volumesOffline();
    if (n == 0) return "No remembered disks are currently ejected.";
    if (n == 1)
        return "1 remembered disk is ejected; its files stay searchable with an offline badge.";
    return std::to_string(n) +
           " remembered disks are ejected; their files stay searchable with an offline badge.";
}

// The short sentence needs both numbers at zero. With no vectors but 4096 bytes the text starts "0
// files embedded" and still names the size.
std::string SettingsWindowController::semanticStats() const {
    const std::uint64_t vectors = diagnostics_->semanticVectors();
    const std::uint64_t bytes = diagnostics_->semanticBytes();
    if (vectors == 0 && bytes == 0) return "No files embedded yet.";
    return std::to_string(vectors) + (vectors == 1 ? " file" : " files") + " embedded, " +
           byteCount(bytes) + " on disk.";
}

// A source that arrived before the first opening is passed on before the window shows. With none,
// the new window keeps its own sample.
void SettingsWindowEntry::show(int tab) {
    if (!window_) {
        window_ = std::make_unique<SettingsWindowController>(services_);
        if (diagnostics_ != nullptr) window_->setDiagnosticsSource(diagnostics_);
    }
    window_->show(tab);
}

// Kept even while there is no window, for show() to pass on when it makes one.
void SettingsWindowEntry::setDiagnosticsSource(const DiagnosticsSource* source) {
    diagnostics_ = source;
    if (window_) window_->setDiagnosticsSource(source);
}

}  // namespace tarnix::settings_window

#include "moc_settings_window.cpp"

#include "panel/tarnix_panel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace tarnix::panel {

TarnixPanel::TarnixPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowTitle(QStringLiteral("Tarnix"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAcceptDrops(true);
    resize(kDefaultWidth, kDefaultHeight);
    qApp->installEventFilter(this);
}

void TarnixPanel::setShapedCorners(bool shaped) {
    shaped_ = shaped;
    applyMask();
}

void TarnixPanel::applyMask() {
    if (!shaped_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TarnixPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (shaped_) applyMask();
}

bool TarnixPanel::event(QEvent* event) {
    // The window manager holds the focus while it moves or resizes the
    // window; that is no click outside.
    if (event->type() == QEvent::WindowActivate) systemDrag_ = false;
    if (event->type() == QEvent::WindowDeactivate && isVisible() && events_ && !systemDrag_) {
        // Our own popups and menus take the focus without leaving the panel.
        if (!QApplication::activePopupWidget()) events_->focusLost();
    }
    return QWidget::event(event);
}

// Keys reach the panel's handler before the focused view sees them: the
// application's filter sees each key at its first receiver, the focus widget
// (keys that no one takes then travel up to the parents, which are not asked
// again).
bool TarnixPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && events_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const QWidget* focus = QApplication::focusWidget();
        const bool firstReceiver = widget == focus || !focus;
        if (widget->window() == this && firstReceiver &&
            events_->keyEquivalent(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TarnixPanel::mousePressEvent(QMouseEvent* event) {
    QWindow* window = windowHandle();
    if (event->button() != Qt::LeftButton || window == nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    constexpr int kGrip = 8;  // the band along the edges that resizes
    const QPoint at = event->position().toPoint();
    Qt::Edges edges;
    if (at.x() < kGrip) edges |= Qt::LeftEdge;
    if (at.x() >= width() - kGrip) edges |= Qt::RightEdge;
    if (at.y() < kGrip) edges |= Qt::TopEdge;
    if (at.y() >= height() - kGrip) edges |= Qt::BottomEdge;
    const bool started = edges ? window->startSystemResize(edges) : window->startSystemMove();
    systemDrag_ = started;
    if (started)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

namespace {

// The local files of a drop from another program; none for our own rows.
std::vector<QUrl> droppedFiles(const QMimeData* data, const QObject* source) {
    std::vector<QUrl> files;
    if (source != nullptr || data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url);
    return files;
}

}  // namespace

void TarnixPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (events_ && !droppedFiles(event->mimeData(), event->source()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TarnixPanel::dropEvent(QDropEvent* event) {
    const std::vector<QUrl> files = droppedFiles(event->mimeData(), event->source());
    if (events_ && !files.empty() && events_->filesDropped(files))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TarnixPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (events_) events_->didOrderOut();
}

}  // namespace tarnix::panel

#include "moc_tarnix_panel.cpp"

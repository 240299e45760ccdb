#include "panel/panel_sheet.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "style/glass.h"

namespace tarnix::panel {

namespace {

constexpr int kBelowQueryBar = 59;  // the query bar and its hairline

// Draws the sheet's edge over what the dialog painted: without a frame the
// sheet would melt into the panel of the same colour.
class SheetEdge final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        watched->event(event);  // the dialog's own painting first
        auto* widget = static_cast<QWidget*>(watched);
        QPainter painter(widget);
        painter.setPen(Glass::rim.color());
        painter.drawRect(widget->rect().adjusted(0, 0, -1, -1));
        return true;
    }
};

}  // namespace

int execSheet(QDialog& dialog, QWidget* over) {
    QWidget* window = over != nullptr ? over->window() : nullptr;
    if (window == nullptr) return dialog.exec();
    // A parent makes the dialog transient for the panel; the frame goes, the
    // sheet's edge is drawn instead, in the panel's colours.
    dialog.setParent(window, Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setPalette(Glass::controlPalette(dialog.palette()));
    SheetEdge edge;
    dialog.installEventFilter(&edge);
    dialog.adjustSize();
    const QRect frame = window->geometry();
    dialog.move(frame.x() + (frame.width() - dialog.width()) / 2, frame.y() + kBelowQueryBar);

    QPointer<QWidget> focusBack = window->focusWidget();
    const int result = dialog.exec();
    dialog.hide();
    dialog.removeEventFilter(&edge);
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        if (focusBack) focusBack->setFocus(Qt::OtherFocusReason);
    }
    return result;
}

}  // namespace tarnix::panel

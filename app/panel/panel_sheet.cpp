#include "panel/panel_sheet.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "panel/glass.h"

namespace tarnix::panel {

namespace {

constexpr int kBelowQueryBar = 59;  // the query bar and its hairline

}  // namespace

int execSheet(QDialog& dialog, QWidget* over) {
    QWidget* window = over != nullptr ? over->window() : nullptr;
    if (window == nullptr) return dialog.exec();
    // A parent makes the dialog transient for the panel; the frame goes, the
    // sheet's edge is drawn instead.
    dialog.setParent(window, Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setObjectName(QStringLiteral("tarnixSheet"));
    dialog.setStyleSheet(QStringLiteral("#tarnixSheet { border: 1px solid %1; }")
                             .arg(Glass::separator.color().name()));
    dialog.adjustSize();
    const QRect frame = window->geometry();
    dialog.move(frame.x() + (frame.width() - dialog.width()) / 2, frame.y() + kBelowQueryBar);

    QPointer<QWidget> focusBack = window->focusWidget();
    const int result = dialog.exec();
    dialog.hide();
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        if (focusBack) focusBack->setFocus(Qt::OtherFocusReason);
    }
    return result;
}

}  // namespace tarnix::panel

/*
 * Gives scroll bars the dark window palette by two routes into recolour(): a filter on the
 * application catches new bars as they are polished, and recolourAll() sweeps the existing ones at
 * the start and at each change of appearance. A property on the bar itself remembers that its
 * palette was set here.
 */
#include "style/scroll_bar_colours.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include "platform/appearance/appearance.h"
#include "style/glass.h"

namespace tarnix::panel {

namespace {

// Marks a palette this class set, so light gives back only those.
constexpr const char* kColouredProperty = "tarnix.darkScrollBar";

}  // namespace

ScrollBarColours::ScrollBarColours(platform::Appearance& appearance, QObject* parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
    connect(&appearance, &platform::Appearance::changed, this, &ScrollBarColours::recolourAll);
    recolourAll();
}

bool ScrollBarColours::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish)
        if (auto* bar = qobject_cast<QScrollBar*>(watched)) recolour(bar);
    // False lets the event go on to the widget, which still needs its own polish.
    return false;
}

void ScrollBarColours::recolourAll() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QScrollBar*>(widget)) recolour(bar);
}

void ScrollBarColours::recolour(QScrollBar* bar) {
    // A bar never coloured has no such property and reads as false, so in light its palette is
    // left alone.
    const bool coloured = bar->property(kColouredProperty).toBool();
    if (Glass::isDark()) {
        bar->setPalette(Glass::windowPalette());
        bar->setProperty(kColouredProperty, true);
    } else if (coloured) {
        // Its parent's palette again, as before it was made dark.
        bar->setPalette(QPalette());
        bar->setProperty(kColouredProperty, false);
    }
}

}  // namespace tarnix::panel

#include "moc_scroll_bar_colours.cpp"

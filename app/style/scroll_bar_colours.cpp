#include "style/scroll_bar_colours.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include "platform/appearance/appearance.h"
#include "preview/ui/preview_chrome.h"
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

QPalette ScrollBarColours::darkPalette() {
    const QColor surface = Glass::surface.resolved(true, Glass::increasedContrast());
    const QColor fill = Glass::controlFill.resolved(true, Glass::increasedContrast());
    const QColor card = Glass::cardFill.resolved(true, Glass::increasedContrast());
    const QColor ink = preview::PreviewGlass::secondaryLabelColor(true);
    QPalette palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::Base, card);
        palette.setColor(group, QPalette::AlternateBase, card);
        palette.setColor(group, QPalette::Button, fill);
        palette.setColor(group, QPalette::Light, fill.lighter(130));
        palette.setColor(group, QPalette::Midlight, fill.lighter(115));
        palette.setColor(group, QPalette::Mid, fill.darker(130));
        palette.setColor(group, QPalette::Dark, fill.darker(160));
        palette.setColor(group, QPalette::Shadow, surface.darker(200));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Highlight,
                         Glass::accent.resolved(true, Glass::increasedContrast()));
    }
    const QColor faint = preview::PreviewGlass::tertiaryLabelColor(true);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faint);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faint);
    return palette;
}

bool ScrollBarColours::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish)
        if (auto* bar = qobject_cast<QScrollBar*>(watched)) recolour(bar);
    return false;
}

void ScrollBarColours::recolourAll() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QScrollBar*>(widget)) recolour(bar);
}

void ScrollBarColours::recolour(QScrollBar* bar) {
    const bool coloured = bar->property(kColouredProperty).toBool();
    if (Glass::isDark()) {
        bar->setPalette(darkPalette());
        bar->setProperty(kColouredProperty, true);
    } else if (coloured) {
        // Its parent's palette again, as before it was made dark.
        bar->setPalette(QPalette());
        bar->setProperty(kColouredProperty, false);
    }
}

}  // namespace tarnix::panel

// Widgets that only repeat or decorate what a neighbour already says (a
// symbol beside its text, a detail the title's label reads out in full) are
// left out of what the accessibility bridge exposes: a screen reader reads
// each thing once.
//
// Main thread only.
#pragma once

class QWidget;

namespace tarnix::panel {

// Leaves `widget` out of its parent's accessible children. The parent must be
// a plain container (a QWidget subclass without an accessible interface of
// its own, such as GlassSurfaceView) whose interface is not asked for before
// this call.
void hideFromAccessibility(QWidget* widget);

bool isHiddenFromAccessibility(const QWidget* widget);

}  // namespace tarnix::panel

// The card background of the assistant's views: a rounded rectangle of
// radius 12 filled with Glass::cardFill and stroked one pixel inside its
// edge (by default with Glass::cardStroke). Its content goes in `layout()`.
#pragma once

#include <QVBoxLayout>

#include "style/glass.h"

namespace tarnix::assist {

class AssistGlassCard final : public panel::GlassFillView {
    Q_OBJECT
  public:
    explicit AssistGlassCard(QWidget* parent = nullptr,
                             panel::Glass::Palette stroke = panel::Glass::cardStroke);

    QVBoxLayout* contentLayout() const { return layout_; }

  private:
    QVBoxLayout* layout_;
};

}  // namespace tarnix::assist

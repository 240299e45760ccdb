#include "assist/ui/glass_card.h"

namespace tarnix::assist {

AssistGlassCard::AssistGlassCard(QWidget* parent, panel::Glass::Palette stroke)
    : panel::GlassFillView(panel::Glass::cardFill, stroke, 12, parent),
      layout_(new QVBoxLayout(this)) {
    // The card is a surface of its own: clicks on it stay here.
    passesClicksThrough = false;
    layout_->setContentsMargins(0, 0, 0, 0);
}

}  // namespace tarnix::assist

#include "moc_glass_card.cpp"

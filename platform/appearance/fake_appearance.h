// An appearance whose answers tests set.
#pragma once

#include "platform/appearance/appearance.h"

namespace tarnix::platform {

class FakeAppearance final : public Appearance {
    Q_OBJECT
  public:
    using Appearance::Appearance;

    ColorScheme colorScheme() const override { return scheme_; }
    bool increasedContrast() const override { return contrast_; }

    // Stores both values before emitting, so a connected slot reads the new pair. The signal is
    // sent even when nothing differs.
    void set(ColorScheme scheme, bool contrast) {
        scheme_ = scheme;
        contrast_ = contrast;
        Q_EMIT changed();
    }

  private:
    // Light and normal contrast hold until the first set().
    ColorScheme scheme_ = ColorScheme::light;
    bool contrast_ = false;
};

}  // namespace tarnix::platform

// The desktop's appearance: its light or dark preference and whether it asks
// for increased contrast.
//
// The panel's colours read these at every paint, so an implementation keeps
// its answers cached and cheap to read; it emits changed() (main thread) when
// either answer may have changed, so open windows repaint.
#pragma once

#include <QObject>

namespace tarnix::platform {

enum class ColorScheme { noPreference, dark, light };

class Appearance : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~Appearance() override = default;

    // The desktop's colour-scheme preference; noPreference when it states
    // none or cannot be asked.
    virtual ColorScheme colorScheme() const = 0;
    // True while the desktop asks for high contrast.
    virtual bool increasedContrast() const = 0;

  Q_SIGNALS:
    void changed();
};

}  // namespace tarnix::platform

// The one widgets application of a panel test program (tests run with
// QT_QPA_PLATFORM=offscreen): the shell's widget test application.
#pragma once

#include "testing/widget_test_app.h"

namespace tarnix::panel {

inline QApplication& panelTestApp() {
    return qt_test::widgetTestApp();
}

}  // namespace tarnix::panel

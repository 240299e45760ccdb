// Qt's own scroll bars in the appearance of the moment, program-wide. The
// desktop's style draws them from the palette, which follows the desktop's
// theme rather than the panel's light or dark appearance: without this a
// dark window shows a light bar beside every list or text that scrolls.
// While the appearance is dark every scroll bar, made now or later, gets
// the dark window colours; back in light it draws as the style does.
//
// Main thread only; one per program, made once the appearance is known.
#pragma once

#include <QObject>

class QScrollBar;

namespace tarnix::platform {
class Appearance;
}

namespace tarnix::panel {

class ScrollBarColours final : public QObject {
    Q_OBJECT
  public:
    explicit ScrollBarColours(platform::Appearance& appearance, QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void recolourAll();
    static void recolour(QScrollBar* bar);
};

}  // namespace tarnix::panel

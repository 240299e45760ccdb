// PanelFrame: the panel window's frame and the split of its body. The frame
// (position and size) is stored while the panel is shown and restored on
// show when it still lies wholly on the screen under the mouse, else the
// panel is centred on the mouse's screen. The split between the results and the
// preview keeps its fraction (in the session's chrome) as the width changes;
// a drag of the divider stays within the columns' limits and is the only
// thing that stores it, a double click on the divider resets it.
//
// Main thread only.
#pragma once

#include <QObject>

class QSettings;
class QSplitter;
class QWidget;

namespace tarnix::panel {

class PanelSession;

class PanelFrame final : public QObject {
    Q_OBJECT
  public:
    // `defaults` null: nothing is stored, the split starts at its default.
    PanelFrame(QWidget& panel, PanelSession& session, QSettings* defaults,
               QObject* parent = nullptr);

    // The split the fraction applies to, built with the panel's body.
    void setSplit(QSplitter* split);
    // On show: the stored frame, else centred on the mouse's screen.
    void restore();
    // The results' share of the split from the fraction and the width.
    void applySplit();
    // The double click on the divider: the default split, stored.
    void resetSplit();

  Q_SIGNALS:
    // The panel window was resized (after the split followed).
    void resized();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void save();
    void setFraction(double fraction);
    void splitMoved(int position);

    QWidget& panel_;
    PanelSession& session_;
    QSettings* defaults_;
    QSplitter* split_ = nullptr;
    bool adjusting_ = false;  // our own moves of the split are not stored
};

}  // namespace tarnix::panel

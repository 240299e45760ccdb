// The media and Quick Look hosts of the preview pane.
//
// AVHostView plays an audio or video file with Qt Multimedia and its own
// inline controls (play/pause, position, time). A file shown is loaded
// paused: nothing plays until the user presses play. The pane pauses and
// unloads it whenever it leaves the file. The player is made once and kept.
//
// QLHostView shows a file the program has no preview of through its Quick
// Look (name, kind, size, a thumbnail where one can be made). The pane makes
// a new one when a Quick Look preview follows one of another kind, and drops
// it when it leaves.
//
// isAVPlayable: whether the installed media plug-ins can play a file, asked
// of a player on the main thread and waited for at most 0.75 s; never call
// it on the main thread (it answers false there at once).
//
// The views are main thread only.
#pragma once

#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

#include <chrono>
#include <optional>

#include "preview/ui/preview_chrome.h"

class QAudioOutput;
class QVideoWidget;

namespace tarnix::preview {

class QuickLookView;

bool isAVPlayable(const QString& path,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(750));

class AVHostView : public QWidget {
    Q_OBJECT
  public:
    explicit AVHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);
    ~AVHostView() override;

    // Loads the file paused.
    void show(const QString& path);
    // Pauses and drops the file.
    void tearDown();

    QMediaPlayer* player() const { return player_; }
    QToolButton* playButton() const { return play_; }
    QSlider* positionSlider() const { return position_; }
    QLabel* messageLabel() const { return message_; }
    QVideoWidget* videoWidget() const { return video_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateControls();
    void layoutViews();

    PreviewAppearance appearance_;
    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QVideoWidget* video_;
    QLabel* art_;
    PreviewLabel* title_;
    PreviewLabel* message_;
    QWidget* controls_;
    QToolButton* play_;
    QSlider* position_;
    PreviewLabel* time_;
    QString path_;
    bool sliding_ = false;
    std::optional<bool> iconDark_;  // the appearance the symbols were drawn for
};

class QLHostView : public QWidget {
    Q_OBJECT
  public:
    explicit QLHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    void show(const QString& path);
    void teardownQL();

    QuickLookView* view() const { return view_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QuickLookView* view_;
};

}  // namespace tarnix::preview

/*
 * Plays a chosen audio or video file inside the preview, hands other files to a Quick Look child
 * view, and answers a worker thread's question whether Qt Multimedia can load a file. The question
 * is queued to the main thread, where a throwaway player writes a shared answer that the worker
 * waits on for a limited time. In the player view, show and tearDown set the path and the source;
 * the player's signals then drive updateControls (icon, slider, time) and layoutViews, which picks
 * the video or a symbol with the name. An empty path means no file is shown.
 */
#include "preview/ui/media_hosts.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "preview/core/preview_extensions.h"
#include "preview/ui/quick_look_view.h"
#include "preview/ui/symbol_images.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// The answer of one playability probe, written on the main thread and
// read by the waiting worker.
struct ProbeAnswer {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool playable = false;
    void set(bool value) {
        std::lock_guard lock(mutex);
        // The first answer wins, so a timeout that fires before the player's deferred deletion
        // can't overturn a result already given.
        if (answered) return;
        answered = true;
        playable = value;
        done.notify_all();
    }
};

// A player without outputs that loads the file and reports whether it
// could; it ends itself once answered, or after a few seconds at most.
void startProbe(const QString& path, std::shared_ptr<ProbeAnswer> answer) {
    // Owned by the application and not by the worker, which may have stopped waiting long before
    // this player is done.
    auto* player = new QMediaPlayer(qApp);
    auto finish = [player, answer](bool playable) {
        answer->set(playable);
        // Disconnected before stop(), whose status changes would otherwise call finish again.
        player->disconnect();
        player->stop();
        // finish runs inside one of the player's own signals, so deleting it at once would destroy
        // the sender in mid-emission.
        player->deleteLater();
    };
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                     [finish](QMediaPlayer::MediaStatus status) {
                         switch (status) {
                             case QMediaPlayer::LoadedMedia:
                             // The two buffering states count as well: a player only reaches them
                             // once the media has loaded.
                             case QMediaPlayer::BufferingMedia:
                             case QMediaPlayer::BufferedMedia:
                                 finish(true);
                                 break;
                             case QMediaPlayer::InvalidMedia:
                                 finish(false);
                                 break;
                             // States such as LoadingMedia decide nothing; the probe goes on
                             // waiting for a later signal or the timer.
                             default:
                                 break;
                         }
                     });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [finish](QMediaPlayer::Error, const QString&) { finish(false); });
    // The player is the timer's context, so the callback is dropped once the player is deleted.
    // This limit is separate from the worker's `wait`.
    QTimer::singleShot(5000, player, [finish] { finish(false); });
    // Set last, so that a result reported during the call already finds its handlers connected.
    player->setSource(QUrl::fromLocalFile(path));
}

// Whole seconds, rounded down, with hours only from 3600 s: 65000 ms gives "1:05", 3725000 ms
// gives "1:02:05", and a negative time gives "0:00".
QString formatTime(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool isAudioPath(const QString& path) {
    return PreviewTextExtensions::contains(ExtensionSet::audio, QFileInfo(path).suffix().toLower());
}

}  // namespace

bool isAVPlayable(const QString& path, std::chrono::milliseconds wait) {
    // The probe needs the main thread's event loop, so waiting there would block the very work
    // waited for.
    if (!qApp || QThread::currentThread() == qApp->thread()) return false;
    // Shared by both sides: after a timeout the worker returns while the probe may still write its
    // answer.
    auto answer = std::make_shared<ProbeAnswer>();
    QMetaObject::invokeMethod(
        qApp, [path, answer] { startProbe(path, answer); }, Qt::QueuedConnection);
    std::unique_lock lock(answer->mutex);
    // The predicate ignores spurious wake-ups and accepts an answer that arrived before the wait
    // began.
    answer->done.wait_for(lock, wait, [&] { return answer->answered; });
    return answer->answered && answer->playable;
}

AVHostView::AVHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    auto dark = [a = appearance_] { return a.dark(); };
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    video_ = new QVideoWidget(this);
    player_->setVideoOutput(video_);
    video_->hide();

    art_ = new QLabel(this);
    art_->setAlignment(Qt::AlignCenter);
    title_ = new PreviewLabel([dark] { return PreviewGlass::labelColor(dark()); }, this);
    title_->setFont(TarnixTypography::font(15, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    // A file name may contain markup such as "<b>"; plain text shows it literally.
    title_->setTextFormat(Qt::PlainText);
    message_ = new PreviewLabel([dark] { return PreviewGlass::secondaryLabelColor(dark()); }, this);
    message_->setFont(TarnixTypography::font(12.5, QFont::Normal));
    message_->setAlignment(Qt::AlignCenter);
    message_->setTextFormat(Qt::PlainText);
    message_->hide();

    controls_ = new PreviewFillView(PreviewGlass::pillFill(), PreviewGlass::separator(), 10,
                                    appearance_, this);
    play_ = new QToolButton(controls_);
    play_->setAutoRaise(true);
    play_->setIconSize(QSize(16, 16));
    position_ = new QSlider(Qt::Horizontal, controls_);
    position_->setAccessibleName(QStringLiteral("Position"));
    time_ =
        new PreviewLabel([dark] { return PreviewGlass::secondaryLabelColor(dark()); }, controls_);
    time_->setFont(TarnixTypography::systemFont(11, QFont::Medium));
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(6, 2, 10, 2);
    row->setSpacing(6);
    row->addWidget(play_);
    row->addWidget(position_, 1);
    row->addWidget(time_);

    connect(play_, &QToolButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
        else
            player_->play();
    });
    connect(position_, &QSlider::sliderPressed, this, [this] { sliding_ = true; });
    // The seek happens once, on release, to wherever the handle was left.
    connect(position_, &QSlider::sliderReleased, this, [this] {
        sliding_ = false;
        player_->setPosition(position_->value());
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this] { updateControls(); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this] { updateControls(); });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { updateControls(); });
    // Whether there is a picture is known only once loading has got that far, so the layout is
    // chosen again here.
    connect(player_, &QMediaPlayer::hasVideoChanged, this, [this] { layoutViews(); });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
        // With the path cleared by tearDown, a late error has no file to report on.
        if (path_.isEmpty()) return;
        message_->setText(isAudioPath(path_) ? QStringLiteral("Audio not playable")
                                             : QStringLiteral("Video not playable"));
        message_->show();
        layoutViews();
    });
    updateControls();
}

AVHostView::~AVHostView() {
    // Stopped while the members and child widgets that its signals reach still exist.
    player_->stop();
}

void AVHostView::show(const QString& path) {
    player_->pause();
    // Set before the source, because the error handler ignores an empty path and takes its wording
    // from the extension.
    path_ = path;
    message_->hide();
    title_->setText(QFileInfo(path).fileName());
    const bool audio = isAudioPath(path);
    const QImage symbol =
        symbolImage(audio ? "music.quarternote.3" : "film.fill", QSizeF(56, 56),
                    PreviewGlass::tertiaryLabelColor(appearance_.dark()), devicePixelRatioF());
    art_->setPixmap(QPixmap::fromImage(symbol));
    player_->setSource(QUrl::fromLocalFile(path));
    updateControls();
    layoutViews();
}

void AVHostView::tearDown() {
    player_->pause();
    player_->setSource(QUrl());
    // Must precede updateControls, which disables the play button for an empty path.
    path_.clear();
    updateControls();
}

void AVHostView::updateControls() {
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    iconDark_ = appearance_.dark();
    play_->setIcon(QIcon(QPixmap::fromImage(
        symbolImage(playing ? "pause.fill" : "play.fill", QSizeF(16, 16),
                    PreviewGlass::labelColor(*iconDark_), devicePixelRatioF()))));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_->setEnabled(!path_.isEmpty());
    // The slider holds int, so times are capped at INT_MAX ms, about 24.8 days. The range comes
    // before the value, which the slider clamps to it.
    position_->setRange(0, int(std::min<qint64>(player_->duration(), INT_MAX)));
    // During a drag the handle belongs to the user; playback would otherwise pull it back at each
    // position change.
    if (!sliding_) position_->setValue(int(std::min<qint64>(player_->position(), INT_MAX)));
    time_->setText(formatTime(player_->position()) + QStringLiteral(" / ") +
                   formatTime(player_->duration()));
}

void AVHostView::layoutViews() {
    // isHidden asks for the message's own state, which holds even before the host itself is on
    // screen. An error message thus replaces the video with the symbol.
    const bool video = player_->hasVideo() && message_->isHidden();
    video_->setVisible(video);
    art_->setVisible(!video);
    title_->setVisible(!video);
    const int controlsHeight = 32;
    // In a 400 × 300 host the controls lie at (10, 258), 380 × 32, which leaves an area 252 high
    // above them.
    const QRect controls(10, height() - controlsHeight - 10, std::max(0, width() - 20),
                         controlsHeight);
    controls_->setGeometry(controls);
    const QRect area(0, 0, width(), std::max(0, controls.top() - 6));
    video_->setGeometry(area);
    // Without a picture: the symbol and the name in the middle.
    const int artHeight = 72, titleHeight = title_->sizeHint().height();
    const int messageHeight = message_->isHidden() ? 0 : message_->sizeHint().height() + 6;
    // Centres the symbol, name and message as one block. In that 252 high area, with a 20 high
    // title and no message, top is 125 - 50 = 75.
    const int top = area.center().y() - (artHeight + 8 + titleHeight + messageHeight) / 2;
    art_->setGeometry(0, top, width(), artHeight);
    title_->setGeometry(16, top + artHeight + 8, std::max(0, width() - 32), titleHeight);
    message_->setGeometry(16, top + artHeight + 8 + titleHeight + 6, std::max(0, width() - 32),
                          message_->sizeHint().height());
}

void AVHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void AVHostView::paintEvent(QPaintEvent*) {
    // The symbols are drawn in the appearance's ink: redraw them after a change.
    if (iconDark_ != appearance_.dark()) updateControls();
}

QLHostView::QLHostView(PreviewAppearance appearance, QWidget* parent) : QWidget(parent) {
    view_ = new QuickLookView(std::move(appearance), this);
}

void QLHostView::show(const QString& path) {
    view_->show(path);
}

void QLHostView::teardownQL() {
    view_->clear();
}

void QLHostView::resizeEvent(QResizeEvent*) {
    view_->setGeometry(rect());
}

}  // namespace tarnix::preview

#include "moc_media_hosts.cpp"

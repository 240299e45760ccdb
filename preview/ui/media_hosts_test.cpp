/*
 * Tests the player, Quick Look, image and information card views, some alone and some through a
 * whole preview pane. The test files are made on the spot: a computed tone, a small GIF, large
 * files one byte over a round size, and broken contents. The fixture starts the widget application
 * and waits until the pane has rendered a given request. Playability is asked from a second thread
 * while the main thread keeps running its events, because the probe's player lives there.
 */
#include "preview/ui/media_hosts.h"

#include <QSignalSpy>
#include <QtEndian>

#include <future>

#include <gtest/gtest.h>

#include "preview/core/preview_test_files.h"
#include "preview/ui/card_host.h"
#include "preview/ui/image_host.h"
#include "preview/ui/pdf_host.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/quick_look_view.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// A fifth of a second of a 440 Hz tone: 8 kHz, mono, 16-bit PCM.
QByteArray wav() {
    // 8000 / 5 = 1600 samples of two bytes, so 3200 bytes of sound.
    const int rate = 8000, samples = rate / 5;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        char s[2];
        // WAV samples are little-endian whatever the machine; the peak of 8000 stays well inside
        // the 16-bit range.
        qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate)), s);
        data.append(s, 2);
    }
    auto le32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    // The RIFF size leaves out its own first eight bytes: 36 bytes of remaining header plus 3200
    // of data make 3236. The byte rate is 8000 × 2 = 16000, for one channel of two-byte samples.
    QByteArray out = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                     le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" +
                     le32(quint32(data.size()));
    return out + data;
}

// Asks the probe from a worker, as the classifier does, while the main
// thread runs its events. The wait is long: what is asked is the plug-ins'
// answer, not how fast a loaded machine gives it.
bool playable(const QString& path) {
    // A real thread is required: a deferred task would never become ready in the loop below, and
    // on the main thread isAVPlayable answers false at once.
    auto answer = std::async(std::launch::async,
                             [path] { return isAVPlayable(path, std::chrono::seconds(30)); });
    // Polls without blocking, since the queued probe and its player's signals need this thread.
    // Calling get() straight away would make the worker wait in vain.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return answer.get();
}

class MediaHostsTest : public ::testing::Test {
  protected:
    // The application has to exist before a test makes a widget or the probe looks for qApp.
    MediaHostsTest() { qt_test::widgetTestApp(); }

    // Shows the paths and returns once that very request is rendered, or fails if no signal comes
    // for 10 s. ASSERT_TRUE returns only from this function, which therefore has to be void.
    void showAndWait(PreviewPane& pane, const std::vector<QString>& paths) {
        std::vector<QUrl> urls;
        for (const QString& p : paths) urls.push_back(QUrl::fromLocalFile(p));
        // Watching starts before show, so that a rendering finished during the call is recorded.
        QSignalSpy spy(&pane, &PreviewPane::rendered);
        pane.show(urls);
        // The id tells this request from an earlier one, whose late signal would otherwise end the
        // wait too soon.
        const std::uint64_t id = pane.previewId();
        while (pane.renderedPreviewId() != id) ASSERT_TRUE(spy.wait(10000));
    }

    test::Files files;
};

TEST_F(MediaHostsTest, PlayabilityComesFromThePlugins) {
    EXPECT_TRUE(playable(files.write("tone.wav", wav())));
    // The extension says audio, but 4096 equal bytes hold no WAV header, so the contents must
    // decide.
    EXPECT_FALSE(playable(files.write("noise.wav", QByteArray(4096, '\x5a'))));
    EXPECT_FALSE(isAVPlayable(files.path("tone.wav")));  // never answered on the main thread
}

TEST_F(MediaHostsTest, NothingPlaysUntilAsked) {
    AVHostView host;
    host.resize(400, 300);
    const QString tone = files.write("tone.wav", wav());
    QSignalSpy status(host.player(), &QMediaPlayer::mediaStatusChanged);
    host.show(tone);
    // Loading is asynchronous and the status may not have left NoMedia yet. The loop ends at the
    // first other status, whatever it is.
    while (host.player()->mediaStatus() == QMediaPlayer::LoadingMedia ||
           host.player()->mediaStatus() == QMediaPlayer::NoMedia)
        ASSERT_TRUE(status.wait(10000));
    EXPECT_NE(host.player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(host.playButton()->isEnabled());

    host.playButton()->click();
    // No events run between the click and this check, so the state has to change within the click
    // itself.
    EXPECT_EQ(host.player()->playbackState(), QMediaPlayer::PlayingState);
    host.tearDown();  // leaving the file stops the sound at once
    EXPECT_NE(host.player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(host.player()->source().isEmpty());
}

TEST_F(MediaHostsTest, KindsReachTheirHosts) {
    PreviewPaneOptions options;
    options.debounceMs = 0;
    // Stands in for the probe, so that the kinds chosen here don't depend on the installed
    // plug-ins.
    options.hooks.isAVPlayable = [](const QString& path) { return path.endsWith("tone.wav"); };
    PreviewPane pane(std::move(options));
    pane.resize(500, 400);
    const QString tone = files.write("tone.wav", wav());
    const QString png = files.path("pic.png");
    QImage(30, 20, QImage::Format_RGB32).save(png);
    // None of these five bytes can begin a UTF-8 character, so the contents don't pass for UTF-8
    // text.
    const QString unknown = files.write("data.xyz", QByteArray("\xff\xfe\xfd", 3) + "\x80\x81");
    const QString office = files.write("sheet.xlsx", "PK");

    // The player, and with it the media framework, waits for the first
    // audio or video file.
    showAndWait(pane, {png});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("image"));
    EXPECT_EQ(pane.avHost(), nullptr);

    showAndWait(pane, {tone});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("av"));
    EXPECT_EQ(pane.avHost()->player()->source(), QUrl::fromLocalFile(tone));
    EXPECT_NE(pane.avHost()->player()->playbackState(), QMediaPlayer::PlayingState);

    // An unplayable audio file goes to Quick Look.
    showAndWait(pane, {files.write("broken.wav", "junk")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("ql"));
    // The player's host outlives the switch to another kind, but its file must be unloaded.
    EXPECT_TRUE(pane.avHost()->player()->source().isEmpty());
    // Kept to compare with the host of the next preview, which must be the same object.
    QLHostView* first = pane.qlHost();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view()->nameLabel()->text(), QStringLiteral("broken.wav"));

    // Quick Look twice in a row shares the host.
    showAndWait(pane, {unknown});
    EXPECT_EQ(pane.qlHost(), first);
    EXPECT_EQ(first->view()->nameLabel()->text(), QStringLiteral("data.xyz"));

    showAndWait(pane, {png});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("image"));
    // The pane has given up the host here, so `first` must not be used from this point on.
    EXPECT_EQ(pane.qlHost(), nullptr);
    EXPECT_EQ(pane.imageHost()->caption()->text(), QStringLiteral("30 × 20"));

    showAndWait(pane, {office});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("ql"));
    EXPECT_EQ(pane.qlHost()->view()->nameLabel()->text(), QStringLiteral("sheet.xlsx"));

    // The file is broken, yet it still goes to the PDF host and not to Quick Look.
    showAndWait(pane, {files.write("doc.pdf", "%PDF-1.4 broken")});
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("pdf"));
    EXPECT_FALSE(pane.isFindActive());
}

TEST_F(MediaHostsTest, InfoCards) {
    PreviewPaneOptions options;
    options.debounceMs = 0;
    PreviewPane pane(std::move(options));
    pane.resize(500, 400);
    struct Case {
        std::vector<QString> paths;
        QString title, subtitle;
    };
    // The three large files are each one byte over a round size: 250 MiB, 100 MiB and 8 MiB.
    // "gone.txt" is only a path and is never written. The explicit length 3 keeps the zero byte in
    // "blob.bin", and the last case adds up 2 + 3 = 5 bytes.
    const Case cases[] = {
        {{}, "Search files", ""},
        {{files.path("gone.txt")}, "File not found", ""},
        {{files.sparse("big.pdf", 250ull * 1024 * 1024 + 1, "%PDF")},
         "big.pdf",
         "PDF too large to preview"},
        {{files.sparse("big.mov", 100ull * 1024 * 1024 + 1)}, "big.mov", "Video not playable"},
        {{files.sparse("huge.log", 8ull * 1024 * 1024 + 1)},
         "huge.log",
         "File too large for text preview"},
        {{files.write("blob.bin", QByteArray("a\0b", 3))}, "blob.bin", "Binary file"},
        {{files.write("a.txt", "12"), files.write("b.txt", "345")},
         "2 items selected",
         CardHostView::formatBytes(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        showAndWait(pane, c.paths);
        EXPECT_EQ(pane.activeKindName(), QStringLiteral("card"));
        EXPECT_EQ(pane.cardHost()->titleLabel()->text(), c.title);
        EXPECT_EQ(pane.cardHost()->subtitleLabel()->text(), c.subtitle);
        // A card without a subtitle must hide the label, not just leave it blank.
        EXPECT_EQ(pane.cardHost()->subtitleLabel()->isHidden(), c.subtitle.isEmpty());
    }
}

TEST_F(MediaHostsTest, CardDetailLine) {
    FileMeta meta;
    meta.name = QStringLiteral("x.bin");
    // The name alone yields no detail; absent fields leave no stray separators.
    EXPECT_EQ(CardHostView::formatDetail(meta), QString());
    meta.size = 1500;
    // The 42 seconds are chosen because no other part of this date and time contains "42".
    meta.modified = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 42));
    meta.uti = QStringLiteral("application/octet-stream");
    const QStringList parts = CardHostView::formatDetail(meta).split(QStringLiteral(" · "));
    // Has to stop the test on failure, as the parts are indexed below.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], CardHostView::formatBytes(1500));
    // Only the year is looked for, which leaves the order and style of the date open.
    EXPECT_TRUE(parts[1].contains(QStringLiteral("2026")));
    EXPECT_FALSE(parts[1].contains(QStringLiteral("42")));  // the short time has no seconds
    EXPECT_EQ(parts[2], QStringLiteral("application/octet-stream"));
}

// A GIF of two frames `width` pixels wide and one high (their pixels mostly
// left out, which readers fill in).
QByteArray twoFrameGif(quint16 width) {
    char w[2];
    qToLittleEndian(width, w);
    // Lengths are given explicitly because a plain C string would end at its first zero byte. The
    // width is stored low byte first: 400 becomes 0x90 0x01.
    const QByteArray wide(w, 2), one("\x01\x00", 2);
    const QByteArray gif = QByteArray("GIF89a") + wide + one + QByteArray("\x80\x00\x00", 3) +
                           QByteArray("\xff\xff\xff\x00\x00\x00", 6);
    const QByteArray frame = QByteArray("!\xf9\x04\x00\x0a\x00\x00\x00", 8) +
                             QByteArray(",\x00\x00\x00\x00", 5) + wide + one + QByteArray(1, '\0') +
                             QByteArray("\x02\x02\x44\x01\x00", 5);
    // The same frame goes in twice, as an animation needs more than one.
    return gif + frame + frame + ";";
}

TEST_F(MediaHostsTest, GifsAnimateUpTo4096Pixels) {
    ImageHostView host;
    host.resize(216, 234);
    // One pixel wide, so the widths expected below can only come from the file.
    const QImage still(1, 1, QImage::Format_RGB32);
    struct Case {
        const char* name;
        quint16 width;
        bool animates;
    };
    // The upper-case name checks that the extension's case doesn't matter. At 5000 pixels the GIF
    // stays still but reports its full width.
    for (const Case& c : {Case{"small.gif", 400, true}, Case{"LOUD.GIF", 400, true},
                          Case{"wide.gif", 5000, false}}) {
        SCOPED_TRACE(c.name);
        host.show(files.write(QString::fromLatin1(c.name), twoFrameGif(c.width)), still);
        EXPECT_EQ(host.animates(), c.animates);
        EXPECT_EQ(host.pixelWidth(), c.width);
    }
    host.show(QString(), still);  // without a file: never animated
    EXPECT_FALSE(host.animates());
}

TEST_F(MediaHostsTest, ImageZoomAndPan) {
    ImageHostView host;
    host.resize(216, 234);  // a 200 × 200 clip
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    host.show(QString(), tiny);
    EXPECT_EQ(host.caption()->text(), QStringLiteral("16 × 16"));
    EXPECT_EQ(host.imageFrame(), QRectF(0, 0, 200, 200));  // enlarged to fill
    EXPECT_DOUBLE_EQ(host.maximumScale(), 8);
    EXPECT_FALSE(host.panBy({10, 0}));  // not zoomed: nothing to pan
    host.magnify(20);
    // The requested factor is far beyond the limit, so the scale stops at 8.
    EXPECT_DOUBLE_EQ(host.scale(), 8);
    // Far to the right: the left edge stops 20 inside the clip's.
    host.panBy({100000, 0});
    // At scale 8 the 200 wide picture is 1600 wide; centred, its left edge would be at -700, so
    // the pan is cut to 720.
    EXPECT_DOUBLE_EQ(host.imageFrame().left(), 20);
    host.magnify(-0.99);  // below the fitted size: back to 1, centred
    EXPECT_DOUBLE_EQ(host.scale(), 1);
    // The pan has to go with the zoom, or the fitted picture would sit off centre.
    EXPECT_EQ(host.pan(), QPointF());

    // A large photo shown from its thumbnail keeps its own size and cannot
    // be zoomed.
    const QString photo = files.path("photo.jpg");
    QImage(6000, 4000, QImage::Format_RGB32).save(photo, "JPEG", 10);
    // The picture handed over is only 2048 wide, so the caption's size must come from the file.
    host.show(photo, QImage(2048, 1365, QImage::Format_RGB32));
    EXPECT_EQ(host.caption()->text(), QStringLiteral("6000 × 4000"));
    host.magnify(1);
    EXPECT_DOUBLE_EQ(host.scale(), 1);
}

}  // namespace
}  // namespace tarnix::preview

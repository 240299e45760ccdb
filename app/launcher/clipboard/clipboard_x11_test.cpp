// The clipboard of a real X server (a private Xvfb): another client's copy
// is read over a connection of its own, off the main thread, and never more
// of it than the reader's bound; the history keeps a short copy and leaves
// one ten times its bound without reading it. Skips without Xvfb.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>

#include "core/test_support.h"
#include "launcher/clipboard/clipboard_history.h"
#include "platform/hotkey/x_test_server.h"
#include "platform/selection/selection_source.h"

namespace tarnix::launcher {
namespace {

using platform::selection::ClipboardContent;
using platform::selection::ClipboardWant;
using platform::selection::XcbClipboardReader;

// Xvfb and a Qt application on it, for the whole program; both end before
// the program does, the server last.
class XEnvironment final : public ::testing::Environment {
  public:
    void TearDown() override {
        app.reset();
        server.reset();
    }
    std::unique_ptr<platform::hotkey::testing::XTestServer> server;
    std::unique_ptr<QGuiApplication> app;
};
XEnvironment* const environment =
    static_cast<XEnvironment*>(::testing::AddGlobalTestEnvironment(new XEnvironment));

QGuiApplication* xApp(std::string* display) {
    if (!environment->server)
        environment->server = std::make_unique<platform::hotkey::testing::XTestServer>();
    if (!environment->server->ok()) return nullptr;
    if (!environment->app) {
        ::setenv("DISPLAY", environment->server->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "clipboard_x11_test";
        static char* argv[] = {name, nullptr};
        environment->app = std::make_unique<QGuiApplication>(argc, argv);
    }
    *display = environment->server->display();
    return environment->app.get();
}

// Copies `text` (and more types) as an application does; this program's
// main thread answers the readers while the test waits on its event loop.
void copy(const QByteArray& text, std::map<QString, QByteArray> more = {}) {
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text));
    for (const auto& [type, bytes] : more) data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

ClipboardContent readOffTheMainThread(const XcbClipboardReader& reader, const ClipboardWant& want) {
    auto read =
        std::async(std::launch::async, [&] { return reader.read(want, std::chrono::seconds(20)); });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        30000));
    return read.get();
}

TEST(ClipboardX11, TheReaderTakesNoMoreThanItsBound) {
    std::string display;
    if (!xApp(&display)) GTEST_SKIP() << "no X display: Xvfb is not installed";
    const XcbClipboardReader reader(display);
    constexpr std::size_t kBound = 1 << 20;
    const QByteArray big(int(kBound * 10), 'b');
    copy(big, {{QStringLiteral("x-kde-passwordManagerHint"), "secret"},
               {QStringLiteral("image/png"), QByteArray(4096, 'p')}});

    ClipboardWant want;
    want.textBytes = kBound;
    want.hintTypes = {"x-kde-passwordManagerHint"};
    want.dataTypes = {"image/png"};
    want.dataBytes = 1024;
    ClipboardContent whole = readOffTheMainThread(reader, want);
    ASSERT_TRUE(whole.answered);
    EXPECT_FALSE(whole.text) << "a longer text is refused unread";
    EXPECT_TRUE(whole.textCut);
    EXPECT_EQ(whole.hints["x-kde-passwordManagerHint"], "secret");
    EXPECT_EQ(whole.dataType, "image/png");
    EXPECT_TRUE(whole.dataTooLarge);
    EXPECT_TRUE(whole.data.empty());

    want.textPrefix = true;
    want.dataBytes = 8192;
    ClipboardContent head = readOffTheMainThread(reader, want);
    ASSERT_TRUE(head.text);
    EXPECT_EQ(head.text->size(), kBound);
    EXPECT_TRUE(head.textCut);
    EXPECT_EQ(head.data, std::string(4096, 'p'));

    copy(
        "kurz und \xC3\xBC"
        "ber");
    ClipboardContent small = readOffTheMainThread(reader, want);
    EXPECT_EQ(small.text,
              "kurz und \xC3\xBC"
              "ber");
    EXPECT_FALSE(small.textCut);
}

// A search from the selection or the copied files takes no more of them
// than its bound.
TEST(ClipboardX11, SelectionSearchesTakeNoMoreThanTheirBound) {
    std::string display;
    if (!xApp(&display)) GTEST_SKIP() << "no X display: Xvfb is not installed";
    using platform::selection::kMaxSelectionBytes;
    platform::selection::QtSelectionSource source;
    copy("plain",
         {{QStringLiteral("text/uri-list"), QByteArray(int(kMaxSelectionBytes * 10), 'u')}});
    const std::optional<std::string> list = source.clipboardURIList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), kMaxSelectionBytes);
}

TEST(ClipboardX11, TheHistoryKeepsACopyAndLeavesOneTenTimesItsBound) {
    std::string display;
    if (!xApp(&display)) GTEST_SKIP() << "no X display: Xvfb is not installed";
    enginetest::TempDir tmp;
    QtPasteboard board;
    ClipboardHistory::Options o;
    o.folder = tmp / "support";
    o.pasteboard = &board;
    ClipboardHistory history(o);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.loaded(); }, 30000));
    history.start();
    QSignalSpy captured(&history, &ClipboardHistory::captureFinished);

    std::uint64_t count = board.changeCount();
    copy(QByteArray(int(ClipboardHistory::kMaxTextBytes * 10), 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > count; }, 30000));
    history.poll();
    ASSERT_TRUE(captured.wait(30000));
    EXPECT_TRUE(history.entries().empty());

    count = board.changeCount();
    copy("a line worth keeping");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.changeCount() > count; }, 30000));
    history.poll();
    ASSERT_TRUE(captured.wait(30000));
    ASSERT_EQ(history.entries().size(), 1u);
    EXPECT_EQ(history.entries()[0].text, "a line worth keeping");
}

}  // namespace
}  // namespace tarnix::launcher

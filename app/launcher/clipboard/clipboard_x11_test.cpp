// The clipboard of a real X server (a private Xvfb): another client's copy
// is read over a connection of its own, off the main thread, and never more
// of it than the reader's bound; the history keeps a short copy and leaves
// one ten times its bound without reading it; an owner sending a longer
// text in pieces is let finish. Skips without Xvfb.
#include <poll.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/test_support.h"
#include "launcher/clipboard/clipboard_history.h"
#include "platform/hotkey/x_test_server.h"
#include "platform/selection/selection_source.h"

namespace tarnix::launcher {
namespace {

using platform::selection::ClipboardContent;
using platform::selection::ClipboardWant;
using platform::selection::XcbClipboardReader;
using Clock = std::chrono::steady_clock;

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

// An owner that sends a large text in pieces (INCR) and, as xclip does,
// takes an error about its requestor's window for the end of it: a text
// longer than the reader's bound is refused or cut, and the owner still
// finishes its transfer, keeping the clipboard it holds.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Owns CLIPBOARD on its own connection and thread, offering UTF8_STRING of
// `total` bytes, always in pieces of 64 KiB.
class IncrOwner {
  public:
    // finished: the requestor took every piece and was sent the empty end.
    enum class End { none, finished, error };

    IncrOwner(const std::string& display, std::size_t total) : total_(total) {
        c_ = xcb_connect(display.c_str(), nullptr);
        window_ = xcb_generate_id(c_);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom(c_, "CLIPBOARD");
        utf8_ = atom(c_, "UTF8_STRING");
        targets_ = atom(c_, "TARGETS");
        incr_ = atom(c_, "INCR");
        xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        thread_ = std::thread([this] { serve(); });
    }
    ~IncrOwner() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    // How the first transfer of the text ended, once it did (or `wait` passed).
    End end(std::chrono::seconds wait) const {
        const auto until = Clock::now() + wait;
        while (end_ == End::none && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return end_;
    }

  private:
    void serve() {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        std::size_t sent = 0;
        while (!stop_ && end_ == End::none) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                ::poll(&fd, 1, 20);
                continue;
            }
            const int type = event->response_type & 0x7F;
            if (type == 0) {
                end_ = End::error;  // xclip exits here
            } else if (type == XCB_SELECTION_REQUEST) {
                const auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = r->time;
                notify.requestor = r->requestor;
                notify.selection = r->selection;
                notify.target = r->target;
                notify.property = r->property;
                if (r->target == targets_) {
                    const xcb_atom_t offered[] = {targets_, utf8_};
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, r->property,
                                        XCB_ATOM_ATOM, 32, 2, offered);
                } else if (r->target == utf8_ && requestor == XCB_WINDOW_NONE) {
                    requestor = r->requestor;
                    property = r->property;
                    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
                    const auto length = std::uint32_t(total_);
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32,
                                        1, &length);
                } else {
                    notify.property = XCB_ATOM_NONE;
                }
                xcb_send_event(c_, 0, r->requestor, 0, reinterpret_cast<const char*>(&notify));
                xcb_flush(c_);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (p->window == requestor && p->atom == property &&
                    p->state == XCB_PROPERTY_DELETE) {
                    // The next piece; an empty one ends the text, every
                    // piece before it taken.
                    const std::size_t piece = std::min<std::size_t>(64 * 1024, total_ - sent);
                    const std::string bytes(piece, 't');
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, utf8_, 8,
                                        std::uint32_t(piece), bytes.data());
                    sent += piece;
                    xcb_flush(c_);
                    if (piece == 0) end_ = End::finished;
                }
            }
            std::free(event);
        }
    }

    std::size_t total_;
    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_atom_t clipboard_, utf8_, targets_, incr_;
    std::atomic<bool> stop_{false};
    std::atomic<End> end_{End::none};
    std::thread thread_;
};

TEST(ClipboardX11, ATextPastTheBoundLeavesItsOwnerToFinishTheTransfer) {
    std::string display;
    if (!xApp(&display)) GTEST_SKIP() << "no X display: Xvfb is not installed";
    constexpr std::size_t kBound = 1 << 20;
    const XcbClipboardReader reader(display);
    for (const bool prefix : {false, true}) {
        SCOPED_TRACE(prefix ? "the first bytes asked for" : "the whole text or none");
        IncrOwner owner(display, kBound * 10);
        ClipboardWant want;
        want.textBytes = kBound;
        want.textPrefix = prefix;
        const ClipboardContent read = readOffTheMainThread(reader, want);
        ASSERT_TRUE(read.answered);
        EXPECT_TRUE(read.textCut);
        EXPECT_EQ(read.text, prefix ? std::optional(std::string(kBound, 't')) : std::nullopt);
        EXPECT_EQ(owner.end(std::chrono::seconds(20)), IncrOwner::End::finished);
    }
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

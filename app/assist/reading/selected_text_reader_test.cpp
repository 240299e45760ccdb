// The selection of another application read on a private Xvfb, where a
// second X client plays that application: its window and the windows that
// own PRIMARY, answering conversion requests on a thread of its own.
#include "assist/reading/selected_text_reader.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/hotkey/x_test_server.h"

namespace tarnix::assist {
namespace {

namespace selection = platform::selection;
using Outcome = SelectedTextReader::Outcome;
using Case = Outcome::Case;

// One program on the display: a main window and a hidden one, both with its
// _NET_WM_PID; when it has a selection, the hidden window that owns PRIMARY and hands over
// `text` (or never answers, with none).
class OtherApp {
  public:
    // Creates both windows without mapping them and gives each the process id as a property, so
    // either can be traced to the same process. Needs a running display, which the fixture's
    // SetUp() sees to.
    OtherApp(const std::string& display, std::uint32_t pid)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        for (xcb_window_t* w : {&main_, &owner_}) {
            *w = xcb_generate_id(c_);
            xcb_create_window(c_, XCB_COPY_FROM_PARENT, *w, screen->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        }
        for (xcb_window_t w : {main_, owner_})
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        utf8_ = atom("UTF8_STRING");
        xcb_flush(c_);
    }
    // The thread is joined before the connection closes, because serve() uses it until it sees
    // stop_. Its poll waits no longer than 20 ms, which keeps the join short.
    ~OtherApp() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        xcb_disconnect(c_);
    }

    // `pid` is the caller's claim and need not match the property on the window; the tests use
    // that to pass another program's id, or 0.
    selection::SelectionSourceWindow window(std::int64_t pid) const { return {main_, pid}; }

    // Takes PRIMARY and answers every request for it from now on.
    void select(std::optional<std::string> text) {
        // Stored before the thread starts, which then only reads it. Call select() once per
        // object: assigning to a std::thread that is still joinable ends the program.
        text_ = std::move(text);
        xcb_set_selection_owner(c_, owner_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        sync();
        server_ = std::thread([this] { serve(); });
    }
    void closeMainWindow() {
        // The hidden window stays and still owns PRIMARY, so the selection outlives the main
        // window and the expected outcome rests on the missing window alone.
        xcb_destroy_window(c_, main_);
        sync();
    }

  private:
    // Asks the server for the atom's number, creating the atom if it does not exist yet. The reply
    // is allocated by xcb and freed here; a failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    // Waits until the server has done everything asked so far.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // Runs on server_ until stop_ is set. Without text the requests are still fetched and freed
    // but never answered, which is how a silent owner is played.
    void serve() {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
                ::poll(&fd, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST && text_) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                // None tells the requestor that the conversion was refused; it stays for targets
                // other than UTF8_STRING.
                notify.property = XCB_ATOM_NONE;
                if (request->target == utf8_) {
                    // The text goes into the requestor's property before the notification is sent,
                    // since the notification tells it to read.
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor,
                                        request->property, utf8_, 8, std::uint32_t(text_->size()),
                                        text_->data());
                    notify.property = request->property;
                }
                xcb_send_event(c_, 0, request->requestor, 0,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c_);
            }
            std::free(event);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t main_ = 0;
    xcb_window_t owner_ = 0;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
    std::optional<std::string> text_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

// Runs its tests against an X server through the xcb reader, with a new reader for each read.
class SelectedTextX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server().ok()) GTEST_SKIP() << server().reason();
    }
    static platform::hotkey::testing::XTestServer& server() {
        // Started at the first use and shared by the tests of the fixture, so the display is set
        // up once per process.
        static platform::hotkey::testing::XTestServer x;
        return x;
    }
    Outcome read(selection::SelectionSourceWindow window, const QString& name) {
        selection::XcbPrimarySelectionReader reader(server().display());
        return SelectedTextReader::readSync(PreviousApplication{window, name}, reader);
    }
};

// The editor's window is used for all three reads. It matches while the editor holds PRIMARY; once
// the terminal has taken it, the same window fails with pid 4242 but matches with pid 5151, which
// the terminal's owner window carries.
TEST_F(SelectedTextX11Test, ReadsTheSelectionOfThePreviousApplicationOnly) {
    OtherApp editor(server().display(), 4242);
    editor.select("  two words\n");
    EXPECT_EQ(read(editor.window(4242), u"Mousepad"_qs),
              (Outcome{Case::text, u"  two words\n"_qs, u"Mousepad"_qs}));

    // Another program selected something since: not the editor's selection.
    OtherApp terminal(server().display(), 5151);
    terminal.select("secret");
    EXPECT_EQ(read(editor.window(4242), u"Mousepad"_qs),
              (Outcome{Case::noSelection, {}, u"Mousepad"_qs}));
    // ...unless it is the same process under another connection.
    EXPECT_EQ(read(editor.window(5151), u"Terminal"_qs),
              (Outcome{Case::text, u"secret"_qs, u"Terminal"_qs}));
}

TEST_F(SelectedTextX11Test, BlankSilentAndClosedApplications) {
    OtherApp blank(server().display(), 1);
    // The owner does hand this text over; being blank, it counts as no selection, and the empty
    // name is replaced by the general one.
    blank.select(" \n\t ");
    EXPECT_EQ(read(blank.window(0), {}), (Outcome{Case::noSelection, {}, u"the previous app"_qs}));

    // An owner that never hands the text over is given up after the timeout.
    OtherApp silent(server().display(), 2);
    silent.select(std::nullopt);
    EXPECT_EQ(read(silent.window(0), u"Stuck"_qs), (Outcome{Case::noSelection, {}, u"Stuck"_qs}));

    OtherApp gone(server().display(), 3);
    gone.select("left behind");
    gone.closeMainWindow();
    EXPECT_EQ(read(gone.window(3), u"Gone"_qs), (Outcome{Case::noApplication, {}, {}}));
}

// Needs no display: the fake reader returns what `answer` holds, so statuses that are hard to
// bring about on a server can be tried too.
TEST(SelectedTextReader, MapsEachReadToItsOutcomeAndMessage) {
    using Status = selection::PrimaryRead::Status;
    selection::FakePrimarySelectionReader reader;
    const selection::SelectionSourceWindow window{7, 0};
    EXPECT_EQ(SelectedTextReader::readSync(std::nullopt, reader),
              (Outcome{Case::noApplication, {}, {}}));
    struct Row {
        Status status;
        Case kind;
    } rows[] = {{Status::windowGone, Case::noApplication}, {Status::noOwner, Case::noSelection},
                {Status::otherClient, Case::noSelection},  {Status::refused, Case::noSelection},
                {Status::noAnswer, Case::noSelection},     {Status::text, Case::text}};
    for (const Row& row : rows) {
        // The text is the same in each row, so only the status can decide the kind.
        reader.answer = {row.status, "x"};
        EXPECT_EQ(
            SelectedTextReader::readSync(PreviousApplication{window, u"Mail"_qs}, reader).kind,
            row.kind);
    }
    EXPECT_EQ(SelectedTextReader::message({Case::text, u"x"_qs, u"Mail"_qs}), std::nullopt);
    EXPECT_EQ(SelectedTextReader::message({Case::noSelection, {}, u"Mail"_qs}),
              u"Mail has no selected text Tarnix can read. Some apps don't share their selection "
              u"\u2014 copy it and use Paste (Ctrl+Shift+V) instead."_qs);
    EXPECT_EQ(SelectedTextReader::message({Case::noApplication, {}, {}}),
              u"There was no other app in front when Tarnix opened. Paste the text instead."_qs);
}

}  // namespace
}  // namespace tarnix::assist

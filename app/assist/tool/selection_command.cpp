/*
 * Reads the selected text of whichever window has the focus once an optional wait is over. The
 * arguments are checked first, then the focused window is looked up over X11 and named where
 * possible, and that description is handed to the selection reader. The reader's outcome decides
 * the status: a message for the user means 1, text means 0.
 */
#include "assist/tool/selection_command.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "assist/reading/selected_text_reader.h"
#include "launcher/catalogue/app_catalog.h"
#include "launcher/catalogue/running_apps.h"
#include "launcher/windows/window_switcher.h"
#include "platform/apps/application_folders.h"
#include "platform/apps/process_facts.h"
#include "platform/window/x11_window_manager.h"
#include "platform/window/x11_window_system.h"

namespace tarnix::assist::tool {
namespace {

constexpr const char* kSelectionUsage = "usage: tarnix-assist selection [--after SECONDS]\n";

// The focused window with its application's name, as the panel finds the
// previous application's.
std::optional<PreviousApplication> focusedApplication() {
    // The connection is held with its disconnect call, so each return below closes it. xcb_connect
    // gives back an object even when it fails, which is why the error is asked for instead of
    // testing for null.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) return std::nullopt;
    platform::X11WindowSystem windows(connection.get());
    const std::optional<platform::ForeignWindow> active = windows.activeWindow();
    if (!active) return std::nullopt;
    // Starts with an empty name. The steps below can only add one, so a window that cannot be
    // named is still returned with its id and pid.
    PreviousApplication application{{active->id, active->pid}, {}};
    platform::X11WindowManager manager;
    // When the window list is not available an empty one stands in, and the loop does nothing.
    for (const platform::ManagedWindow& w :
         manager.windows().value_or(std::vector<platform::ManagedWindow>{})) {
        if (w.id != active->id) continue;
        const std::vector<launcher::AppWindow> described = launcher::applicationWindows(
            {w}, ::getpid(), [](std::int64_t pid) { return platform::readProcessFacts(pid); });
        if (described.empty()) break;
        // Scanned only once the focused window has been matched and described, so the folders are
        // not read for the other windows.
        const std::vector<launcher::AppCatalog::App> apps =
            launcher::AppCatalog::scan(platform::existingApplicationFolders());
        if (std::optional<std::string> name = launcher::applicationName(apps, described.front()))
            application.name = QString::fromStdString(*name);
        break;
    }
    return application;
}

}  // namespace

int runSelection(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    int after = 0;
    if (!arguments.isEmpty()) {
        bool ok = false;
        // Anything but exactly "--after" and a value gives -1 and leaves `ok` false, so it ends in
        // the usage text, as do "--after x" and "--after -1". "--after 0" is accepted and reads at
        // once.
        after =
            arguments.size() == 2 && arguments[0] == u"--after"_qs ? arguments[1].toInt(&ok) : -1;
        if (!ok || after < 0) {
            err << kSelectionUsage;
            return 2;
        }
    }
    if (after > 0) {
        out << "Reading the selection of the window focused in " << after << " s\u2026\n";
        // Pushed out before the sleep; otherwise the notice could sit in the buffer until the wait
        // is over.
        out.flush();
        std::this_thread::sleep_for(std::chrono::seconds(after));
    }
    // Looked up after the wait, so it is the window focused then that counts. Without one, no
    // window line is printed and the reader is still called with nothing.
    const std::optional<PreviousApplication> application = focusedApplication();
    if (application)
        out << "window 0x" << QString::number(application->window.id, 16) << " \u00B7 pid "
            << application->window.pid << " \u00B7 "
            << (application->name.isEmpty() ? u"(no application name)"_qs : application->name)
            << "\n";
    platform::selection::XcbPrimarySelectionReader reader;
    const SelectedTextReader::Outcome outcome = SelectedTextReader::readSync(application, reader);
    if (const std::optional<QString> message = SelectedTextReader::message(outcome)) {
        // Printed on `out`, not `err`: the message is a result of the command.
        out << *message << "\n";
        return 1;
    }
    out << "selection from " << outcome.app << ":\n" << outcome.text << "\n";
    return 0;
}

}  // namespace tarnix::assist::tool

/*
 * Writes six made-up text files into a folder under Documents, gets that folder indexed, and
 * decides when a version's news is shown. trySampleFiles runs the first part in order: install the
 * files, ask IndexFolders whether a root covers the folder, add it if not, then alert. A failed
 * install ends it before the index is touched, and the errno from install becomes the warning's
 * text. The version check is separate and keeps its state in QSettings.
 */
#include "onboarding/sample_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/fsutil.h"

namespace tarnix::shell {

// The tests rely on this order: one takes entry 1 as the Week 6 notes, another holds a line count
// per entry. The bodies end without a line break. The en dash in the bill is spelled as its three
// UTF-8 bytes.
const std::array<SampleFile, 6> SampleFolder::files = {{
    {"Fernhill Lease.txt",
     "Fernhill Lease\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "Lease: 14 Fernhill Road, one year from 1 September 2025 to 31 August 2026\n"
     "Rent: 950.00 per month\n"
     "Tenant: Maya Okafor\n"
     "Landlord: Fernhill Road Lettings"},
    {"Week 6 Notes.txt",
     "Week 6 Notes\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "Topic: How cities grew around rivers\n"
     "Reminder: Bring the Week 6 reading to Thursday's class"},
    {"Essay Brief.txt",
     "Essay Brief\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "Question: How did city life change across the nineteenth century?\n"
     "Length: 2,000 words\n"
     "Due: Friday of Week 9"},
    {"Electricity Bill.txt",
     "Electricity Bill\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "Account: 40027118, Flat 2, 9 Fernhill Road\n"
     "Period: 1 March \xe2\x80\x93 31 March 2026\n"
     "Amount due: 64.20\n"
     "Supplier: Brightwell Energy (fictional)"},
    {"Week 6 Reading.txt",
     "Week 6 Reading\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "1. Chapter 3, Rivers and the City\n"
     "2. A short essay on street lighting"},
    {"Group Project Outline.txt",
     "Group Project Outline\n"
     "\n"
     "This is a sample file made up for trying Tarnix; none of it is real.\n"
     "\n"
     "Working title: A street survey of Fernhill Road\n"
     "Parts: map, interview notes, short summary"},
}};

std::string SampleFolder::pathIn(const std::string& home) {
    return home + "/Documents/Tarnix Sample";
}

// Can be run again after a failure: samples already in place are skipped, so the next run writes
// just the missing ones.
int SampleFolder::install(const std::string& folder) {
    std::error_code ec;
    // False without an error when the folder was already there, which is what later keeps its mode
    // untouched.
    const bool made = std::filesystem::create_directories(folder, ec);
    if (ec) return ec.value();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errno;
    // A folder made here is the user's alone, as its files are; one that was
    // there keeps its mode.
    if (made && ::fchmod(dir.get(), 0700) != 0) return errno;
    for (const SampleFile& f : files) {
        const std::string name(f.name);
        // Never over an existing file (nor through a link planted there).
        Fd out(::openat(dir.get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // openat sets EEXIST for a name already taken, even by a dangling link; that one is
        // skipped and the loop goes on.
        if (!out) {
            if (errno == EEXIST) continue;
            return errno;
        }
        if (Status st = writeAll(out.get(), f.body); !st) {
            // Kept before unlinkat can overwrite errno; EIO stands in when errno is 0, since
            // returning 0 would mean success.
            int err = errno != 0 ? errno : EIO;
            ::unlinkat(dir.get(), name.c_str(), 0);  // no half-written sample stays behind
            return err;
        }
        // release() gives up the descriptor first, so the destructor does not close it a second
        // time. The result is checked because a write error may surface only at close.
        if (::close(out.release()) != 0) return errno;
    }
    return 0;
}

void trySampleFiles(const std::string& home, IndexFolders& folders, const ShowAlert& alert) {
    const std::string folder = SampleFolder::pathIn(home);
    if (int err = SampleFolder::install(folder); err != 0) {
        alert(AlertStyle::warning, "Could not add sample files", std::strerror(err));
        return;
    }
    if (!folders.covers(folder)) folders.addIndexed(folder);
    alert(AlertStyle::informational, "Sample files are in Documents",
          "Look in Documents/Tarnix Sample. Try searching for fernhill lease.");
}

const char* const WhatsNew::kText =
    "More precise file search, file-type filters, and Places shortcuts.\n"
    "Ask about a selected file with Ctrl+J. Answers stay on this computer, with citations to "
    "check.\n"
    "Richer previews, exact calculations, and conversion tools.\n"
    "Choose which folders to index and which contents to exclude.\n"
    "\n"
    "In Ask: Ctrl+2 Calculate \u00b7 Ctrl+3 Compare \u00b7 Ctrl+4 Convert \u00b7 Ctrl+5 Check\n"
    "Ctrl+\\ \u2014 Show and focus history \u00b7 Ctrl+Shift+P \u2014 Pin Tarnix open";

void WhatsNew::presentIfNeeded(QSettings& defaults, const std::string& version,
                               const ShowAlert& alert, bool newUser) {
    if (version.empty()) return;
    const QVariant stored = defaults.value(kVersionKey);
    // isValid() tells a missing key from a stored one; a different version counts as new whether
    // it is higher or lower.
    if (stored.isValid() && stored.toString().toStdString() == version) return;
    // Stored first: a quit while the alert is open does not bring it back.
    defaults.setValue(kVersionKey, QString::fromStdString(version));
    // Written out now, because QSettings may otherwise hold the change back while the modal alert
    // is open.
    defaults.sync();
    // Comes after the store, so a new user's first version is on record and the next one is
    // announced.
    if (newUser && !stored.isValid()) return;
    alert(AlertStyle::informational, kTitle, kText);
}

}  // namespace tarnix::shell

// The sample folder of the first-run window ("Tarnix Sample" in Documents:
// six short made-up text files that share words, so one query finds several
// of them by name and by content) and the what's-new alert shown once per
// program version.
#pragma once

#include <QSettings>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace tarnix::shell {

struct SampleFile {
    std::string_view name;
    std::string_view body;
};

class SampleFolder {
  public:
    static const std::array<SampleFile, 6> files;

    // "<home>/Documents/Tarnix Sample": the home folder's Documents by name,
    // whatever the desktop calls its documents folder.
    static std::string pathIn(const std::string& home);

    // Creates `folder` (with its parents) and writes each sample file that is
    // not there yet; an existing file, edited or not, is left as it is.
    // Returns 0, or the errno of the first failure (files written before it
    // stay).
    static int install(const std::string& folder);
};

// What the first-run window's "Try sample files" needs of the settings
// window's index-folder helpers.
class IndexFolders {
  public:
    virtual ~IndexFolders() = default;
    // Whether an enabled indexed root already holds `folder`.
    virtual bool covers(const std::string& folder) = 0;
    // Adds `folder` as an indexed root (bookmark and settings saved); reports
    // a refusal to the user itself. True when the root was added.
    virtual bool addIndexed(const std::string& folder) = 0;
    // Asks the user for a folder in the home folder and adds it as above;
    // true when a root was added.
    virtual bool addFolder() = 0;
};

enum class AlertStyle { informational, warning };
// Shows a modal alert with one "OK" button: style, message, informative text.
using ShowAlert = std::function<void(AlertStyle, const std::string&, const std::string&)>;

// "Try sample files": installs the sample folder under `home`, adds it to the
// index unless a root already covers it, and tells the user where it is.
void trySampleFiles(const std::string& home, IndexFolders& folders, const ShowAlert& alert);

class WhatsNew {
  public:
    static constexpr const char* kVersionKey = "tarnix.whatsNew.version";
    static constexpr const char* kTitle = "What\u2019s new in Tarnix";
    static const char* const kText;

    // Shows the alert when `version` is not empty and differs from the one
    // stored under kVersionKey; the version is stored before the alert runs.
    // A new user (`newUser`: never onboarded when the program started) with
    // no version stored had no earlier version: the version is stored and
    // nothing is shown, as there is nothing new to them.
    static void presentIfNeeded(QSettings& defaults, const std::string& version,
                                const ShowAlert& alert, bool newUser);
};

}  // namespace tarnix::shell

// The Launcher tab's controller: suggestions above file results, clipboard
// history on or off with its clearing, the snippets (add, edit, remove) and
// the local plug-ins (enable, reveal their folder, reload).
//
// The two switches are settings fields, saved at once. The clipboard
// history's count and clearing, the snippets and the plug-ins need the
// launcher's stores (launcher/launcher_stores.h); a section whose store is
// not given is not shown. The view (LauncherTab) draws the state and calls
// the actions; tests drive the controller without a screen. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_stores.h"
#include "settings_window/general_settings.h"

namespace tarnix::settings_window {

class LauncherSettings final : public QObject {
    Q_OBJECT
  public:
    // How many entries the clipboard history keeps.
    static constexpr int kClipboardLimit = 200;

    struct SnippetText {
        QString keyword;
        QString expansion;
    };
    // Asks for a snippet's keyword and expansion; none when cancelled.
    using SnippetPrompt = std::function<std::optional<SnippetText>(
        const QString& message, const QString& confirm, const SnippetText& initial)>;

    struct Links {
        settings::SettingsStore* store = nullptr;  // required
        launcher::ClipboardHistoryStore* clipboard = nullptr;
        launcher::SnippetEditor* snippets = nullptr;
        launcher::PluginRegistry* plugins = nullptr;
        std::string pluginsFolder;     // the user's plug-ins: "plugins" in the program's folder
        FileManager* files = nullptr;  // null: the plug-ins' folder is not shown
        Alert alert;                   // required with a clipboard history
        SnippetPrompt prompt;          // required with snippets
    };

    struct PluginRow {
        QString name;    // " (example)" added for a built-in one
        QString prefix;  // ">" and the prefix
        bool enabled = false;
    };
    struct State {
        bool suggestions = false;
        bool clipboardHistory = false;
        QString clipboardCount;
        std::vector<std::pair<QString, QString>> snippets;  // keyword, one-line expansion
        std::vector<PluginRow> plugins;
        QString pluginFailures;  // one line per folder that did not load; empty: none
    };

    explicit LauncherSettings(Links links, QObject* parent = nullptr);

    State state() const;
    bool hasClipboardHistory() const { return links_.clipboard != nullptr; }
    bool hasSnippets() const { return links_.snippets != nullptr; }
    bool hasPlugins() const { return links_.plugins != nullptr; }

    // The tab is about to show: the plug-in folders are scanned again.
    void appearing();

    void setSuggestions(bool on);
    void setClipboardHistory(bool on);
    void clearClipboard();
    void addSnippet();
    void editSnippet(int row);
    void removeSnippet(int row);
    void setPluginEnabled(int row, bool on);
    void revealPlugins();
    void reloadPlugins();

    // The count line of the clipboard history.
    static QString clipboardCountLine(bool on, std::size_t entries);
    // An expansion on one line, at most 120 characters and "…".
    static QString snippetPreview(const std::string& expansion);

  Q_SIGNALS:
    void changed();

  private:
    Links links_;
};

}  // namespace tarnix::settings_window

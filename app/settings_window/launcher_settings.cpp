/*
 * Turns each action of the tab into a change in the settings store, the snippet editor, the
 * plug-in registry or the clipboard store, then has the view redraw through changed(). Nothing is
 * cached: state() builds a fresh snapshot from those stores on each call. Rows passed to the
 * snippet and plug-in actions are positions in the lists state() returns, so both sides must keep
 * the same order. An action whose store is null returns without doing anything.
 */
#include "settings_window/launcher_settings.h"

#include <algorithm>
#include <filesystem>

#include "core/fsutil.h"
#include "settings/settings_store.h"
#include "settings_window/qt_text.h"

namespace tarnix::settings_window {

using forms::AlertStyle;
using forms::kFirstButton;
using settings::Settings;

LauncherSettings::LauncherSettings(Links links, QObject* parent)
    : QObject(parent), links_(std::move(links)) {
    // The two switch setters emit nothing themselves, so a redraw after them depends on these
    // signal-to-signal connections.
    connect(links_.store, &settings::SettingsStore::settingsDidChange, this,
            &LauncherSettings::changed);
    // A save that failed took the change back: the tab shows what is kept.
    connect(links_.store, &settings::SettingsStore::saveFailed, this, &LauncherSettings::changed);
}

// The switch is checked before the count: off with 7 entries still gives "Nothing is being
// recorded.", while on with 1 gives "1 entry remembered (most recent 200)."
QString LauncherSettings::clipboardCountLine(bool on, std::size_t entries) {
    if (!on) return QStringLiteral("Nothing is being recorded.");
    return QString::number(entries) +
           (entries == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries")) +
           QStringLiteral(" remembered (most recent %1).").arg(kClipboardLimit);
}

QString LauncherSettings::snippetPreview(const std::string& expansion) {
    QString line = q(expansion);
    line.replace(u'\n', u' ');
    // The length counts UTF-16 units. 120 stay whole; 121 become the first 120 plus the ellipsis.
    if (line.size() > 120) line = line.left(120) + QStringLiteral("\u2026");
    return line;
}

LauncherSettings::State LauncherSettings::state() const {
    const Settings& s = links_.store->settings();
    State st;
    st.suggestions = s.suggestions;
    st.clipboardHistory = s.clipboardHistory;
    if (links_.clipboard)
        st.clipboardCount = clipboardCountLine(s.clipboardHistory, links_.clipboard->entryCount());
    // Store order is kept without filtering, so a row number here is also the index editSnippet
    // and removeSnippet use.
    for (const settings::Snippet& snippet : s.snippets)
        st.snippets.emplace_back(q(snippet.keyword), snippetPreview(snippet.expansion));
    if (links_.plugins) {
        for (const launcher::PluginListing& p : links_.plugins->plugins()) {
            PluginRow row;
            row.name = q(p.name) + (p.isBuiltIn ? QStringLiteral(" (example)") : QString());
            row.prefix = u'>' + q(p.prefix);
            row.enabled = p.enabled;
            st.plugins.push_back(std::move(row));
        }
        QStringList lines;
        // Only the folder's last path component is shown: a failure in "plugins/foo" reads "foo: "
        // and its message.
        for (const launcher::FailedPlugin& f : links_.plugins->failures())
            lines << q(std::filesystem::path(f.directory).filename().string()) +
                         QStringLiteral(": ") + q(f.message);
        st.pluginFailures = lines.join(u'\n');
    }
    return st;
}

void LauncherSettings::appearing() {
    // The reload comes before the signal, so a view that calls state() in response reads the
    // rescanned list.
    if (links_.plugins) links_.plugins->reload();
    Q_EMIT changed();
}

void LauncherSettings::setSuggestions(bool on) {
    links_.store->update([on](Settings& s) { s.suggestions = on; });
    links_.store->save();
}

void LauncherSettings::setClipboardHistory(bool on) {
    links_.store->update([on](Settings& s) { s.clipboardHistory = on; });
    links_.store->save();
}

void LauncherSettings::clearClipboard() {
    if (!links_.clipboard) return;
    // The alert link must be set once a clipboard store is given, since calling an empty
    // std::function throws. Any answer but the first button, "Clear", leaves the history as it
    // was.
    const int answer = links_.alert(
        AlertStyle::warning, QStringLiteral("Clear clipboard history?"),
        QStringLiteral(
            "Every remembered entry, including pinned ones, is deleted. This cannot be undone."),
        {QStringLiteral("Clear"), QStringLiteral("Cancel")});
    if (answer != kFirstButton) return;
    links_.clipboard->clearAll();
    Q_EMIT changed();
}

void LauncherSettings::addSnippet() {
    if (!links_.snippets) return;
    const std::optional<SnippetText> text =
        links_.prompt(QStringLiteral("New snippet"), QStringLiteral("Add"), {});
    if (!text) return;
    // Only the keyword is trimmed: " sig " becomes "sig", and one of spaces alone is refused. The
    // expansion keeps its whitespace, so a single space is accepted.
    const QString keyword = text->keyword.trimmed();
    if (keyword.isEmpty() || text->expansion.isEmpty()) return;
    settings::Snippet snippet;
    snippet.id = settings::Uuid::random();
    snippet.keyword = keyword.toStdString();
    snippet.expansion = text->expansion.toStdString();
    // Appending leaves the row numbers of the existing snippets unchanged.
    links_.store->update([&](Settings& s) { s.snippets.push_back(snippet); });
    links_.store->save();
    Q_EMIT changed();
}

void LauncherSettings::editSnippet(int row) {
    if (!links_.snippets) return;
    const std::vector<settings::Snippet>& snippets = links_.store->settings().snippets;
    // The negative test has to come first, as a row of -1 would turn into a huge index in the cast
    // below. With 3 snippets, rows 0 to 2 pass.
    if (row < 0 || row >= static_cast<int>(snippets.size())) return;
    // A copy, so it stays usable if the list changes while the prompt is open. It also carries the
    // snippet's id over into the edited version.
    settings::Snippet snippet = snippets[static_cast<std::size_t>(row)];
    const std::optional<SnippetText> text =
        links_.prompt(QStringLiteral("Edit snippet"), QStringLiteral("Save"),
                      {q(snippet.keyword), q(snippet.expansion)});
    if (!text) return;
    const QString keyword = text->keyword.trimmed();
    if (keyword.isEmpty() || text->expansion.isEmpty()) return;
    snippet.keyword = keyword.toStdString();
    snippet.expansion = text->expansion.toStdString();
    links_.snippets->update(snippet);
    Q_EMIT changed();
}

void LauncherSettings::removeSnippet(int row) {
    if (!links_.snippets) return;
    const std::vector<settings::Snippet>& snippets = links_.store->settings().snippets;
    if (row < 0 || row >= static_cast<int>(snippets.size())) return;
    // The row is turned into an id here, so the editor never depends on positions in the view.
    links_.snippets->remove(snippets[static_cast<std::size_t>(row)].id);
    Q_EMIT changed();
}

void LauncherSettings::setPluginEnabled(int row, bool on) {
    if (!links_.plugins) return;
    // The registry is asked again rather than a drawn list reused, so the row is checked against
    // the current plug-ins.
    const std::vector<launcher::PluginListing> plugins = links_.plugins->plugins();
    if (row < 0 || row >= static_cast<int>(plugins.size())) return;
    links_.plugins->setEnabled(plugins[static_cast<std::size_t>(row)], on);
    Q_EMIT changed();
}

// Needs no plug-in registry. Mode 0700 keeps a newly made folder to its owner, and without a file
// manager the folder is still made but not opened.
void LauncherSettings::revealPlugins() {
    // Offered to the file manager even when it could not be made.
    (void)makeDirs(links_.pluginsFolder, 0700);
    if (links_.files) links_.files->reveal(links_.pluginsFolder);
}

void LauncherSettings::reloadPlugins() {
    // Unlike appearing(), this emits nothing when there is no registry.
    if (!links_.plugins) return;
    links_.plugins->reload();
    Q_EMIT changed();
}

}  // namespace tarnix::settings_window

#include "moc_launcher_settings.cpp"

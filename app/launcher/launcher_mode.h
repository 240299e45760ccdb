// LauncherMode: what the text in the search field asks for — a file search
// or one of the launcher modes ("=" calculator, ">" plus an enabled plug-in
// prefix, or a first word clip, snip, calc, win or photos). Pure values;
// parsed on every change of the text.
#pragma once

#include <QSet>
#include <QString>

namespace tarnix::launcher {

// The text without the white space at its ends: spaces, tabs and the other
// Unicode space separators; line breaks are not white space here.
QString trimBlank(const QString& text);

struct LauncherMode {
    enum class Case { clipboard, snippets, calculator, windows, plugin, photos, files };

    Case kind = Case::files;
    QString prefix;  // plugin only
    QString query;   // the payload: query, or the calculator's expression

    static LauncherMode parse(const QString& text, const QSet<QString>& pluginPrefixes);

    struct Split {
        QString word;
        QString rest;
    };
    // The text up to the first space or tab, and the rest after it trimmed.
    static Split splitFirstWord(const QString& text);

    QString placeholder() const;
    bool isFiles() const { return kind == Case::files; }

    bool operator==(const LauncherMode&) const = default;
};

}  // namespace tarnix::launcher

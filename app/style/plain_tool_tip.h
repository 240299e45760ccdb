// Tool tips that show a name or a text as written. Qt shows a tool tip as
// markup when its first line looks like markup, so a file named
// "<h1>Bill.txt" or a pasted "<b>" would be drawn as a heading or in bold;
// such a text is escaped into the markup that shows it unchanged. Main
// thread or any, it keeps no state.
#pragma once

#include <QString>
#include <QTextDocument>

namespace tarnix::panel {

// `text` unchanged when Qt shows it as plain text, else escaped markup that
// shows the same characters, line breaks included.
inline QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace tarnix::panel

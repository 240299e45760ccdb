// Text from outside the program drawn for what it is: file names, typed or
// linked queries, a plug-in's output. A control character shows as its
// picture (a line feed as "␊") and a character that steers the direction
// of text (the right-to-left override U+202E, the isolates, the marks) as
// its code, "<U+202E>", so none of them can hide part of the text or
// reorder it: "photo\u202Egpj.sh" reads "photo<U+202E>gpj.sh", never
// "photohs.jpg". Text without such characters comes back as it was.
#pragma once

#include <QString>

#include <vector>

namespace tarnix::panel {

QString visibleText(const QString& text);

// The visible text and where each position of the original lies in it
// (`at[i]` for position i, `at[text.size()]` its end), to carry ranges over.
struct VisibleText {
    QString text;
    std::vector<qsizetype> at;
};
VisibleText visibleTextWithPositions(const QString& text);

}  // namespace tarnix::panel

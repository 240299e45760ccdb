// PanelLogic: the panel's pure rules for texts and query edits: the notice
// row above the file results, the result header's title, inserting a place
// or context filter, completing the query from the selected result, capping
// a clipboard text for its preview and one Markdown link, and what a loss
// of the window's focus does. They read the query's surface syntax
// (QueryPresentation) and never ask the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>

namespace tarnix::panel::PanelLogic {

// A query edit at the caret: the whole new query and where the caret goes,
// in UTF-16 code units.
struct CompletionEdit {
    QString text;
    qsizetype caretUTF16 = 0;
    bool operator==(const CompletionEdit&) const = default;
};

// The notice row of the file results (gear symbol, opens the settings), or
// the marker that no file matched (the controller shows its own caption).
struct ListNotice {
    enum class Kind { notice, noFileMatches };
    Kind kind = Kind::noFileMatches;
    QString title;
    QString detail;
    bool operator==(const ListNotice&) const = default;
};

std::optional<ListNotice> listNotice(const QString& query, int fileHitCount, bool indexContent,
                                     bool indexSemantic,
                                     std::span<const QString> includeExtensions);
QString headerTitle(const QString& query, int shown, std::uint32_t scored);
QString insertingTerm(const QString& term, const QString& query);
QString placeFilter(const QString& path, bool isRepository,
                    const std::optional<QString>& scopeName);
CompletionEdit replacingAtom(const QString& query, qsizetype caretUTF16, const QString& basename);
// Cut to at most `cap` UTF-8 bytes on a character boundary, then "…".
QString cappedPreviewText(const QString& text, qsizetype cap);
QString markdownLink(const QString& name, const QString& path,
                     const std::optional<QString>& repoRoot);
// Lower case, without dots, in order of first mention, each once.
std::vector<QString> mentionedExtensions(const QString& query);

// The last component of a path ("/" for the root, trailing slashes ignored).
QString lastPathComponent(const QString& path);

// What the panel does when its window lost the focus, judged a moment later.
// Just after a dialog over the panel closes, the window manager and the
// toolkit hand the keyboard around (the dialog's parent, the window below,
// nothing) and the panel may lose it once more: that is no click outside,
// so the panel takes the keyboard back instead of hiding.
enum class FocusLossAnswer { stay, takeFocusBack, dismiss };
struct FocusLoss {
    bool dismissOnClickOutside = true;
    bool visible = true;
    bool presentingModal = false;     // a dialog or menu is up over the panel
    bool settlingAfterModal = false;  // such a dialog closed a moment ago
    bool quickLookVisible = false;    // Quick Look holds the focus while it is up
    bool pinned = false;
};
FocusLossAnswer focusLossAnswer(const FocusLoss& loss);

}  // namespace tarnix::panel::PanelLogic

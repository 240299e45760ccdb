// The tags menu of the selected files: the seven colour tags, then every
// other tag found on the selection (case-insensitively new, in the order
// first met, spelt as first met), each on, off or mixed for the selection.
#pragma once

#include <QString>

#include <vector>

class QAction;
class QMenu;

namespace tarnix::panel {

enum class TagState { off, mixed, on };

struct TagMenuEntry {
    QString name;
    TagState state = TagState::off;
    bool operator==(const TagMenuEntry&) const = default;
};

// The colour tags, in menu order.
const std::vector<QString>& defaultTagNames();

// `tagsPerFile` holds each selected file's tags in selection order (an
// unreadable file counts as untagged).
std::vector<TagMenuEntry> tagMenuEntries(const std::vector<std::vector<QString>>& tagsPerFile);

// "Tags for <name>" for one file, "Tags for <n> items" otherwise.
QString tagMenuHeader(const std::vector<QString>& selectedNames);

// The spoken label of an entry: the name and how it applies.
QString tagMenuAccessibleName(const TagMenuEntry& entry);

// Adds the item of one tag to the menu: titled with the tag's name, checked
// when on; a mixed tag shows the check box's mixed mark. A screen reader
// reads the state-suffixed label above and the check state, mixed included.
QAction* addTagMenuItem(QMenu& menu, const TagMenuEntry& entry);

// What a tag change says aloud: "Added tag Red to 2 items", "Removed tag
// Red from 1 item", or, when nothing changed, that the tag was already on
// every selected item or on none.
QString tagChangeAnnouncement(const QString& name, qsizetype count, bool removed);

}  // namespace tarnix::panel

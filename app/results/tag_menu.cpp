#include "results/tag_menu.h"

namespace tarnix::panel {

const std::vector<QString>& defaultTagNames() {
    static const std::vector<QString> names{"Red",  "Orange", "Yellow", "Green",
                                            "Blue", "Purple", "Gray"};
    return names;
}

std::vector<TagMenuEntry> tagMenuEntries(const std::vector<std::vector<QString>>& tagsPerFile) {
    std::vector<TagMenuEntry> entries;
    const auto known = [&](const QString& name) {
        for (const auto& e : entries)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    for (const QString& name : defaultTagNames()) entries.push_back({name, TagState::off});
    for (const auto& tags : tagsPerFile)
        for (const QString& tag : tags)
            if (!known(tag)) entries.push_back({tag, TagState::off});
    const auto files = static_cast<qsizetype>(tagsPerFile.size());
    for (auto& e : entries) {
        qsizetype count = 0;
        for (const auto& tags : tagsPerFile) {
            // A file counts once however many spellings of the name it has.
            for (const QString& tag : tags)
                if (tag.compare(e.name, Qt::CaseInsensitive) == 0) {
                    ++count;
                    break;
                }
        }
        e.state = count == 0 ? TagState::off : count == files ? TagState::on : TagState::mixed;
    }
    return entries;
}

QString tagMenuHeader(const std::vector<QString>& selectedNames) {
    if (selectedNames.size() == 1) return QStringLiteral("Tags for ") + selectedNames.front();
    return QStringLiteral("Tags for %1 items").arg(selectedNames.size());
}

QString tagMenuAccessibleName(const TagMenuEntry& entry) {
    switch (entry.state) {
        case TagState::off:
            return entry.name + QStringLiteral(", not applied");
        case TagState::on:
            return entry.name + QStringLiteral(", applied to all selected items");
        case TagState::mixed:
            break;
    }
    return entry.name + QStringLiteral(", applied to some selected items");
}

QString tagChangeAnnouncement(const QString& name, qsizetype count, bool removed) {
    if (count <= 0)
        return name + (removed ? QStringLiteral(" was not on any selected item")
                               : QStringLiteral(" was already on every selected item"));
    const QString items = count == 1 ? QStringLiteral(" item") : QStringLiteral(" items");
    return (removed ? QStringLiteral("Removed tag ") + name + QStringLiteral(" from ")
                    : QStringLiteral("Added tag ") + name + QStringLiteral(" to ")) +
           QString::number(count) + items;
}

}  // namespace tarnix::panel

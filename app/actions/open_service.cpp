/*
 * Asks the desktop which applications suit a file, puts the default one first and turns the list
 * into a menu. show() builds a menu, lets fill() add the items and blocks until it closes. A
 * picked item goes through OpenService::open(), whose result decides whether onOpened runs.
 */
#include "actions/open_service.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tarnix::actions {

std::vector<platform::AppEntry> OpenService::apps(const QUrl& file) const {
    const std::string path = file.toLocalFile().toStdString();
    std::vector<platform::AppEntry> list = apps_.appsFor(path);
    if (const auto def = apps_.defaultFor(path)) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const platform::AppEntry& a) { return a.id == def->id; });
        // Rotating, unlike swapping, keeps the others in order: with c as the default, a b c
        // becomes c a b.
        if (it != list.end()) std::rotate(list.begin(), it, it + 1);
    }
    return list;
}

void OpenService::open(const QUrl& file, const std::string& appId,
                       const std::function<void(bool)>& completion) const {
    // The launch result is known at once, so the completion runs before open() returns.
    const bool ok = apps_.launch(appId, file.toLocalFile().toStdString());
    if (completion) completion(ok);
}

namespace OpenWithMenu {

// The items keep a reference to the service, which must outlive the menu; the file, id and
// callback are copied.
void fill(QMenu& menu, const QUrl& file, const OpenService& service,
          std::function<void()> onOpened) {
    const std::vector<platform::AppEntry> apps = service.apps(file);
    const std::optional<platform::AppEntry> def = service.defaultApp(file);
    if (apps.empty()) {
        menu.addAction(QStringLiteral("No applications available"))->setEnabled(false);
        return;
    }
    for (const platform::AppEntry& app : apps) {
        QAction* item = menu.addAction(QString::fromStdString(app.name));
        item->setData(QString::fromStdString(app.id));
        if (!app.iconName.empty())
            item->setIcon(QIcon::fromTheme(QString::fromStdString(app.iconName)));
        // Compared by id, not by position: the first item is not the default when the default is
        // missing from the list.
        if (def && def->id == app.id) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        QObject::connect(item, &QAction::triggered, &menu, [&service, file, id = app.id, onOpened] {
            // A failed start says nothing; the menu is gone either way.
            service.open(file, id, [onOpened](bool ok) {
                if (ok && onOpened) onOpened();
            });
        });
    }
}

void show(const QUrl& file, const OpenService& service, QWidget* anchor,
          std::function<void()> onOpened) {
    QMenu menu(anchor);
    menu.setAccessibleName(QStringLiteral("Open With"));
    fill(menu, file, service, std::move(onOpened));
    // For an anchor 30 high the local point is (12, 34). Without an anchor the menu opens at (0,
    // 0) on the screen.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(12, anchor->height() + 4)) : QPoint();
    menu.exec(at);
}

}  // namespace OpenWithMenu

}  // namespace tarnix::actions

// ResultContextMenu: the result list's context menu — filled for the
// current selection of file hits and shown from the keyboard (the Menu key
// and Shift+F10, through showContextMenu()) or by a right-click on a row —
// and the actions its items run on the selected files.
//
// The list adds no items of its own: a menu shows only for a selection that
// holds files, never for headers, suggestions or the notice. None of the
// actions records an open or hides the panel.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace tarnix::panel {

class ActionService;
class FooterBar;
class ResultsTable;

class ResultContextMenu final : public QObject {
    Q_OBJECT
  public:
    // What the items need beyond the file actions; the application fills
    // these. An absent hook makes its item do nothing.
    struct Hooks {
        std::function<void(const std::vector<QUrl>&)>
            reveal;  // all of them in one file-manager window
        std::function<void(const std::vector<QUrl>&)> duplicate;  // copies beside each
        std::function<void(const QString&)> copyText;             // the clipboard, plain text
        std::function<QString(const std::vector<QUrl>&)> quotedPaths;
        std::function<QString(const std::vector<QUrl>&)> fileURLs;
        std::function<QString(const std::vector<QUrl>&, const std::optional<QString>& repoRoot)>
            markdownLinks;
        std::function<void(const QUrl&)> rename;  // the rename question for one item
    };

    ResultContextMenu(ResultsTable& table, FooterBar* footer, ActionService* actions,
                      QObject* parent = nullptr);
    ~ResultContextMenu() override;

    Hooks hooks;
    // The controller's copy and Trash commands, which the menu shares.
    std::function<void()> copySelectedPath;
    std::function<void()> trashSelected;
    // Told true while a menu is up, false after (the panel then ignores
    // its loss of focus).
    std::function<void(bool)> presenting;
    // Shows the menu at a global point and returns when it closed; tests
    // replace it.
    std::function<void(QMenu&, const QPoint&)> popUp;

    // Adds the items for the current selection; none when it holds no file.
    void populate(QMenu& menu);
    // The keyboard path: the menu just below the selected row.
    void showContextMenu();
    // The mouse path, for a point in the list's viewport.
    void showForClick(const QPoint& viewportPoint);
    bool isPopping() const { return popping_; }
    QMenu& rowMenu() { return *menu_; }

    // The items' actions.
    void menuReveal();
    void menuCopyNames();
    void menuCopyPaths();
    void menuCopyQuoted();
    void menuCopyFileURLs();
    void menuCopyMarkdown();
    void menuRename();
    void menuTerminal();
    void menuDuplicate();
    void menuTrash();

  private:
    void copy(const QString& text);
    void pop(const QPoint& global);

    ResultsTable& table_;
    FooterBar* footer_;
    ActionService* actions_;
    std::unique_ptr<QMenu> menu_;
    bool popping_ = false;
};

}  // namespace tarnix::panel

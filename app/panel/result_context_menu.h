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
class ResultServices;
class ResultsTable;

class ResultContextMenu final : public QObject {
    Q_OBJECT
  public:
    // The items run on the file actions and, for the file manager and the
    // copied forms, on the result services; without either (null, not
    // owned) their items do nothing.
    ResultContextMenu(ResultsTable& table, FooterBar* footer, ActionService* actions,
                      ResultServices* results, QObject* parent = nullptr);
    ~ResultContextMenu() override;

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

  Q_SIGNALS:
    // Copy Path and Move to Trash: the controller's own commands, which the
    // menu shares.
    void copyPathRequested();
    void trashRequested();
    // True while a menu is up, false after (the panel then ignores its loss
    // of focus).
    void presentingMenu(bool up);
    // The same for a dialog (the rename sheet): the window manager hands the
    // keyboard around as it closes.
    void presentingDialog(bool up);

  private:
    void copy(const QString& text);
    void pop(const QPoint& global);

    ResultsTable& table_;
    FooterBar* footer_;
    ActionService* actions_;
    ResultServices* results_;
    std::unique_ptr<QMenu> menu_;
    bool popping_ = false;
};

}  // namespace tarnix::panel
